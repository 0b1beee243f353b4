// Whether the file-manager extension is on: the judgement order, and what a judgement leaves
// in the shared suite and the diagnostics file.
#include "ModelTestSupport.h"

#include "model/FileManagerMenusStatusProbe.h"
#include "platform/Locations.h"
#include "text/L10n.h"
#include "text/SharedDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace modeltest;
using FileManagerMenusStatusProbe::Decision;
using FileManagerMenusStatusProbe::Snapshot;

namespace {

// The cases hand finished snapshots to decide(), so neither the suite, the disk nor the process
// list plays a part. Where one snapshot carries two signals, the expected reason shows which rule
// is asked first.
TEST(FileManagerMenusStatusProbeTest, TheFirstRuleThatHoldsDecides) {
    struct Case {
        Snapshot snapshot;
        Decision expected;
    };
    // The first row has an election of 2 as well as the api signal, and api wins. The second has
    // the same election beside a running process, and the election turns the answer to off.
    // Elections of 0 and 3 count for nothing, just like no election: all three end in "noSignal".
    const QList<Case> cases = {
        {{true, 2, true, false}, {"api", true}},
        {{false, 2, true, true}, {"election.disabled", false}},
        {{false, std::nullopt, false, true}, {"process", true}},
        {{false, 1, true, false}, {"election.enabled", true}},
        {{false, 0, true, false}, {"noSignal", false}},
        {{false, 3, false, false}, {"noSignal", false}},
        {{false, std::nullopt, true, false}, {"noSignal", false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileManagerMenusStatusProbe::decide(c.snapshot), c.expected)
            << c.expected.reason.toStdString();
}

class ExtensionStatusTest : public ModelTest {
protected:
    // A failed ASSERT leaves a test body early, so a helper that is still running has to be
    // stopped here. kill() only sends the signal; waitForFinished() holds the teardown until the
    // process is really gone.
    void TearDown() override {
        if (helper.state() != QProcess::NotRunning) {
            helper.kill();
            helper.waitForFinished();
        }
        ModelTest::TearDown();
    }

    // A running program named like the menus' helper, as the helper's own process would be.
    void startHelper() {
        // QFile::copy takes the permissions along, so the copy of sleep can be executed under the
        // helper's name. The argument of 60 seconds bounds its life should nobody stop it. A
        // failed ASSERT returns from this function only, and the calling test goes on.
        const QString folder = testsupport::makeTempDir(QStringLiteral("ext"));
        const QString program = folder + '/' + fileManagers.helperName;
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
        helper.start(program, {QStringLiteral("60")});
        ASSERT_TRUE(helper.waitForStarted());
    }

    // The file lies in the same state folder as "window-diag-on", the file whose presence switches
    // the diagnostics on.
    static QString diagFile() {
        return platform::Locations::stateFolder() + QStringLiteral("/extension-status-diag.json");
    }

    QProcess helper;
};

// Four judgements run on one model: "noSignal", the same again, "process", and "noSignal" once
// more. Each step relies on what the previous one left in the suite, so their order matters.
TEST_F(ExtensionStatusTest, JudgementsAreRecordedOnlyWhenTheyChange) {
    auto& shared = sharedDefaults();
    // This value is planted as a leftover. The judgement finds no election and must remove the
    // key, not leave the 5 standing, as checked below.
    shared.setInteger("diagElection", 5);
    // A heartbeat long ago: the menus were used once, not lately.
    shared.setDouble("extensionLastLaunch", 1234.5);
    Model& m = makeModel();

    m.fileManagerCommands()->refreshFileManagerMenusStatus();
    EXPECT_FALSE(m.fileManagerCommands()->fileManagerMenusEnabled());
    EXPECT_EQ(m.fileManagerCommands()->lastFileManagerMenusProbeReason(),
              QStringLiteral("noSignal"));
    EXPECT_EQ(shared.string("diagEnableReason"), QStringLiteral("noSignal"));
    EXPECT_EQ(shared.boolValue("diagEnableResult"), false);
    EXPECT_EQ(shared.boolValue("diagApiEnabled"), false);
    EXPECT_EQ(shared.boolValue("diagExtProcessAlive"), false);
    // The heartbeat's file: the shared suite, there since the lines above wrote it.
    EXPECT_EQ(shared.boolValue("diagAnnotationsReadable"), true);
    EXPECT_FALSE(shared.contains("diagElection"));
    // The stamp is in seconds with a fraction, taken from the test's clock and not from the
    // system's. It is optional, hence the ASSERT before it is dereferenced.
    const auto firstStamp = shared.doubleValue("diagStatusStamp");
    ASSERT_TRUE(firstStamp);
    EXPECT_DOUBLE_EQ(*firstStamp, clock->current.toMSecsSinceEpoch() / 1000.0);
    // The diagnostics switch is off: no file.
    EXPECT_FALSE(QFile::exists(diagFile()));

    // The same judgement again leaves the first record as it was.
    clock->advance(5000);
    m.fileManagerCommands()->refreshFileManagerMenusStatus();
    // The clock has moved on by 5000 ms, so a second write would have stored a stamp 5 seconds
    // later. An equal stamp therefore proves that nothing was written.
    EXPECT_EQ(shared.doubleValue("diagStatusStamp"), firstStamp);

    // The extension's process appears: a new judgement, recorded, with the switch now on.
    testsupport::writeFile(platform::Locations::stateFolder() + "/window-diag-on", "");
    startHelper();
    // The heartbeat is as old as before and the api signal is still off, so the running process
    // alone turns the answer to on.
    m.fileManagerCommands()->refreshFileManagerMenusStatus();
    EXPECT_TRUE(m.fileManagerCommands()->fileManagerMenusEnabled());
    EXPECT_EQ(shared.string("diagEnableReason"), QStringLiteral("process"));
    EXPECT_EQ(shared.boolValue("diagExtProcessAlive"), true);
    EXPECT_NE(shared.doubleValue("diagStatusStamp"), firstStamp);
    const QJsonObject file = QJsonDocument::fromJson(testsupport::readFile(diagFile())).object();
    EXPECT_EQ(file.value("reason").toString(), QStringLiteral("process"));
    EXPECT_TRUE(file.value("enabled").toBool());
    EXPECT_TRUE(file.value("processAlive").toBool());
    EXPECT_FALSE(file.value("apiEnabled").toBool());
    EXPECT_TRUE(file.value("annotationsReadable").toBool());
    // QJsonObject gives an undefined value for a missing key, and isNull() is false for that. The
    // key must therefore be in the file with an explicit null.
    EXPECT_TRUE(file.value("election").isNull());
    EXPECT_EQ(file.value("heartbeat").toDouble(), 1234.5);
    // The time comes from the test's clock, five seconds after its start at 12:00:00, and is
    // written in UTC without a fraction.
    EXPECT_EQ(file.value("checkedAt").toString(), QStringLiteral("2026-03-01T12:00:05Z"));
    // The eight keys are the ones read above, the null election included. A further key in the
    // file has to be added to this test.
    EXPECT_EQ(file.keys().size(), 8);

    // And gone again: back to "noSignal", no longer enabled.
    helper.kill();
    // Without this wait the probe could still find the dying process and answer "process" again.
    helper.waitForFinished();
    m.fileManagerCommands()->refreshFileManagerMenusStatus();
    EXPECT_FALSE(m.fileManagerCommands()->fileManagerMenusEnabled());
    EXPECT_EQ(shared.string("diagEnableReason"), QStringLiteral("noSignal"));
    EXPECT_EQ(QJsonDocument::fromJson(testsupport::readFile(diagFile())).object().value("reason"),
              QStringLiteral("noSignal"));
}

// What the menus show of themselves: installed where a file manager of the user's loads them,
// a heartbeat from the helper, nothing.
TEST_F(ExtensionStatusTest, TheMenusInPlaceOrARecentHeartbeatCountAsOn) {
    namespace menus = platform::FileManagerMenus;
    // Heartbeats are seconds since the epoch, so the clock's milliseconds are divided before days
    // are added or taken away.
    const double now = clock->current.toMSecsSinceEpoch() / 1000.0;
    const double day = 24 * 3600;
    const QString root = testsupport::makeTempDir(QStringLiteral("fm"));
    menus::Environment dolphinOnly;
    dolphinOnly.dataHome = root + "/data";
    dolphinOnly.dataDirs = {root + "/system"};
    dolphinOnly.dolphinPresent = true;
    dolphinOnly.helperName = fileManagers.helperName;
    // The environments are copies that differ in few members, so dolphinOnly has to be filled in
    // before it is copied.
    menus::Environment filesWithoutPython = dolphinOnly;
    filesWithoutPython.dolphinPresent = false;
    filesWithoutPython.nautilusPresent = true;
    // Installed for everyone, for both.
    testsupport::writeFile(
        root + "/system/kio/servicemenus/" + menus::dolphinServiceMenuNames().first(), "");
    testsupport::writeFile(root + "/system/nautilus-python/extensions/brimvale_context.py", "");
    menus::Environment nothingInstalled = dolphinOnly;
    // This folder is never created, so neither menu file can be found through it.
    nothingInstalled.dataDirs = {root + "/empty"};

    struct Case {
        const char* name;
        menus::Environment environment;
        std::optional<double> heartbeat;
        Decision expected;
    };
    // A heartbeat one day old counts and one of 15 days does not, so the limit lies between the
    // two. A heartbeat a day ahead of now is ignored too, though it is closer to now than the
    // stale one.
    const QList<Case> cases = {
        {"installed for Dolphin", dolphinOnly, std::nullopt, {"api", true}},
        {"GNOME Files without nautilus-python",
         filesWithoutPython,
         std::nullopt,
         {"noSignal", false}},
        {"not installed", nothingInstalled, std::nullopt, {"noSignal", false}},
        {"not installed, used yesterday", nothingInstalled, now - day, {"election.enabled", true}},
        {"not installed, stale heartbeat", nothingInstalled, now - 15 * day, {"noSignal", false}},
        {"not installed, heartbeat from the future",
         nothingInstalled,
         now + day,
         {"noSignal", false}},
    };
    auto& shared = sharedDefaults();
    for (const Case& c : cases) {
        // The suite is shared by all the cases, so a case without a heartbeat must remove the key
        // or it could inherit the value of an earlier case.
        if (c.heartbeat)
            shared.setDouble("extensionLastLaunch", *c.heartbeat);
        else
            shared.remove("extensionLastLaunch");
        const Snapshot snapshot = FileManagerMenusStatusProbe::snapshot(c.environment, now);
        EXPECT_EQ(FileManagerMenusStatusProbe::decide(snapshot), c.expected) << c.name;
        // A helper found running would give "process" where "noSignal" is expected, so its absence
        // is checked for each case.
        EXPECT_FALSE(snapshot.processAlive) << c.name;
    }
}

TEST_F(ExtensionStatusTest, TheOfferInstallsTheMenusForTheUserAndSaysSo) {
    namespace menus = platform::FileManagerMenus;
    fileManagers.dolphinPresent = true;
    fileManagers.nautilusPresent = true;
    Model& m = makeModel();
    EXPECT_TRUE(m.fileManagerCommands()->canEnableFileManagerMenus());
    m.fileManagerCommands()->refreshFileManagerMenusStatus();
    EXPECT_FALSE(m.fileManagerCommands()->fileManagerMenusEnabled());

    // The answer is queued first because the alert comes up during the installation.
    prompts->alertAnswers.push_back(0);
    m.fileManagerCommands()->installFileManagerMenus();
    ASSERT_EQ(prompts->alerts.size(), 1);
    const platform::AlertRequest& said = prompts->alerts.first();
    EXPECT_EQ(said.message, L10n::s("settings.finderSync.install.done"));
    EXPECT_EQ(said.informative, L10n::s("settings.finderSync.install.nautilusNeedsPython") +
                                    "\n\n" + L10n::s("settings.finderSync.install.dolphin"));
    // No refresh is called after the installation: it renews the judgement itself.
    EXPECT_TRUE(m.fileManagerCommands()->fileManagerMenusEnabled());
    EXPECT_EQ(m.fileManagerCommands()->lastFileManagerMenusProbeReason(), QStringLiteral("api"));
    // The part for GNOME Files is installed even though the alert says that nautilus-python is
    // needed. As the cases above show, Dolphin's menu is enough for "api".
    EXPECT_TRUE(menus::nautilus(fileManagers).forUser);
    const QString archiveMenu =
        menus::userDolphinFolder(fileManagers) + '/' + menus::dolphinServiceMenuNames().first();
    // The user's menu names the helper installed beside the program and speaks its language.
    const QByteArray written = testsupport::readFile(archiveMenu);
    // The "--" ends the options, so a file name that begins with a dash is still taken as a file.
    // %F is the desktop entry code for the list of selected files.
    EXPECT_TRUE(written.contains("Exec=" + menus::helperProgram().toUtf8() +
                                 " extract-here --silent -- %F"))
        << written.constData();
    EXPECT_TRUE(written.contains(("Name=" + L10n::s("context.menu.extractHere")).toUtf8()));

    // A switch turned off takes the command out of the user's menu at once.
    m.settings()->setContextExtractCurrentFolder(false);
    const QByteArray rewritten = testsupport::readFile(archiveMenu);
    EXPECT_FALSE(rewritten.contains("extract-here")) << rewritten.constData();
    // Only the one command is dropped; the menu file stays, with its other entries.
    EXPECT_TRUE(rewritten.contains("m1-open"));
}

// The fixture's file managers are left as they come, with neither Dolphin nor GNOME Files switched
// on. Installing still answers with an alert, but must not create any folder.
TEST_F(ExtensionStatusTest, WithoutAFileManagerThereIsNothingToOfferOrInstall) {
    Model& m = makeModel();
    EXPECT_FALSE(m.fileManagerCommands()->canEnableFileManagerMenus());
    prompts->alertAnswers.push_back(0);
    m.fileManagerCommands()->installFileManagerMenus();
    ASSERT_EQ(prompts->alerts.size(), 1);
    EXPECT_EQ(prompts->alerts.first().informative,
              L10n::s("settings.finderSync.install.noFileManager"));
    EXPECT_FALSE(QFileInfo::exists(platform::Locations::dataHome() + "/kio"));
    EXPECT_FALSE(QFileInfo::exists(platform::Locations::dataHome() + "/nautilus-python"));
}

} // namespace
