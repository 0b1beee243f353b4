#pragma once

#include "engines/ArchiveEngine.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The latest progress report waiting to be shown.
struct ProgressSample {
    // None for the extraction monitor's reports.
    std::optional<ArchiveProgressPhase> phase;
    // In [0, 1]; none while there is no measure.
    std::optional<double> fraction;

    bool operator==(const ProgressSample& other) const = default;
};

// Hands the latest report from worker threads to the thread that shows it. Older reports that
// were never taken are dropped: a slow reader never builds a backlog.
class ProgressSampleBox {
public:
    void put(const ProgressSample& sample);
    // The waiting report, leaving none behind.
    std::optional<ProgressSample> take();

private:
    std::mutex m_lock;
    std::optional<ProgressSample> m_sample;
};

namespace progress_detail {
class SerialQueue;
class OneShotTimer;
} // namespace progress_detail

// Estimates the progress of a tool that reports none by measuring the bytes it has put on disk,
// again and again on a worker thread of its own, and hands each rise of the fraction to a sink.
// Always held by std::shared_ptr (use create()); the pending sample holds the monitor weakly,
// so releasing the last reference stops it, from any thread, the monitor's own included.
class ProgressSamplingMonitor : public std::enable_shared_from_this<ProgressSamplingMonitor> {
    struct Key {};

public:
    using Measure = std::function<qint64()>;
    using Sink = std::function<void(double)>;
    using Diagnostics = std::function<void(const QString&)>;

    static std::shared_ptr<ProgressSamplingMonitor> create(const QString& label,
                                                           qint64 plannedBytes,
                                                           bool subtractsBaseline, Measure measure,
                                                           Sink sink);

    ProgressSamplingMonitor(Key, const QString& label, qint64 plannedBytes, bool subtractsBaseline,
                            Measure measure, Sink sink);
    ~ProgressSamplingMonitor();
    ProgressSamplingMonitor(const ProgressSamplingMonitor&) = delete;
    ProgressSamplingMonitor& operator=(const ProgressSamplingMonitor&) = delete;

    // Arms the first sample 0.3 s from now.
    void start();
    // Stops for good; callable from any thread. A sample already past its check may still
    // reach the sink once.
    void cancel();

    // A process-wide hook told when a monitor takes its first sample. Set it before starting
    // the monitor that should report to it.
    static void setDiagnostics(Diagnostics hook);

    // The pause before the next sample: four times what the last measurement took, within
    // 0.3 s and 3.0 s, so that measuring a large tree never dominates the machine.
    static double nextInterval(double measuringSeconds);
    // count / planned, within 0 and 0.99: completion is reported by the caller, never here.
    static double fractionOf(qint64 count, qint64 plannedBytes);

private:
    void schedule(double seconds);
    void tick();

    std::shared_ptr<progress_detail::SerialQueue> m_queue;
    const qint64 m_plannedBytes;
    const bool m_subtractsBaseline;
    const Measure m_measure;
    const Sink m_sink;
    const std::chrono::steady_clock::time_point m_createdAt;

    std::mutex m_lock; // guards m_cancelled only
    bool m_cancelled = false;

    // Touched on the queue only.
    std::shared_ptr<progress_detail::OneShotTimer> m_timer;
    std::optional<qint64> m_baseline;
    double m_lastEmitted = -1.0;
    bool m_didLogFirstTick = false;
};
