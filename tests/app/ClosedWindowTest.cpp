// The program whose window the user closed during work, run whole in this process on a real
// workspace model: it runs on until the work's end is told, by a notice on a notification
// service of the test's own, or by the window coming back for the failure's alert.
#include "AppTestSupport.h"

#include "app/BrimvaleApp.h"
#include "app/SingleMainWindowGuard.h"
#include "app/WorkspaceModelBridge.h"
#include "model/ArchiveWorkspaceModel.h"
#include "model/ContextCompletionNotifier.h"
#include "platform/WindowHooks.h"
#include "support/FakePlatform.h"
#include "support/FakePrompts.h"
#include "support/NotificationService.h"
#include "support/TestSupport.h"
#include "text/L10n.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

class ClosedWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // A single-instance socket of this test's own.
        const QString runtime = testsupport::makeTempDir(QStringLiteral("run"));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        ASSERT_TRUE(bus.start());
        ContextCompletionNotifier::shared().useConnection(bus.connectionName());
        destination = testsupport::makeTempDir(QStringLiteral("dest"));
    }
    void TearDown() override {
        platform::WindowHooks::installDiagnosticsRecorder({});
        platform::WindowHooks::installSilentWindowRestorer({});
        platform::WindowHooks::installMainAppRevealer({});
        platform::WindowHooks::installSilentWindowServices({});
        ContextCompletionNotifier::shared().useConnection({});
        qputenv("XDG_RUNTIME_DIR", m_runtimeBefore);
    }

    // Runs the program; once its window shows, starts extracting `archive` and closes the
    // window. Gives the exit status, 2 when the program did not end.
    int runClosingTheWindowDuringExtraction(const QString& archive) {
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        timeout.start(60000);
        QTimer::singleShot(0, [&] {
            window = SingleMainWindowGuard::mainWindows(false).value(0);
            ASSERT_TRUE(window && model);
            model->extractArchive(archive, destination);
            closedDuringWork = model->isWorking() && window->close();
        });
        return BrimvaleApp::runMain(
            [&] {
                ArchiveWorkspaceServices services;
                services.prompts = prompts;
                services.credentials = std::make_shared<testsupport::FakeCredentialStore>();
                services.desktop = std::make_shared<testsupport::FakeDesktop>();
                auto owned = std::make_unique<ArchiveWorkspaceModel>(services);
                owned->settings()->setFileManagerMenusPromptShown(true);
                model = owned.get();
                return std::make_unique<WorkspaceModelBridge>(std::move(owned));
            },
            {});
    }

    testsupport::PrivateSessionBus bus;
    std::shared_ptr<testsupport::FakePrompts> prompts =
        std::make_shared<testsupport::FakePrompts>();
    ArchiveWorkspaceModel* model = nullptr;
    QPointer<QWidget> window;
    QString destination;
    bool closedDuringWork = false;

private:
    const QByteArray m_runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
};

} // namespace

// A success: the program ends once the extraction's notice is out (it ends only with no
// window shown), and no alert comes.
TEST_F(ClosedWindow, TheProgramEndsOnceTheNoticeOfItsWorkIsOut) {
    testsupport::FakeNotificationService notifications(bus.address());
    if (!notifications.start())
        GTEST_SKIP() << "no session bus";
    const QString source = testsupport::makeTempDir(QStringLiteral("src"));
    testsupport::writeFile(source + QStringLiteral("/notes.txt"), "hello\n");
    const QString zip = testsupport::makeTempDir(QStringLiteral("zip")) + QStringLiteral("/a.zip");
    const auto made = testsupport::run(
        QStringLiteral("7zz"), {QStringLiteral("a"), QStringLiteral("-tzip"), zip, "."}, source);
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();

    EXPECT_EQ(runClosingTheWindowDuringExtraction(zip), 0) << "the program did not end";
    EXPECT_TRUE(closedDuringWork);
    EXPECT_TRUE(QFileInfo::exists(destination + QStringLiteral("/notes.txt")));
    ASSERT_EQ(notifications.notices.size(), 1);
    EXPECT_EQ(notifications.notices[0].summary, L10n::s(QStringLiteral("app.name")));
    EXPECT_EQ(notifications.notices[0].body, L10n::format("status.extractDone", destination));
    EXPECT_TRUE(prompts->alerts.isEmpty());
}

// A failure: the window comes back and the failure's alert comes up in it; the program runs on
// until the user closes the window again.
TEST_F(ClosedWindow, AFailureBringsTheWindowBackWithItsAlert) {
    testsupport::FakeNotificationService notifications(bus.address());
    if (!notifications.start())
        GTEST_SKIP() << "no session bus";
    const QString broken = testsupport::makeTempDir() + QStringLiteral("/broken.zip");
    testsupport::writeFile(broken, "PK\x03\x04 and nothing of a zip after that");
    bool windowShownWithTheAlert = false, stillRunning = false;
    prompts->alertAnswers = {0};
    prompts->whilePrompting = [&] {
        windowShownWithTheAlert = window && window->isVisible();
        // After the step that would end the program with the work, queued before the alert.
        QTimer::singleShot(0, [&] {
            stillRunning = true;
            if (window)
                window->close();
        });
    };

    EXPECT_EQ(runClosingTheWindowDuringExtraction(broken), 0);
    EXPECT_TRUE(closedDuringWork);
    ASSERT_EQ(prompts->alerts.size(), 1);
    EXPECT_EQ(prompts->alerts[0].message, L10n::s(QStringLiteral("status.extractFailed")));
    EXPECT_TRUE(windowShownWithTheAlert);
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(notifications.notices.isEmpty());
}
