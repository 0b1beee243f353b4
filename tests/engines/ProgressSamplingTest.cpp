/*
 * Tests the progress sampling of the engines with scripted measurements, and the byte counting
 * with small real trees. In most monitor tests a Script feeds numbers to a monitor and collects
 * the fractions that come back, while the test thread blocks until enough measurements were taken.
 * The monitor works on a thread of its own, so the script's state sits behind one mutex and a
 * condition variable. A test therefore scripts its numbers before starting the monitor, and lets
 * go of it before checking what arrived.
 */
#include "engines/ProgressSampling.h"
#include "engines/FileByteCounting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Feeds the monitor a scripted series of measurements and records what reaches the sink.
struct Script {
    std::mutex mutex;
    std::condition_variable changed;
    // Must hold at least one value before the monitor starts, since the index in measure() is
    // taken from size() - 1.
    std::vector<qint64> measurements;
    size_t measured = 0;
    std::vector<double> reported;

    qint64 measure() {
        std::lock_guard guard(mutex);
        // Past the end the last value repeats, so a monitor may sample more often than the script
        // is long: with {250}, every call gives 250.
        const qint64 value = measurements[std::min(measured, measurements.size() - 1)];
        ++measured;
        changed.notify_all();
        return value;
    }
    void sink(double fraction) {
        // measure() has released this mutex by the time it returns, so a monitor can call both in
        // one sample without locking itself out.
        std::lock_guard guard(mutex);
        reported.push_back(fraction);
        changed.notify_all();
    }
    // Waiting for one measurement more than the sample of interest shows that this sample is over,
    // its report included, because samples follow one another. The time limit turns a monitor that
    // stalls into a failed assertion instead of a hung test.
    bool waitForMeasurements(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return measured >= count; });
    }
};

// Both callbacks hold the script by reference, so the script must outlive the monitor; the tests
// declare it first for that reason.
std::shared_ptr<ProgressSamplingMonitor> monitorFor(Script& script, qint64 planned,
                                                    bool subtractsBaseline) {
    return ProgressSamplingMonitor::create(
        "test-progress", planned, subtractsBaseline, [&script] { return script.measure(); },
        [&script](double f) { script.sink(f); });
}

} // namespace

TEST(ProgressSampleBox, KeepsOnlyTheLatestReportUntilTaken) {
    ProgressSampleBox box;
    EXPECT_EQ(box.take(), std::nullopt);
    box.put({ArchiveProgressPhase::preparing, std::nullopt});
    // The second put replaces the whole sample and does not merge with the first: the phase set
    // before is gone when the box is emptied.
    box.put({std::nullopt, 0.25});
    EXPECT_EQ(box.take(), (ProgressSample{std::nullopt, 0.25}));
    EXPECT_EQ(box.take(), std::nullopt);
}

TEST(ProgressSamplingMonitor, ReportsGrowthOverTheBaselineOnlyWhenItRisesEnough) {
    Script script;
    // baseline, +10 %, +10.4 % (too small a rise), fall below the baseline, +10.6 %, far past
    // the plan.
    script.measurements = {500, 600, 604, 400, 606, 50000};
    auto monitor = monitorFor(script, 1000, true);
    monitor->start();
    ASSERT_TRUE(script.waitForMeasurements(7)); // the sixth sample has reported
    monitor->cancel();
    monitor.reset();

    std::lock_guard guard(script.mutex);
    // Fractions are growth over 500 divided by 1000. 604 gives 0.104, only 0.004 above the last
    // report, and 400 lies below the baseline, so neither is reported; 606 gives 0.106, a rise of
    // 0.006, and passes. 50000 would give 49.5 and is held at 0.99.
    ASSERT_EQ(script.reported.size(), 4u);
    EXPECT_DOUBLE_EQ(script.reported[0], 0.0);
    EXPECT_DOUBLE_EQ(script.reported[1], 0.1);
    EXPECT_DOUBLE_EQ(script.reported[2], 0.106);
    EXPECT_DOUBLE_EQ(script.reported[3], 0.99);
}

TEST(ProgressSamplingMonitor, WithoutBaselineTheFirstMeasurementCounts) {
    Script script;
    script.measurements = {250};
    auto monitor = monitorFor(script, 1000, false);
    monitor->start();
    ASSERT_TRUE(script.waitForMeasurements(2));
    monitor->cancel();
    monitor.reset();
    std::lock_guard guard(script.mutex);
    ASSERT_FALSE(script.reported.empty());
    // 250 of 1000 planned: nothing is subtracted, where a baseline would have made this first
    // report 0.
    EXPECT_DOUBLE_EQ(script.reported[0], 0.25);
}

TEST(ProgressSamplingMonitor, NothingIsMeasuredWhenCancelledEarlyOrWithNothingPlanned) {
    Script cancelled;
    cancelled.measurements = {1};
    auto first = monitorFor(cancelled, 100, false);
    first->start();
    first->cancel();

    Script empty;
    empty.measurements = {1};
    std::atomic<bool> hookCalled = false;
    ProgressSamplingMonitor::setDiagnostics([&](const QString& message) {
        // The hook is shared by all monitors, so the note of the live one below, planned as 7, has
        // to be let through; a note with another plan would come from a monitor that should stay
        // silent.
        if (!message.contains(QStringLiteral("planned=7")))
            hookCalled = true;
    });
    auto second = monitorFor(empty, 0, false);
    second->start();

    // A live monitor started after both: once it has measured twice, the first sample of
    // both is long past.
    Script witness;
    witness.measurements = {1};
    auto live = monitorFor(witness, 7, false);
    live->start();
    ASSERT_TRUE(witness.waitForMeasurements(2));
    live->cancel();
    live.reset();
    first.reset();
    second.reset();
    // The hook refers to a local variable, so it is removed before the test returns.
    ProgressSamplingMonitor::setDiagnostics(nullptr);
    EXPECT_EQ(cancelled.measured, 0u);
    EXPECT_TRUE(cancelled.reported.empty());
    EXPECT_EQ(empty.measured, 0u);
    EXPECT_TRUE(empty.reported.empty());
    EXPECT_FALSE(hookCalled);
}

TEST(ProgressSamplingMonitor, TellsTheDiagnosticsHookAboutTheFirstSampleOnce) {
    std::mutex mutex;
    QStringList notes;
    ProgressSamplingMonitor::setDiagnostics([&](const QString& note) {
        std::lock_guard guard(mutex);
        notes << note;
    });
    Script script;
    script.measurements = {42};
    auto monitor = monitorFor(script, 100, false);
    monitor->start();
    // A second measurement means the first sample is complete, and that a repeated sample has at
    // least begun.
    ASSERT_TRUE(script.waitForMeasurements(2));
    monitor.reset();
    ProgressSamplingMonitor::setDiagnostics(nullptr);

    std::lock_guard guard(mutex);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(QRegularExpression(R"(^first tick at \+\d+\.\d\ds raw=42 planned=100$)")
                    .match(notes[0])
                    .hasMatch())
        << notes[0].toStdString();
}

TEST(ProgressSamplingMonitor, LettingGoOfTheLastReferenceOnItsOwnThreadDoesNotHang) {
    // The sink drops the only outside reference, so the monitor dies on its own worker thread
    // when the sample ends.
    struct Witness {
        // Fulfilled when the last owner of the witness goes. After the reset below that is the
        // measuring callback, so the future tells when the monitor has let go of its callbacks.
        std::promise<void> destroyed;
        ~Witness() { destroyed.set_value(); }
    };
    auto witness = std::make_shared<Witness>();
    auto destroyed = witness->destroyed.get_future();
    // The monitor owns the sink, the sink owns the holder and the holder owns the monitor. This
    // ring keeps the monitor alive until the sink empties the holder.
    auto holder = std::make_shared<std::shared_ptr<ProgressSamplingMonitor>>();
    *holder = ProgressSamplingMonitor::create(
        "test-progress", 10, false, [witness] { return qint64(5); },
        [holder](double) { holder->reset(); });
    witness.reset();
    {
        const auto caller = *holder; // a caller holds its monitor while it starts it
        caller->start();
    }
    EXPECT_EQ(destroyed.wait_for(10s), std::future_status::ready);
}

TEST(ProgressSamplingMonitor, IntervalFollowsTheMeasuringCost) {
    struct Case {
        double measuring;
        double interval;
    };
    // The expected values fit four times the measuring cost, kept between 0.3 and 3.0: 0.5 gives
    // 2.0 and 0.1 gives 0.4, while 2.0 would give 8.0 and 0.004 would give 0.016.
    for (const Case c : {Case{0.5, 2.0}, Case{2.0, 3.0}, Case{0.004, 0.3}, Case{0.1, 0.4}})
        EXPECT_DOUBLE_EQ(ProgressSamplingMonitor::nextInterval(c.measuring), c.interval)
            << c.measuring;
    EXPECT_DOUBLE_EQ(ProgressSamplingMonitor::fractionOf(5000, 1000), 0.99);
    EXPECT_DOUBLE_EQ(ProgressSamplingMonitor::fractionOf(-5, 1000), 0.0);
}

TEST(FileByteCounting, CountsRegularFilesAndNeverFollowsLinks) {
    const QString root = testsupport::makeTempDir("bytes");
    testsupport::writeFile(root + "/ten.bin", QByteArray(10, 'x'));
    QDir().mkpath(root + "/empty");
    testsupport::writeFile(root + "/big/large.bin", QByteArray(100000, 'y'));
    testsupport::writeFile(root + "/tree/.hidden/h.bin", QByteArray(7, 'h'));
    testsupport::writeFile(root + "/tree/a.bin", QByteArray(3, 'a'));
    ASSERT_TRUE(QFile::link(root + "/big/large.bin", root + "/tree/link-to-file"));
    ASSERT_TRUE(QFile::link(root + "/big", root + "/tree/link-to-folder"));

    EXPECT_EQ(FileByteCounting::totalBytes({root + "/missing", root + "/empty", root + "/ten.bin"}),
              10);
    // 7 bytes in the hidden folder plus 3 in a.bin. Following either link would add the 100000
    // bytes of large.bin.
    EXPECT_EQ(FileByteCounting::directoryBytes(root + "/tree"), 10);
    EXPECT_EQ(FileByteCounting::totalBytes({root + "/tree/link-to-file"}), 0);
    EXPECT_EQ(FileByteCounting::fileBytes(root + "/tree/link-to-file"), 0);
    EXPECT_EQ(FileByteCounting::fileBytes(root + "/ten.bin"), 10);
    EXPECT_EQ(FileByteCounting::fileBytes(root + "/empty"), 0);
    EXPECT_EQ(FileByteCounting::totalBytes({}), 0);
}

TEST(FileByteCounting, SkipsAnUnreadableSubfolder) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const QString root = testsupport::makeTempDir("bytes");
    testsupport::writeFile(root + "/ok/a.bin", QByteArray(4, 'a'));
    testsupport::writeFile(root + "/locked/b.bin", QByteArray(9, 'b'));
    // With no permission bits the folder can't be listed, so its 9 bytes drop out and only the 4
    // of a.bin count.
    ASSERT_EQ(chmod(QFile::encodeName(root + "/locked").constData(), 0), 0);
    EXPECT_EQ(FileByteCounting::directoryBytes(root), 4);
    // Gives the owner access again, so that the temporary folder can be cleared away.
    chmod(QFile::encodeName(root + "/locked").constData(), 0700);
}
