/*
 * Exercises how progress samples travel from the code doing the work to the progress record that
 * the model publishes. Samples are first held apart from the record, and a drain, run by the poll
 * timer or called directly by a test, moves them into it. A record has to be begun before a drain
 * can show anything. The last test feeds the same path from a sampler that measures a destination
 * folder on disk against a planned byte total.
 */
#include "ModelTestSupport.h"

#include "text/L10n.h"

#include <QSignalSpy>

using namespace modeltest;

namespace {

class ProgressTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        makeModel();
    }
};

} // namespace

TEST_F(ProgressTest, TheLaterOfTwoSamplesReachesTheRecordOnTheNextPoll) {
    Model& m = *model;
    Access::beginWorkProgress(m, WorkProgressState::Kind::compressing, "out.zip");
    EXPECT_EQ(m.workProgress()->startedAt, clock->current);
    EXPECT_EQ(diagnostics.first().event, "progress.begin");
    EXPECT_EQ(diagnostics.first().note, "compressing");
    EXPECT_EQ(diagnostics.first().extra.value("subject"), "out.zip");

    // The handler is taken after the record has begun, and calling it only leaves a sample; the
    // record itself is changed later by the poll.
    auto handler = Access::compressionProgressHandler(m);
    // The engine reports from its own thread.
    std::thread worker([&] {
        handler(ArchiveProgressPhase::preparing, 0.1);
        handler(ArchiveProgressPhase::writing, 0.42);
    });
    // Joining first means both samples are in before the check below, so an empty fraction there
    // shows that reporting alone does not touch the record.
    worker.join();
    EXPECT_EQ(m.workProgress()->fraction, std::nullopt) << "nothing shows before the poll";
    // The real 0.4 s poll moves it.
    ASSERT_TRUE(waitUntil([&] { return m.workProgress()->fraction.has_value(); }));
    EXPECT_EQ(m.workProgress()->fraction, 0.42);
    EXPECT_EQ(m.workProgress()->phase, L10n::s("progress.phase.writing"));
}

TEST_F(ProgressTest, APhaseOrAFractionAloneChangesOnlyItself) {
    Model& m = *model;
    Access::beginWorkProgress(m, WorkProgressState::Kind::compressing, "out.zip");
    // An empty optional means "not reported": the drain leaves that part of the record as it was
    // instead of clearing it.
    Access::putSample(m, ArchiveProgressPhase::writing, std::nullopt);
    Access::drain(m);
    EXPECT_EQ(m.workProgress()->phase, L10n::s("progress.phase.writing"));
    EXPECT_EQ(m.workProgress()->fraction, std::nullopt);

    Access::putSample(m, std::nullopt, 0.42);
    Access::drain(m);
    EXPECT_EQ(m.workProgress()->fraction, 0.42);
    EXPECT_EQ(m.workProgress()->phase, L10n::s("progress.phase.writing"));

    // The same phase again is not assigned again, so the overlay is not redrawn for it.
    QSignalSpy spy(&m, &Model::workProgressChanged);
    Access::putSample(m, ArchiveProgressPhase::writing, std::nullopt);
    Access::drain(m);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ProgressTest, ASampleWithoutARecordIsNeitherShownNorCarriedIntoTheNextWork) {
    Model& m = *model;
    Access::putSample(m, std::nullopt, 0.7);
    // This drain has no record to write to and must still use up the 0.7. If the sample stayed
    // behind, the drain after the next begin would show it on the loading work.
    Access::drain(m);
    EXPECT_EQ(m.workProgress(), std::nullopt);
    Access::beginWorkProgress(m, WorkProgressState::Kind::loading, "a.zip");
    Access::drain(m);
    EXPECT_EQ(m.workProgress()->fraction, std::nullopt);
}

TEST_F(ProgressTest, OnlyTheFirstDrainedFractionOfAWorkIsRecorded) {
    Model& m = *model;
    for (int work = 0; work < 2; ++work) {
        // The second pass begins without ending the first, so beginning a work is enough to allow
        // one more recorded sample. Six drains therefore give two events, each for 0.1.
        Access::beginWorkProgress(m, WorkProgressState::Kind::extracting, "dest");
        for (double f : {0.1, 0.30000000000000004, 0.5}) {
            Access::putSample(m, std::nullopt, f);
            Access::drain(m);
        }
    }
    EXPECT_EQ(
        diagnosticEvents("progress.sample"),
        (QStringList{"首个采样 fraction=0.1 已到达界面", "首个采样 fraction=0.1 已到达界面"}));
}

TEST_F(ProgressTest, TheExtractionSamplerTurnsBytesOnDiskIntoThePublishedFraction) {
    Model& m = *model;
    const QString destination = testsupport::makeTempDir("dest");
    testsupport::writeFile(destination + "/already-there.bin", QByteArray(5000, 'x'));
    Access::setIsWorking(m, true);
    Access::beginWorkProgress(m, WorkProgressState::Kind::extracting, destination);
    Access::startExtractionProgressMonitor(m, destination, 1000);
    EXPECT_TRUE(Access::hasProgressMonitor(m));
    EXPECT_EQ(diagnosticEvents("progress.monitor"), QStringList{"planned=1000"});
    // The sampler's first measure is its baseline: files that were there before do not count.
    ASSERT_TRUE(waitUntil([&] { return !diagnosticEvents("progress.tick").isEmpty(); }));
    // Written only after the first tick, because bytes that land before the baseline would be
    // subtracted with the old 5000. With 500 new bytes out of 1000 planned the fraction is 0.5.
    testsupport::writeFile(destination + "/new/part.bin", QByteArray(500, 'y'));
    ASSERT_TRUE(waitUntil([&] { return m.workProgress()->fraction.value_or(0) > 0; }));
    EXPECT_DOUBLE_EQ(*m.workProgress()->fraction, 0.5);

    // A planned total of 0 runs without a sampler and stops the one left from before.
    Access::startExtractionProgressMonitor(m, destination, 0);
    EXPECT_FALSE(Access::hasProgressMonitor(m));
    Access::setIsWorking(m, false);
}
