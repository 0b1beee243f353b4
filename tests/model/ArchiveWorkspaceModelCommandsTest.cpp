// File-manager commands: the hand-off record, the poll, the action codes on real archives with
// the real tool, silent mode with its notices on a notification service of the test's own.
#include "ModelTestSupport.h"
#include "SilentModeFakes.h"

#include "model/ContextCompletionNotifier.h"
#include "platform/Locations.h"
#include "text/L10n.h"
#include "text/SharedDefaults.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDirIterator>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace modeltest;

namespace {

using Command = FileManagerCommands::ContextCommand;

class CommandsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ASSERT_TRUE(bus.start());
        // The model's notices go to the test's own bus.
        ContextCompletionNotifier::shared().useConnection(bus.connectionName());
        window.install();
        home = testsupport::makeTempDir(QStringLiteral("home"));
        qputenv("HOME", QFile::encodeName(home));
        desktopFolder = home + QStringLiteral("/Desktop");
        work = testsupport::makeTempDir(QStringLiteral("work"));
        source = makeSourceTree();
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

    // Writes the hand-off record as the extension does: in one write.
    void writeRecord(const QVariantMap& record) {
        sharedDefaults().update([&](QVariantMap& values) {
            for (auto it = record.cbegin(); it != record.cend(); ++it)
                values.insert(it.key(), it.value());
        });
    }
    QVariantMap freshRecord(int action, const QStringList& paths, bool silent,
                            qint64 ageMs = 0) const {
        return {{"pendingContextTimestamp",
                 double(clock->current.toMSecsSinceEpoch() - ageMs) / 1000.0},
                {"pendingContextAction", QVariant::fromValue(qint64(action))},
                {"pendingContextPaths", paths},
                {"pendingContextSilent", silent}};
    }
    static bool recordPresent() {
        auto& s = sharedDefaults();
        s.synchronize();
        return s.contains("pendingContextTimestamp") || s.contains("pendingContextAction") ||
               s.contains("pendingContextPaths") || s.contains("pendingContextSilent");
    }

    QString zipOf(const QString& name) {
        const QString archive = work + QLatin1Char('/') + name;
        makeArchive(archive, source, {QStringLiteral("-tzip")});
        return archive;
    }

    bool startNotifications() {
        notifications = std::make_unique<FakeNotificationService>(bus.address());
        return notifications->start();
    }

    // Waits until the notification service has handled every notice the model sent so far:
    // they travel on one connection, ahead of this question.
    void settleNotices() {
        const QDBusMessage question =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                           QStringLiteral("/org/freedesktop/Notifications"),
                                           QStringLiteral("org.freedesktop.Notifications"),
                                           QStringLiteral("GetServerInformation"));
        const QDBusPendingCall answer = QDBusConnection(bus.connectionName()).asyncCall(question);
        ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }));
    }

    // Runs the command as the poll does and waits until silent mode has ended.
    void perform(const Command& command) {
        model->fileManagerCommands()->setContextCommandConsumedAt(clock->current);
        model->fileManagerCommands()->performContextCommand(command);
        ASSERT_TRUE(waitUntil([&] {
            return !model->fileManagerCommands()->silentContextCommand() && !model->isWorking();
        }));
    }

    PrivateSessionBus bus;
    FakeWindowState window;
    std::unique_ptr<FakeNotificationService> notifications;
    QString home;
    QString desktopFolder;
    QString work;
    QString source;
};

TEST_F(CommandsTest, TakingTheRecordJudgesItAsAWhole) {
    Model& m = makeModel();
    const QString archive = zipOf("a.zip");
    struct Case {
        const char* name;
        QVariantMap record;
        std::optional<Command> expected;
        bool recordStays;
    };
    QVariantMap noStamp = freshRecord(1, {archive}, true);
    noStamp.remove("pendingContextTimestamp");
    QVariantMap textStamp = freshRecord(1, {archive}, true);
    textStamp["pendingContextTimestamp"] = QStringLiteral("now");
    QVariantMap noAction = freshRecord(1, {archive}, true);
    noAction.remove("pendingContextAction");
    QVariantMap noSilent = freshRecord(3, {archive}, true);
    noSilent.remove("pendingContextSilent");
    // An item Qt finds among its built-in resources: it exists to Qt, yet the name is relative
    // to anything else.
    QDirIterator resources(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(resources.hasNext());
    const QString resource = resources.next();
    ASSERT_TRUE(QFileInfo::exists(resource)) << resource.toStdString();
    const QList<Case> cases = {
        {"fresh", freshRecord(1, {archive}, true), Command{1, {archive}, true}, false},
        {"exactly 60 s old", freshRecord(1, {archive}, false, 60000), Command{1, {archive}, false},
         false},
        {"61 s old", freshRecord(1, {archive}, false, 61000), std::nullopt, false},
        {"far in the future", freshRecord(1, {archive}, false, -3600000), std::nullopt, false},
        {"no time stamp", noStamp, std::nullopt, false},
        {"time stamp of another type", textStamp, std::nullopt, false},
        {"no action yet", noAction, std::nullopt, true},
        {"empty paths", freshRecord(1, {}, false), std::nullopt, true},
        {"silent missing", noSilent, Command{3, {archive}, false}, false},
        {"unusable paths dropped",
         freshRecord(0, {"relative.zip", work + "/../x.zip", work + "/gone.zip", archive}, false),
         Command{0, {archive}, false}, false},
        {"no usable path", freshRecord(0, {"relative.zip", work + "/gone.zip"}, false),
         std::nullopt, false},
        {"resource and parent-of-root names dropped",
         freshRecord(2, {resource, "/.." + archive, archive}, false), Command{2, {archive}, false},
         false},
    };
    for (const Case& c : cases) {
        writeRecord(c.record);
        EXPECT_EQ(m.fileManagerCommands()->consumePendingContextCommand(), c.expected) << c.name;
        EXPECT_EQ(recordPresent(), c.recordStays) << c.name;
        sharedDefaults().take({"pendingContextTimestamp", "pendingContextAction",
                               "pendingContextPaths", "pendingContextSilent"});
    }
    EXPECT_EQ(diagnosticEvents("context.discarded").size(), 5);
}

TEST_F(CommandsTest, ARecordThatCannotBeRemovedIsDroppedOnceAndNeverRun) {
    Model& m = makeModel();
    const QString archive = zipOf("stuck.zip");
    writeRecord(freshRecord(0, {archive}, false));
    {
        // The suite cannot be written (a read-only file, a full disk).
        testsupport::NoFileGrowth readOnly;
        // Poll after poll: neither run again nor noted again.
        for (int poll = 0; poll < 3; ++poll)
            EXPECT_FALSE(m.fileManagerCommands()->runPendingContextCommand()) << poll;
    }
    EXPECT_TRUE(recordPresent());
    EXPECT_EQ(m.selectedArchive(), std::nullopt);
    EXPECT_EQ(diagnosticEvents("context.discarded"),
              QStringList{QStringLiteral("右键命令已丢弃：notRemoved")});

    // Once the suite can be written again, the dropped record goes without running.
    EXPECT_FALSE(m.fileManagerCommands()->runPendingContextCommand());
    EXPECT_FALSE(recordPresent());
    EXPECT_EQ(m.selectedArchive(), std::nullopt);
    // A new one runs.
    clock->advance(1000);
    writeRecord(freshRecord(0, {archive}, false));
    EXPECT_TRUE(m.fileManagerCommands()->runPendingContextCommand());
    EXPECT_EQ(m.selectedArchive(), archive);
}

TEST_F(CommandsTest, ARecordInASuiteOthersCanWriteIsNotObeyed) {
    Model& m = makeModel();
    const QString archive = zipOf("planted.zip");
    const QString suiteFolder = platform::Locations::configFolder();
    writeRecord(freshRecord(7, {archive}, true));
    const QByteArray planted = testsupport::readFile(suiteFolder + "/shared-preferences.json");
    ASSERT_EQ(::chmod(QFile::encodeName(suiteFolder).constData(), 0777), 0);

    EXPECT_FALSE(m.fileManagerCommands()->runPendingContextCommand());
    EXPECT_EQ(QDir(work).entryList({"*.zip"}, QDir::Files), QStringList{"planted.zip"});
    EXPECT_EQ(testsupport::readFile(suiteFolder + "/shared-preferences.json"), planted);
}

TEST_F(CommandsTest, MenuDefaultsFillOnlyWhatIsMissing) {
    sharedDefaults().setBool("contextPreview", false);
    sharedDefaults().setString("contextCreateArchive", "odd");
    WorkspaceSettings::ensureSharedMenuDefaults();
    auto& s = sharedDefaults();
    EXPECT_EQ(s.boolValue("contextPreview"), false);
    EXPECT_EQ(s.string("contextCreateArchive"), QStringLiteral("odd"));
    for (const char* key : {"enableArchiveContextMenu", "contextExtractCurrentFolder",
                            "contextCompressCurrentFolder"})
        EXPECT_EQ(s.boolValue(key), true) << key;
    EXPECT_EQ(WorkspaceSettings::fileManagerMenuDefaultToggles().size(), 5);
}

TEST_F(CommandsTest, ThePollTakesARecordWithoutAnyWakeUp) {
    Model& m = makeModel();
    const QString archive = zipOf("polled.zip");
    m.fileManagerCommands()->startContextCommandPolling();
    m.fileManagerCommands()->startContextCommandPolling();
    const auto timers = m.findChildren<QTimer*>();
    const auto polls = std::count_if(timers.begin(), timers.end(), [](QTimer* t) {
        return t->interval() == 1500 && t->isActive();
    });
    EXPECT_EQ(polls, 1);
    // The record carries the fake clock's time; the poll reads the same clock.
    writeRecord(freshRecord(0, {archive}, false));
    ASSERT_TRUE(waitUntil([&] { return m.selectedArchive() == archive; }, 5000));
    EXPECT_FALSE(recordPresent());
    EXPECT_EQ(m.fileManagerCommands()->contextCommandConsumedAt(), clock->current);
    EXPECT_EQ(diagnosticEvents("context.dispatched"),
              QStringList{QStringLiteral("已派发右键命令 action=0 silent=false")});
    EXPECT_TRUE(window.restored.contains(QStringLiteral("nonSilentContextCommand")));
}

TEST_F(CommandsTest, AnOpenedFileWaitsThreeSecondsAfterACommand) {
    Model& m = makeModel();
    const QString archive = zipOf("opened.zip");
    m.fileManagerCommands()->setContextCommandConsumedAt(clock->current);
    clock->advance(2900);
    m.fileManagerCommands()->handleOpenedFileURL(QUrl::fromLocalFile(archive));
    EXPECT_EQ(m.selectedArchive(), std::nullopt);
    clock->advance(100);
    m.fileManagerCommands()->handleOpenedFileURL(QUrl::fromLocalFile(archive));
    EXPECT_EQ(m.selectedArchive(), archive);

    // A pending command wins over the file itself.
    const QString other = zipOf("other.zip");
    clock->advance(5000);
    writeRecord(freshRecord(0, {other}, false));
    m.fileManagerCommands()->handleOpenedFileURL(QUrl::fromLocalFile(archive));
    EXPECT_EQ(m.selectedArchive(), other);
    EXPECT_EQ(m.fileManagerCommands()->contextCommandConsumedAt(), clock->current);

    // Also one the file-manager helper (a store of its own on the same file) wrote just after
    // the program last found nothing pending.
    const QString third = zipOf("third.zip");
    clock->advance(5000);
    EXPECT_FALSE(m.fileManagerCommands()->runPendingContextCommand());
    platform::PreferenceStore helper(sharedDefaults().filePath());
    const QVariantMap record = freshRecord(0, {third}, false);
    ASSERT_TRUE(helper.update([&](QVariantMap& values) {
        for (auto it = record.cbegin(); it != record.cend(); ++it)
            values.insert(it.key(), it.value());
    }));
    m.fileManagerCommands()->handleOpenedFileURL(QUrl::fromLocalFile(archive));
    EXPECT_EQ(m.selectedArchive(), third);
}

// A file whose name is not UTF-8 comes as a URL naming its bytes (the desktop's, or the program's
// own command line) or as text that lost them (a drop): either way it is refused in the
// program's words, not looked for under another name.
TEST_F(CommandsTest, AnItemWhoseNameIsNotTextIsRefused) {
    Model& m = makeModel();
    const QByteArray odd = QFile::encodeName(work) + "/caf\xe9";
    ASSERT_EQ(::mkdir(odd.constData(), 0700), 0);
    const QByteArray archive = odd + "/data.zip";
    ASSERT_EQ(::rename(QFile::encodeName(zipOf("data.zip")).constData(), archive.constData()), 0);
    const QString words =
        L10n::format(QStringLiteral("error.pathNotText"), QFile::decodeName(archive));

    const int reveals = window.reveals;
    m.fileManagerCommands()->handleOpenedFileURL(
        QUrl(QStringLiteral("file://") + QString::fromLatin1(archive.toPercentEncoding("/"))));
    EXPECT_EQ(m.selectedArchive(), std::nullopt);
    EXPECT_EQ(m.errorMessage(), words);
    EXPECT_GT(window.reveals, reveals);

    m.addCompressionSources({});
    ASSERT_EQ(m.errorMessage(), std::nullopt);
    m.addCompressionSources({QFile::decodeName(archive)});
    EXPECT_EQ(m.compressionSources(), QStringList());
    EXPECT_EQ(m.errorMessage(), words);
}

TEST_F(CommandsTest, OpeningFromTheFileManagerFollowsTheBehaviourSetting) {
    Model& m = makeModel();
    const QString archive = zipOf("behaviour.zip");
    // Only the exact word selects extraction.
    m.settings()->setOpenArchiveBehaviorRawValue(QStringLiteral("Extract"));
    m.fileManagerCommands()->handleExternalArchiveOpen(archive);
    EXPECT_EQ(m.selectedArchive(), archive);
    ASSERT_TRUE(waitUntil([&] { return !m.isWorking(); }));

    // Extraction without a usable default folder: shown, opened, and asked for a folder.
    m.settings()->setOpenArchiveBehaviorRawValue(QStringLiteral("extract"));
    const int reveals = window.reveals;
    m.fileManagerCommands()->handleExternalArchiveOpen(archive);
    ASSERT_TRUE(waitUntil(
        [&] { return m.statusText() == L10n::s("status.chooseExtractDestinationFirst"); }));
    EXPECT_GT(window.reveals, reveals);
    EXPECT_FALSE(m.fileManagerCommands()->silentContextCommand());

    // With a default folder: a silent extraction with its notice.
    if (!startNotifications())
        GTEST_SKIP() << "no session bus";
    const QString destination = testsupport::makeTempDir(QStringLiteral("dest"));
    m.settings()->setDefaultExtractionPath(destination);
    m.fileManagerCommands()->handleExternalArchiveOpen(archive);
    EXPECT_EQ(diagnosticEvents("exopen.decision").size(), 1);
    EXPECT_TRUE(window.hidden);
    ASSERT_TRUE(waitUntil([&] { return notifications->notices.size() == 1; }));
    EXPECT_TRUE(QFileInfo::exists(destination + "/notes.txt"));
    EXPECT_EQ(notifications->notices[0].body, m.statusText());
}

TEST_F(CommandsTest, SilentExtractionOfSeveralArchivesEndsWithOneNotice) {
    if (!startNotifications())
        GTEST_SKIP() << "no session bus";
    Model& m = makeModel();
    const QString destination = testsupport::makeTempDir(QStringLiteral("dest"));
    m.settings()->setDefaultExtractionPath(destination);
    const QString first = zipOf("first.zip");
    const QString second = zipOf("second.zip");
    const QString plain = work + "/readme.txt";
    testsupport::writeFile(plain, "not an archive");
    int busyFalls = 0;
    QObject::connect(&m, &Model::isWorkingChanged, [&] {
        if (!m.isWorking())
            ++busyFalls;
    });

    perform({1, {first, plain, second}, true});

    EXPECT_EQ(window.suppressed, QStringList{QStringLiteral("silentAction")});
    EXPECT_GE(busyFalls, 2);
    ASSERT_TRUE(waitUntil([&] { return !notifications->notices.isEmpty(); }));
    // The busy flag fell between the archives; the notice came once, after the last.
    settleNotices();
    ASSERT_EQ(notifications->notices.size(), 1);
    EXPECT_EQ(notifications->notices[0].summary, L10n::s("app.name"));
    EXPECT_EQ(notifications->notices[0].body, m.statusText());
    EXPECT_EQ(diagnosticEvents("context.finished").size(), 1);
    EXPECT_TRUE(prompts->alerts.isEmpty());
    // Both archives landed, the second beside the first under a name of its own.
    EXPECT_TRUE(QFileInfo::exists(destination + "/notes.txt"));
    EXPECT_GE(QDir(destination).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 3);
    EXPECT_TRUE(window.hidden);
    EXPECT_EQ(window.reveals, 0);
}

TEST_F(CommandsTest, DesktopAndParentCodesOnRealArchives) {
    Model& m = makeModel();
    const QString photos = zipOf("Photos.zip");
    QDir().mkpath(desktopFolder + "/Photos");
    QDir().mkpath(desktopFolder + "/Photos 2");

    // Visible commands end with the operations' own success alerts.
    prompts->alertAnswers = std::deque<int>(8, -1);

    // Code 2, visible: a new folder on the Desktop.
    perform({2, {photos}, false});
    EXPECT_TRUE(QFileInfo::exists(desktopFolder + "/Photos 3/notes.txt"));

    // Code 6: a zip of the items on the Desktop.
    perform({6, {source + "/notes.txt", source + "/docs"}, false});
    EXPECT_TRUE(QFileInfo::exists(desktopFolder + "/notes.zip"));

    // Code 7: into the items' common parent.
    perform({7, {source + "/notes.txt", source + "/docs"}, false});
    EXPECT_TRUE(QFileInfo::exists(source + "/notes.zip"));

    // Code 3: next to the archive.
    perform({3, {photos}, false});
    EXPECT_TRUE(QFileInfo::exists(work + "/Photos/notes.txt"));

    // Code 4: the compress page lists every item, archive or not.
    perform({4, {source + "/docs", photos}, false});
    EXPECT_EQ(m.mode(), Model::Mode::compress);
    EXPECT_TRUE(m.compressionSources().contains(source + "/docs"));
    EXPECT_TRUE(m.compressionSources().contains(photos));

    // Code 5: the save panel, answered with a place.
    prompts->savePanelAnswers = {work + "/panel.zip"};
    perform({5, {source + "/notes.txt"}, false});
    EXPECT_TRUE(QFileInfo::exists(work + "/panel.zip"));

    // Unknown codes run nothing, but are still dispatched.
    perform({9, {photos}, false});
    perform({-1, {photos}, false});
    EXPECT_TRUE(
        diagnosticEvents("context.dispatched").contains("已派发右键命令 action=-1 silent=false"));
}

TEST_F(CommandsTest, ASilentCommandThatStopsOrDoesNothingShowsTheWindow) {
    Model& m = makeModel();
    const QString plain = work + "/readme.txt";
    testsupport::writeFile(plain, "text");

    // Code 0 with no archive: nothing started, the window comes back with a word why.
    perform({0, {plain}, true});
    EXPECT_EQ(m.statusText(), L10n::s("status.contextNothingDone"));
    EXPECT_FALSE(window.hidden);
    EXPECT_GE(window.reveals, 1);

    // Code 2 without a Desktop folder (the user refuses to choose one): the command stops at
    // once, silent mode ends and the window is shown.
    const QString archive = zipOf("stopped.zip");
    testsupport::writeFile(desktopFolder, "a file where the Desktop folder would be");
    prompts->openPanelAnswers = {QStringList{}};
    const int reveals = window.reveals;
    m.fileManagerCommands()->performContextCommand({2, {archive}, true});
    EXPECT_FALSE(m.fileManagerCommands()->silentContextCommand());
    EXPECT_FALSE(m.fileManagerCommands()->silentContextShouldHideWindow());
    EXPECT_GT(window.reveals, reveals);
    EXPECT_FALSE(window.hidden);
    EXPECT_FALSE(
        diagnosticEvents("context.dispatched").contains("已派发右键命令 action=2 silent=true"));
}

TEST_F(CommandsTest, ASilentFailureIsNeverAnnouncedAsASuccess) {
    const bool served = startNotifications();
    Model& m = makeModel();
    const QString destination = testsupport::makeTempDir(QStringLiteral("dest"));
    m.settings()->setDefaultExtractionPath(destination);
    const QString broken = work + "/broken.zip";
    testsupport::writeFile(broken, "PK\x03\x04 this is not a zip at all");
    prompts->alertAnswers = {0, 0};
    perform({1, {broken}, true});
    EXPECT_TRUE(waitUntil([&] { return m.errorMessage() || !prompts->alerts.isEmpty(); }));
    if (served) {
        settleNotices();
        EXPECT_TRUE(notifications->notices.isEmpty());
    }
    EXPECT_FALSE(window.hidden);
    for (const auto& alert : prompts->alerts)
        EXPECT_NE(alert.message, L10n::s("alert.extractSuccess"));
}

TEST_F(CommandsTest, WithoutANotificationServiceTheFallbackAlertTellsTheResult) {
    Model& m = makeModel();
    const QString destination = testsupport::makeTempDir(QStringLiteral("dest"));
    m.settings()->setDefaultExtractionPath(destination);
    const QString archive = zipOf("quiet.zip");
    prompts->alertAnswers = {0};
    perform({1, {archive}, true});
    ASSERT_TRUE(waitUntil([&] { return !prompts->alerts.isEmpty(); }));
    const auto& alert = prompts->alerts.constFirst();
    EXPECT_EQ(alert.message, L10n::s("alert.extractSuccess"));
    EXPECT_EQ(alert.informative, L10n::format("alert.extractSuccess.message", destination) +
                                     QStringLiteral("\n\n") +
                                     L10n::s("notify.unavailable.message"));
    // The service does not answer: counted as refused, so the settings button is offered.
    EXPECT_EQ(alert.buttons, (QStringList{L10n::s("alert.openFolder"), L10n::s("common.close"),
                                          L10n::s("notify.openSettings")}));
    EXPECT_EQ(desktop->revealed, QStringList{destination});
    EXPECT_FALSE(m.fileManagerCommands()->silentHideMaintenanceUntil());
    EXPECT_EQ(diagnosticEvents("notify.skipped").size(), 1);
}

// The model hands the end of its busy state to the command road: a silent command with no run
// of its own still ends there, and its notice names what the operation recorded.
TEST_F(CommandsTest, TheBusyFlagFallingEndsASilentCommandThatRunsNothingOfItsOwn) {
    Model& m = makeModel();
    Access::setSilentContextCommand(m, true);
    const QString destination = testsupport::makeTempDir(QStringLiteral("dest"));
    prompts->alertAnswers = {1};
    QCoro::waitFor(m.extractArchive(zipOf("direct.zip"), destination, std::nullopt));
    EXPECT_FALSE(m.fileManagerCommands()->silentContextCommand());
    EXPECT_FALSE(m.fileManagerCommands()->lastSilentExtractionDestination());
    ASSERT_TRUE(waitUntil([&] { return !prompts->alerts.isEmpty(); }));
    EXPECT_EQ(prompts->alerts.constFirst().informative,
              L10n::format("alert.extractSuccess.message", destination) + QStringLiteral("\n\n") +
                  L10n::s("notify.unavailable.message"));
    EXPECT_EQ(diagnosticEvents("context.finished").size(), 1);
}

TEST_F(CommandsTest, KeepingHiddenStopsAfterSixRehidesAndAtTheDeadline) {
    Model& m = makeModel();
    const QString archive = zipOf("slow.zip");
    m.settings()->setDefaultExtractionPath(testsupport::makeTempDir(QStringLiteral("dest")));
    // Started and hidden; the checks below run before the event loop turns.
    m.fileManagerCommands()->performContextCommand({1, {archive}, true});
    ASSERT_TRUE(m.fileManagerCommands()->silentHideMaintenanceUntil());
    EXPECT_EQ(*m.fileManagerCommands()->silentHideMaintenanceUntil(), clock->current.addSecs(15));
    for (int pass = 1; pass <= 7; ++pass) {
        window.hidden = false; // something brought the program back
        clock->advance(1000);
        m.fileManagerCommands()->maintainSilentHiddenStateIfNeeded();
        if (pass <= 6) {
            EXPECT_TRUE(window.hidden) << pass;
            EXPECT_EQ(m.fileManagerCommands()->silentRehideCount(), pass);
        }
    }
    EXPECT_FALSE(window.hidden);
    EXPECT_FALSE(m.fileManagerCommands()->silentHideMaintenanceUntil());
    EXPECT_EQ(diagnosticEvents("silent.reHide").size(), 6);
    EXPECT_EQ(diagnosticEvents("silent.reHide").last(),
              QStringLiteral("静默动作期间 App 又露出来了，已重新收起（第 6 次）"));
    EXPECT_EQ(diagnosticEvents("silent.maintenanceStopped"),
              QStringList{QStringLiteral("App 被反复顶出 7 次，停止维持隐藏")});

    // A new command resets the count; a deadline that passed only ends the keeping.
    m.fileManagerCommands()->performContextCommand({1, {archive}, true});
    EXPECT_EQ(m.fileManagerCommands()->silentRehideCount(), 0);
    clock->advance(15000);
    window.hidden = false;
    m.fileManagerCommands()->maintainSilentHiddenStateIfNeeded();
    EXPECT_FALSE(m.fileManagerCommands()->silentHideMaintenanceUntil());
    EXPECT_FALSE(window.hidden);
    EXPECT_EQ(m.fileManagerCommands()->silentRehideCount(), 0);
    // Without a notification service a silent extraction that ends while the loop turns tells
    // its user in an alert; how many of the two end that way depends on the machine's speed.
    prompts->alertAnswers = {0, 0};
    ASSERT_TRUE(waitUntil(
        [&] { return !m.fileManagerCommands()->silentContextCommand() && !m.isWorking(); }));
}

TEST_F(CommandsTest, PermissionIsLearnedOnceAndNotWhileHidden) {
    auto& notifier = ContextCompletionNotifier::shared();
    window.hidden = true;
    notifier.prepareAuthorization();
    EXPECT_FALSE(notifier.didRequestAuthorization());
    EXPECT_EQ(diagnosticEvents("notify.authorizationSkipped").size(), 1);
    if (!startNotifications())
        GTEST_SKIP() << "no session bus";
    window.hidden = false;
    notifier.prepareAuthorization();
    EXPECT_TRUE(notifier.didRequestAuthorization());
    ASSERT_TRUE(waitUntil([&] { return notifier.lastStatus().has_value(); }));
    EXPECT_EQ(notifier.lastStatus(), ContextCompletionNotifier::authorized);
    EXPECT_EQ(diagnosticEvents("notify.authorization"),
              QStringList{QStringLiteral("通知授权状态：已允许")});
    // An empty body posts nothing.
    EXPECT_FALSE(QCoro::waitFor(notifier.postAndConfirm(QStringLiteral("t"), QString())));
    EXPECT_TRUE(notifications->notices.isEmpty());
}

} // namespace

namespace {

TEST_F(CommandsTest, ASilentCompressionFallsBackToAnAlertThatShowsTheArchive) {
    makeModel();
    const QString report = work + "/Report";
    testsupport::writeFile(report + "/q1.txt", "numbers");
    prompts->alertAnswers = {0};
    perform({7, {report}, true});
    ASSERT_TRUE(waitUntil([&] { return !prompts->alerts.isEmpty(); }));
    const QString archive = work + "/Report.zip";
    ASSERT_TRUE(QFileInfo::exists(archive));
    const auto& alert = prompts->alerts.constFirst();
    EXPECT_EQ(alert.message, L10n::s("alert.compressSuccess"));
    EXPECT_EQ(alert.informative, L10n::format("alert.compressSuccess.message", archive) +
                                     QStringLiteral("\n\n") +
                                     L10n::s("notify.unavailable.message"));
    EXPECT_EQ(desktop->revealed, QStringList{archive});
    EXPECT_FALSE(window.hidden);
}

} // namespace
