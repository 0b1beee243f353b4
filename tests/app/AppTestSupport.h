#pragma once

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include "app/WindowConfigView.h"
#include "app/WindowDiag.h"
#include "platform/Locations.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

namespace apptest {

// A top-level window that counts as a main window: the chrome view in its content.
inline std::unique_ptr<QWidget> makeMainWindow(const QString& title = {}) {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(new WindowConfigView);
    window->resize(400, 300);
    return window;
}

// Runs the event loop until `done` holds or `ms` pass; gives whether it held.
inline bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    return testsupport::waitUntil(done, ms);
}

// Lets what is queued on the event loop run.
inline void settle() {
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
}

// Runs the event loop until a timer started now for `ms` has fired: by then every timer
// already running that was due within `ms` has fired as well, and what they queued has run.
inline void runTimersDueWithin(int ms) {
    bool fired = false;
    QObject scope; // no call after this function returns
    QTimer::singleShot(ms + 1, Qt::PreciseTimer, &scope, [&fired] { fired = true; });
    EXPECT_TRUE(waitUntil([&fired] { return fired; }, ms + 10000));
    settle();
}

inline QString containerPath(const QString& name) {
    return platform::Locations::stateFolder() + QLatin1Char('/') + name;
}

inline void switchDiagnostics(bool on) {
    const QString path = containerPath(QLatin1String(DiagnosticsGate::kSwitchName));
    if (on) {
        QDir().mkpath(platform::Locations::stateFolder());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
    } else {
        QFile::remove(path);
        QDir(path).removeRecursively();
    }
}

inline QJsonObject readJson(const QString& name) {
    QFile f(containerPath(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

inline QJsonArray diagSamples() {
    return readJson(QLatin1String(WindowDiag::kFileName))
        .value(QStringLiteral("samples"))
        .toArray();
}

inline QJsonArray samplesOf(const QString& event) {
    QJsonArray found;
    for (const QJsonValue& v : diagSamples()) {
        if (v.toObject().value(QStringLiteral("event")).toString() == event)
            found.append(v);
    }
    return found;
}

} // namespace apptest
