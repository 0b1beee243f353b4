#pragma once

#include "engines/ProgressSampling.h"
#include "model/ArchiveWorkspaceModel.h"
#include "model/ContextCompletionNotifier.h"
#include "model/FileManagerCommands.h"
#include "platform/CredentialStore.h"
#include "platform/FileManagerMenus.h"
#include "platform/Locations.h"
#include "platform/PreferenceStore.h"
#include "platform/WindowHooks.h"
#include "support/FakePlatform.h"
#include "support/FakePrompts.h"
#include "support/SecretService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QUuid>

#include <memory>

// Reaches the model's private steps, as its own operations do.
class ArchiveWorkspaceModelTestAccess {
public:
    using Model = ArchiveWorkspaceModel;
    using Entry = Model::SavedPasswordEntry;

    static void setIsWorking(Model& m, bool working) { m.setIsWorking(working); }
    static void setStatusText(Model& m, const QString& text) { m.setStatusText(text); }
    // A listing as a hostile or unusual archive gives it, for the selected archive.
    static void setListing(Model& m, const QString& archive, const QList<ArchiveEntry>& entries) {
        m.setSelectedArchive(archive);
        m.setEntries(entries);
    }
    static void beginWorkProgress(Model& m, WorkProgressState::Kind kind, const QString& subject) {
        m.beginWorkProgress(kind, subject, std::nullopt, std::nullopt);
    }
    static void endWorkProgress(Model& m) { m.endWorkProgress(); }
    static void drain(Model& m) { m.drainProgressSample(); }
    static ArchiveProgressCallback compressionProgressHandler(Model& m) {
        return m.compressionProgressHandler();
    }
    static void putSample(Model& m, std::optional<ArchiveProgressPhase> phase,
                          std::optional<double> fraction) {
        m.m_progressSampleBox->put({phase, fraction});
    }
    static void startExtractionProgressMonitor(Model& m, const QString& destination,
                                               qint64 planned) {
        m.startExtractionProgressMonitor(destination, planned);
    }
    static bool hasProgressMonitor(const Model& m) { return m.m_progressMonitor != nullptr; }
    static bool hasPollTimer(const Model& m) { return m.m_progressPollTimer != nullptr; }
    static const QHash<QString, QString>& passwordCache(const Model& m) {
        return m.m_passwordCache;
    }
    static void savePasswordIfNeeded(Model& m, const std::optional<QString>& password,
                                     const QString& path, Entry::Purpose purpose) {
        m.savePasswordIfNeeded(password, path, purpose);
    }
    template <typename E> static bool isPasswordErrorOf(const E& e) {
        return Model::isPasswordError(std::make_exception_ptr(e));
    }

    // The extension's judgement, as a refresh would publish it.
    static void setFileManagerMenusEnabled(Model& m, bool on) {
        m.fileManagerCommands()->setFileManagerMenusEnabled(on);
    }

    // Extraction and compression operations.
    static void setSilentContextCommand(Model& m, bool on) {
        m.fileManagerCommands()->m_silentContextCommand = on;
    }
};

namespace modeltest {

using Access = ArchiveWorkspaceModelTestAccess;
using Model = ArchiveWorkspaceModel;
using Entry = Model::SavedPasswordEntry;

// Runs the event loop until `done` holds or ten seconds pass.
template <typename Predicate> bool waitUntil(Predicate done, int timeoutMs = 10000) {
    return testsupport::waitUntil(done, timeoutMs);
}

// Makes archives with the real tool. A password reaches it on standard input only.
inline void makeArchive(const QString& archive, const QString& sourceFolder,
                        const QStringList& extraSwitches = {},
                        const std::optional<QString>& password = std::nullopt) {
    QStringList args = {QStringLiteral("a")};
    args << extraSwitches;
    if (password)
        args << QStringLiteral("-p");
    args << archive << QStringLiteral(".");
    const auto result = testsupport::run(
        QStringLiteral("7zz"), args, sourceFolder,
        password ? std::optional<QByteArray>(password->toUtf8() + '\n') : std::nullopt);
    ASSERT_EQ(result.exitCode, 0) << result.err.constData() << result.out.constData();
}

// A folder with a file and a subfolder holding another file.
inline QString makeSourceTree() {
    const QString root = testsupport::makeTempDir(QStringLiteral("src"));
    testsupport::writeFile(root + QStringLiteral("/notes.txt"), "hello\n");
    testsupport::writeFile(root + QStringLiteral("/docs/readme.md"), "# read me\n");
    return root;
}

// Records the diagnostics events the model sends to the window side.
struct RecordedDiagnostic {
    QString event;
    QString note;
    QMap<QString, QString> extra;
};

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What an earlier test learned about the notification service does not carry over.
        ContextCompletionNotifier::shared().useConnection({});
        platform::WindowHooks::installDiagnosticsRecorder(
            [this](const QString& event, const QString& note, const QMap<QString, QString>& extra) {
                diagnostics.append({event, note, extra});
            });
    }
    void TearDown() override {
        if (model) {
            EXPECT_TRUE(waitUntil([&] { return !model->isWorking(); }));
        }
        model.reset();
        platform::WindowHooks::installDiagnosticsRecorder({});
    }

    // A credential store on the real Secret Service, in a service of this test's own.
    std::shared_ptr<platform::CredentialStore> realCredentials() {
        testsupport::requireSecretService();
        return std::make_shared<platform::KeychainCredentialStore>(
            QStringLiteral("com.tarnwick.lumera.test-") +
            QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    Model& makeModel(std::shared_ptr<ArchiveEngineProtocol> engine = nullptr) {
        if (!credentials)
            credentials = std::make_shared<testsupport::FakeCredentialStore>();
        ArchiveWorkspaceServices services;
        services.engine = std::move(engine);
        services.prompts = prompts;
        services.credentials = credentials;
        services.desktop = desktop;
        services.clock = clock;
        services.volumeLister = volumeLister;
        services.fileManagers = [this] { return fileManagers; };
        model.reset();
        model = std::make_unique<Model>(services);
        return *model;
    }

    void open(const QString& path) { QCoro::waitFor(model->openArchive(path)); }

    // The paths of the open archive's entries, sorted.
    QStringList entryPaths() const {
        QStringList paths;
        for (const auto& e : model->entries())
            paths << e.path;
        paths.sort();
        return paths;
    }

    QStringList diagnosticEvents(const QString& name) const {
        QStringList notes;
        for (const auto& d : diagnostics) {
            if (d.event == name)
                notes << d.note;
        }
        return notes;
    }

    std::shared_ptr<testsupport::FakePrompts> prompts =
        std::make_shared<testsupport::FakePrompts>();
    std::shared_ptr<testsupport::FakeDesktop> desktop =
        std::make_shared<testsupport::FakeDesktop>();
    std::shared_ptr<testsupport::FakeClock> clock = std::make_shared<testsupport::FakeClock>();
    std::shared_ptr<platform::CredentialStore> credentials;
    std::function<QList<ArchiveEntry>(const QString&)> volumeLister;
    // No file manager at all, unless a test gives some: nothing of the machine's own counts.
    platform::FileManagerMenus::Environment fileManagers = [] {
        platform::FileManagerMenus::Environment none;
        none.dataHome = platform::Locations::dataHome();
        // The helper's own tests run it beside these; a name of this process's own keeps them
        // from being seen here.
        none.helperName =
            QStringLiteral("brimvale-context-%1").arg(QCoreApplication::applicationPid());
        return none;
    }();
    std::unique_ptr<Model> model;
    QList<RecordedDiagnostic> diagnostics;
};

} // namespace modeltest
