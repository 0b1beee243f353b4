#pragma once

// The file-manager road with real parts: the built program and helper, run offscreen, on a
// session bus of the test's own with a notification service that keeps what it is sent, and a
// runtime folder of the test's own (so the program's socket meets no other test's).

#include "platform/FileManagerMenus.h"
#include "platform/InstanceSocket.h"
#include "platform/Locations.h"
#include "platform/PreferenceStore.h"
#include "support/NotificationService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace contexttest {

// Runs the event loop (the notification service answers through it) until `done` holds; the
// program may take its time to start on a busy machine.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    return testsupport::waitUntil(done, timeoutMs);
}

// Runs `run` on a thread of its own and gives its result. A run that reads the pipe at `fifo`
// would wait for a writer for ever: after a minute the test fails, saying `what` blocked, and
// the pipe is opened for writing until the run gets its end of file and can finish.
template <class F> auto runWhileUnblocking(const QString& fifo, const QString& what, F run) {
    auto running = std::async(std::launch::async, std::move(run));
    if (running.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << qPrintable(what) << ": blocked on a pipe";
        while (running.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    }
    return running.get();
}

// A runtime folder for the program's socket, private as the session's own is (one others may
// enter is passed over for another folder).
inline QByteArray privateRuntimeFolder() {
    const QString folder = testsupport::makeTempDir(QStringLiteral("run"));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return QFile::encodeName(folder);
}

inline QString binFolder() {
    return QFileInfo(platform::FileManagerMenus::helperProgram()).absolutePath();
}
inline QString helper() {
    return binFolder() + QStringLiteral("/brimvale-context");
}
inline QString program() {
    return binFolder() + QStringLiteral("/brimvale");
}

// Debian's own Python, the one nautilus-python embeds.
inline QString python() {
    if (QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// A folder holding a zip of a small tree, and the tree's files.
struct Fixture {
    QString folder;
    QString archive;
};

inline Fixture makeArchiveFolder(const QString& archiveName = QStringLiteral("data.zip")) {
    const QString source = testsupport::makeTempDir(QStringLiteral("src"));
    testsupport::writeFile(source + QStringLiteral("/notes.txt"), "hello\n");
    testsupport::writeFile(source + QStringLiteral("/docs/readme.md"), "# read me\n");
    Fixture fixture;
    fixture.folder = testsupport::makeTempDir(QStringLiteral("work"));
    fixture.archive = fixture.folder + QLatin1Char('/') + archiveName;
    const auto made = testsupport::run(
        QStringLiteral("7zz"),
        {QStringLiteral("a"), QStringLiteral("-tzip"), fixture.archive, QStringLiteral(".")},
        source);
    EXPECT_EQ(made.exitCode, 0) << made.err.constData();
    return fixture;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime =
            std::make_unique<testsupport::ScopedEnv>("XDG_RUNTIME_DIR", privateRuntimeFolder());
        home = testsupport::makeTempDir(QStringLiteral("home"));
        homeEnv = std::make_unique<testsupport::ScopedEnv>("HOME", QFile::encodeName(home));
        ASSERT_TRUE(bus.start());
        notifications = std::make_unique<testsupport::FakeNotificationService>(bus.address());
        ASSERT_TRUE(notifications->start());
        // No first-start offer in the way, English texts, and the window diagnostics on, so
        // what the program shows can be read back.
        auto& own = platform::PreferenceStore::standard();
        own.setBool(QStringLiteral("finderSyncPromptShown"), true);
        own.setString(QStringLiteral("appLanguage"), QStringLiteral("en"));
        testsupport::writeFile(platform::Locations::stateFolder() + "/window-diag-on", "");
    }

    void TearDown() override {
        stopProgram();
        notifications.reset();
    }

    // The program as a user starts it, running until the test ends.
    void startProgram() {
        running.setProgram(program());
        running.setProcessChannelMode(QProcess::ForwardedChannels);
        running.start();
        ASSERT_TRUE(running.waitForStarted());
        ASSERT_TRUE(waitUntil([] { return platform::InstanceSocket::send({}, false).taken; }))
            << "the program never listened on its socket";
    }

    // Ends the program however it was started.
    void stopProgram() {
        if (running.state() != QProcess::NotRunning) {
            running.kill();
            running.waitForFinished();
            return;
        }
        const platform::InstanceSocket::Answer answer = platform::InstanceSocket::send({}, false);
        if (!answer.answered || answer.pid <= 0)
            return;
        ::kill(pid_t(answer.pid), SIGKILL);
        waitUntil([&] { return !platform::InstanceSocket::send({}, false, 200, 200).answered; },
                  10000);
    }

    testsupport::ProcessResult runHelper(const QStringList& arguments) {
        return testsupport::run(helper(), arguments);
    }

    static bool recordPending() {
        auto& suite = platform::PreferenceStore::appGroupSuiteOrStandard();
        suite.synchronize();
        return suite.contains(QStringLiteral("pendingContextTimestamp")) ||
               suite.contains(QStringLiteral("pendingContextAction")) ||
               suite.contains(QStringLiteral("pendingContextPaths"));
    }

    // Every file under `root`, relative, sorted.
    static QStringList filesUnder(const QString& root) {
        QStringList files;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(root).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    // The window diagnostics' last sample: what the program had on screen at its last event.
    static QJsonObject lastWindowSample() {
        const QJsonObject diag =
            QJsonDocument::fromJson(testsupport::readFile(platform::Locations::stateFolder() +
                                                          QStringLiteral("/window-diag.json")))
                .object();
        return diag.value(QStringLiteral("samples")).toArray().last().toObject();
    }
    static QStringList visibleWindows(const QJsonObject& sample) {
        QStringList visible;
        for (const QJsonValue& window : sample.value(QStringLiteral("windows")).toArray()) {
            if (window.toObject().value(QStringLiteral("visible")).toBool())
                visible << window.toObject().value(QStringLiteral("class")).toString();
        }
        return visible;
    }

    QString home;
    std::unique_ptr<testsupport::ScopedEnv> runtime;
    std::unique_ptr<testsupport::ScopedEnv> homeEnv;
    testsupport::PrivateSessionBus bus;
    std::unique_ptr<testsupport::FakeNotificationService> notifications;
    QProcess running;
};

} // namespace contexttest
