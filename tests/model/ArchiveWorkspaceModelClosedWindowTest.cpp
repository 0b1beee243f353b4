// Work whose window the user closed: its end is told by a notice on a notification service of
// the test's own, or, for a failure, by the window coming back for the alert.
#include "ModelTestSupport.h"
#include "SilentModeFakes.h"

#include "model/ContextCompletionNotifier.h"
#include "text/L10n.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

using namespace modeltest;

namespace {

class ClosedWindowTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ASSERT_TRUE(bus.start());
        ContextCompletionNotifier::shared().useConnection(bus.connectionName());
        window.install();
        source = makeSourceTree();
        archive = testsupport::makeTempDir(QStringLiteral("work")) + QStringLiteral("/a.zip");
        makeArchive(archive, source, {QStringLiteral("-tzip")});
        destination = testsupport::makeTempDir(QStringLiteral("dest"));
    }
    void TearDown() override {
        if (model) {
            EXPECT_TRUE(waitUntil([&] { return !model->isWorking(); }));
        }
        model.reset();
        FakeWindowState::uninstall();
        ContextCompletionNotifier::shared().useConnection({});
        ModelTest::TearDown();
    }

    // Starts extracting `from` and closes the window while that runs.
    void extractWithTheWindowClosed(Model& m, const QString& from) {
        m.extractArchive(from, destination);
        ASSERT_TRUE(m.isWorking());
        window.onScreen = false;
        m.windowClosedDuringWork();
    }

    // Waits until the service has handled every notice sent so far: they travel on one
    // connection, ahead of this question.
    void settleNotices() {
        const QDBusMessage question =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                           QStringLiteral("/org/freedesktop/Notifications"),
                                           QStringLiteral("org.freedesktop.Notifications"),
                                           QStringLiteral("GetServerInformation"));
        const QDBusPendingCall answer = QDBusConnection(bus.connectionName()).asyncCall(question);
        ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }));
    }

    PrivateSessionBus bus;
    FakeWindowState window;
    QString source, archive, destination;
};

} // namespace

// A success with the window away is a notice, not an alert nobody sees; the program waits for
// the notice. A window back before the end shows the alert; without a notification service the
// window comes back with the alert a silent command shows then.
TEST_F(ClosedWindowTest, ASuccessIsToldByANoticeWhileTheWindowStaysAway) {
    struct Case {
        const char* label;
        bool service;
        bool windowBackBeforeTheEnd;
        bool notice;
        bool alert;
        bool saysNoticesAreOff;
        int reveals;
    };
    const Case cases[] = {
        {"closed", true, false, true, false, false, 0},
        {"closed, then back", true, true, false, true, false, 0},
        {"closed, no service", false, false, false, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeNotificationService notifications(bus.address());
        if (c.service && !notifications.start())
            GTEST_SKIP() << "no session bus";
        window = {};
        window.install();
        prompts->alerts.clear();
        prompts->alertAnswers = c.alert ? std::deque<int>{1} : std::deque<int>{};
        Model& m = makeModel();
        bool announcing = false;
        QObject::connect(&m, &Model::announcingWorkEndChanged,
                         [&] { announcing = announcing || m.isAnnouncingWorkEnd(); });

        extractWithTheWindowClosed(m, archive);
        if (c.windowBackBeforeTheEnd)
            window.onScreen = true;
        ASSERT_TRUE(waitUntil([&] {
            return !m.isWorking() && !m.isAnnouncingWorkEnd() &&
                   prompts->alerts.size() == (c.alert ? 1 : 0);
        }));
        if (c.service)
            settleNotices();

        EXPECT_TRUE(QFileInfo::exists(destination + "/notes.txt"));
        EXPECT_EQ(announcing, !c.windowBackBeforeTheEnd);
        EXPECT_EQ(notifications.notices.size(), c.notice ? 1 : 0);
        if (c.notice) {
            EXPECT_EQ(notifications.notices[0].summary, L10n::s("app.name"));
            EXPECT_EQ(notifications.notices[0].body,
                      L10n::format("status.extractDone", destination));
        }
        if (c.alert) {
            EXPECT_EQ(prompts->alerts[0].message, L10n::s("alert.extractSuccess"));
            EXPECT_EQ(
                prompts->alerts[0].informative.endsWith(L10n::s("notify.unavailable.message")),
                c.saysNoticesAreOff);
        }
        EXPECT_EQ(window.reveals, c.reveals);
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
    }
}

// A failure brings the window back before its alert comes, and posts no notice.
TEST_F(ClosedWindowTest, AFailureBringsTheWindowBackForItsAlert) {
    FakeNotificationService notifications(bus.address());
    if (!notifications.start())
        GTEST_SKIP() << "no session bus";
    const QString broken = testsupport::makeTempDir(QStringLiteral("broken")) + "/broken.zip";
    testsupport::writeFile(broken, "PK\x03\x04 and nothing of a zip after that");
    Model& m = makeModel();
    bool windowShownWithTheAlert = false;
    prompts->whilePrompting = [&] { windowShownWithTheAlert = window.onScreen; };
    prompts->alertAnswers = {0};

    extractWithTheWindowClosed(m, broken);
    ASSERT_TRUE(waitUntil([&] { return !m.isWorking() && !prompts->alerts.isEmpty(); }));
    settleNotices();

    EXPECT_EQ(prompts->alerts[0].message, L10n::s("status.extractFailed"));
    EXPECT_TRUE(windowShownWithTheAlert);
    EXPECT_EQ(window.reveals, 1);
    EXPECT_FALSE(m.isAnnouncingWorkEnd());
    EXPECT_TRUE(notifications.notices.isEmpty());
}
