// Whether the file-manager extension is on: the judgement order, and what a judgement leaves
// in the shared suite and the diagnostics file.
#include "ModelTestSupport.h"

#include "engines/SharedDefaults.h"
#include "model/FinderSyncStatusProbe.h"
#include "platform/Locations.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace modeltest;
using FinderSyncStatusProbe::Decision;
using FinderSyncStatusProbe::Snapshot;

namespace {

// Pure decision table: a row fixes all the signals of a snapshot, and decide() must return both
// the reason and the on or off answer that go with it.
TEST(FinderSyncStatusProbeTest, TheFirstRuleThatHoldsDecides) {
    struct Case {
        Snapshot snapshot;
        Decision expected;
    };
    // An election of 2 means off even with the process running, yet it yields to the api signal.
    // An election of 1 means on; 0, 3 and a missing value leave the answer to the other signals.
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
        EXPECT_EQ(FinderSyncStatusProbe::decide(c.snapshot), c.expected)
            << c.expected.reason.toStdString();
}

class ExtensionStatusTest : public ModelTest {
protected:
    // The helper is stopped before the base class tears down, also when a failed ASSERT has cut
    // the test short. Otherwise it would sleep on for up to a minute.
    void TearDown() override {
        if (helper.state() != QProcess::NotRunning) {
            helper.kill();
            helper.waitForFinished();
        }
        ModelTest::TearDown();
    }

    // A running program named like the extension, as the extension's own process would be.
    void startHelper() {
        // The copy's file name is the extension's bundle id, which lets a plain sleep stand for
        // the extension in the process check. waitForStarted() makes sure that the process exists
        // before the caller refreshes.
        const QString folder = testsupport::makeTempDir(QStringLiteral("ext"));
        const QString program =
            folder + QLatin1Char('/') + FinderSyncStatusProbe::kExtensionBundleId;
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
        helper.start(program, {QStringLiteral("60")});
        ASSERT_TRUE(helper.waitForStarted());
    }

    static QString diagFile() {
        return platform::Locations::appGroupContainer() +
               QStringLiteral("/extension-status-diag.json");
    }

    QProcess helper;
};

// The test walks through off, off again, on and off. The second step must write nothing, so the
// stamp of the first is kept for comparison.
TEST_F(ExtensionStatusTest, JudgementsAreRecordedOnlyWhenTheyChange) {
    auto& shared = sharedDefaults();
    // Neither value may switch the extension on: 5 is a leftover that the judgement removes, and
    // 1234.5 seconds after the epoch is some twenty minutes into 1970, far too old for the test's
    // clock.
    shared.setInteger("diagElection", 5);
    shared.setDouble("extensionLastLaunch", 1234.5);
    Model& m = makeModel();

    m.refreshFinderSyncExtensionStatus();
    EXPECT_FALSE(m.finderSyncExtensionEnabled());
    EXPECT_EQ(m.lastFinderSyncProbeReason(), QStringLiteral("noSignal"));
    EXPECT_EQ(shared.string("diagEnableReason"), QStringLiteral("noSignal"));
    EXPECT_EQ(shared.boolValue("diagEnableResult"), false);
    EXPECT_EQ(shared.boolValue("diagApiEnabled"), false);
    EXPECT_EQ(shared.boolValue("diagExtProcessAlive"), false);
    EXPECT_EQ(shared.boolValue("diagAnnotationsReadable"), false);
    EXPECT_FALSE(shared.contains("diagElection"));
    const auto firstStamp = shared.doubleValue("diagStatusStamp");
    ASSERT_TRUE(firstStamp);
    EXPECT_DOUBLE_EQ(*firstStamp, clock->current.toMSecsSinceEpoch() / 1000.0);
    // The diagnostics switch is off: no file.
    EXPECT_FALSE(QFile::exists(diagFile()));

    // The same judgement again leaves the first record as it was.
    clock->advance(5000);
    m.refreshFinderSyncExtensionStatus();
    // Had the refresh written again, the stamp would be 5 seconds larger, since the clock was
    // advanced by 5000 ms.
    EXPECT_EQ(shared.doubleValue("diagStatusStamp"), firstStamp);

    // The extension's process appears: a new judgement, recorded, with the switch now on.
    testsupport::writeFile(platform::Locations::appGroupContainer() + "/window-diag-on", "");
    startHelper();
    m.refreshFinderSyncExtensionStatus();
    EXPECT_TRUE(m.finderSyncExtensionEnabled());
    EXPECT_EQ(shared.string("diagEnableReason"), QStringLiteral("process"));
    EXPECT_EQ(shared.boolValue("diagExtProcessAlive"), true);
    EXPECT_NE(shared.doubleValue("diagStatusStamp"), firstStamp);
    const QJsonObject file = QJsonDocument::fromJson(testsupport::readFile(diagFile())).object();
    EXPECT_EQ(file.value("reason").toString(), QStringLiteral("process"));
    EXPECT_TRUE(file.value("enabled").toBool());
    EXPECT_TRUE(file.value("processAlive").toBool());
    EXPECT_FALSE(file.value("apiEnabled").toBool());
    EXPECT_FALSE(file.value("annotationsReadable").toBool());
    // A null that is present differs from a missing key, which would read as undefined and fail
    // here.
    EXPECT_TRUE(file.value("election").isNull());
    EXPECT_EQ(file.value("heartbeat").toDouble(), 1234.5);
    EXPECT_EQ(file.value("checkedAt").toString(), QStringLiteral("2026-03-01T12:00:05Z"));
    // The count guards against extra keys: eight are read above, and the null election is one of
    // them.
    EXPECT_EQ(file.keys().size(), 8);

    // And gone again: back to "noSignal", no longer enabled.
    helper.kill();
    // kill() returns at once, so the refresh has to wait until the process has ended.
    helper.waitForFinished();
    m.refreshFinderSyncExtensionStatus();
    EXPECT_FALSE(m.finderSyncExtensionEnabled());
    EXPECT_EQ(shared.string("diagEnableReason"), QStringLiteral("noSignal"));
    // The diagnostics file is replaced along with the suite's record, since the switch file is
    // still in place.
    EXPECT_EQ(QJsonDocument::fromJson(testsupport::readFile(diagFile())).object().value("reason"),
              QStringLiteral("noSignal"));
}

} // namespace
