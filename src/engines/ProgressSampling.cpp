/*
 * Turns repeated byte measurements into a rising progress fraction on one worker thread per
 * monitor. start() queues a closure that arms a one-shot timer; when it fires, tick() measures,
 * passes a sufficient rise to the sink and arms the next timer. The baseline, the timer field and
 * the last fraction need no lock because the queue runs one closure at a time, while the cancel
 * flag, the diagnostics hook and the queue's lists have mutexes. The sample box stands apart as a
 * one-slot handover between threads.
 */
#include "engines/ProgressSampling.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

#include <pthread.h>

// ---------------------------------------------------------------------------------------------
// ProgressSampleBox

void ProgressSampleBox::put(const ProgressSample& sample) {
    std::lock_guard guard(m_lock);
    m_sample = sample;
}

std::optional<ProgressSample> ProgressSampleBox::take() {
    std::lock_guard guard(m_lock);
    // Exchanging with nullopt empties the slot; moving out of an optional alone would leave it
    // engaged, and the same report would be taken again.
    return std::exchange(m_sample, std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// A serial work queue on a thread of its own, with one-shot timers.

namespace progress_detail {

// A flag shared by the caller and the queue's pending entry. Cancelling wakes nobody: the entry is
// dropped when the loop next looks at its timers.
class OneShotTimer {
public:
    void cancel() { m_cancelled.store(true, std::memory_order_release); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_cancelled{false};
};

class SerialQueue {
public:
    explicit SerialQueue(const QString& label) : m_state(std::make_shared<State>()) {
        // The thread owns a reference to the state, never to this object: when the last owner
        // lets go on the thread itself, the thread is detached and finishes on its own.
        m_thread = std::thread([state = m_state] { loop(*state); });
        // Linux limits a thread name to 15 bytes plus the terminator, so the end of the label is
        // kept.
        const QByteArray name = label.right(15).toUtf8();
        pthread_setname_np(m_thread.native_handle(), name.constData());
    }

    ~SerialQueue() {
        // Work that never ran is moved here and destroyed after the mutex is released, so whatever
        // its closures own is not torn down under the lock.
        std::deque<std::function<void()>> tasks;
        std::vector<PendingTimer> timers;
        {
            std::lock_guard guard(m_state->mutex);
            m_state->stopping = true;
            tasks.swap(m_state->tasks);
            timers.swap(m_state->timers);
        }
        m_state->wake.notify_all();
        // A thread cannot join itself. This branch is taken when a closure running on the queue
        // drops the queue's last owner; the loop then sees `stopping` in the state it still holds
        // and returns.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> work) {
        {
            std::lock_guard guard(m_state->mutex);
            if (m_state->stopping)
                return;
            m_state->tasks.push_back(std::move(work));
        }
        m_state->wake.notify_all();
    }

    // Runs `handler` on the queue once, `delay` from now, unless the returned timer is
    // cancelled first.
    std::shared_ptr<OneShotTimer> after(std::chrono::steady_clock::duration delay,
                                        std::function<void()> handler) {
        auto timer = std::make_shared<OneShotTimer>();
        {
            std::lock_guard guard(m_state->mutex);
            if (m_state->stopping)
                return timer;
            m_state->timers.push_back(
                {std::chrono::steady_clock::now() + delay, timer, std::move(handler)});
        }
        m_state->wake.notify_all();
        return timer;
    }

private:
    struct PendingTimer {
        std::chrono::steady_clock::time_point deadline;
        std::shared_ptr<OneShotTimer> timer;
        std::function<void()> handler;
    };

    // Owned jointly by the queue object and its thread, so the loop can still lock the mutex after
    // the queue object is gone.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
        std::vector<PendingTimer> timers;
        bool stopping = false;
    };

    static void loop(State& state) {
        std::unique_lock lock(state.mutex);
        while (!state.stopping) {
            // Tasks go before timers, so a queued cancel() is handled before a timer that is
            // already due.
            if (!state.tasks.empty()) {
                std::function<void()> work = std::move(state.tasks.front());
                state.tasks.pop_front();
                lock.unlock();
                work();
                work = nullptr; // released before the lock, it may own the queue's owner
                lock.lock();
                continue;
            }
            // Cancelled entries go first, so they can neither be picked as the next deadline nor
            // keep the loop from its untimed wait.
            std::erase_if(state.timers,
                          [](const PendingTimer& t) { return t.timer->isCancelled(); });
            if (state.timers.empty()) {
                state.wake.wait(lock);
                continue;
            }
            auto next = std::min_element(state.timers.begin(), state.timers.end(),
                                         [](const PendingTimer& a, const PendingTimer& b) {
                                             return a.deadline < b.deadline;
                                         });
            if (std::chrono::steady_clock::now() < next->deadline) {
                state.wake.wait_until(lock, next->deadline);
                continue;
            }
            // Taken out of the list before unlocking: the handler may call after(), which appends
            // to the same vector and could invalidate `next`.
            PendingTimer due = std::move(*next);
            state.timers.erase(next);
            lock.unlock();
            // Checked again because another thread can cancel once the lock is released.
            if (!due.timer->isCancelled())
                due.handler();
            due = {};
            lock.lock();
        }
    }

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace progress_detail

// ---------------------------------------------------------------------------------------------
// ProgressSamplingMonitor

namespace {

std::mutex diagnosticsLock;
ProgressSamplingMonitor::Diagnostics& diagnosticsHook() {
    static ProgressSamplingMonitor::Diagnostics hook;
    return hook;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

std::shared_ptr<ProgressSamplingMonitor>
ProgressSamplingMonitor::create(const QString& label, qint64 plannedBytes, bool subtractsBaseline,
                                Measure measure, Sink sink) {
    // make_shared needs a public constructor; the private Key type is what steers callers here.
    return std::make_shared<ProgressSamplingMonitor>(Key{}, label, plannedBytes, subtractsBaseline,
                                                     std::move(measure), std::move(sink));
}

ProgressSamplingMonitor::ProgressSamplingMonitor(Key, const QString& label, qint64 plannedBytes,
                                                 bool subtractsBaseline, Measure measure, Sink sink)
    : m_queue(std::make_shared<progress_detail::SerialQueue>(label)), m_plannedBytes(plannedBytes),
      m_subtractsBaseline(subtractsBaseline), m_measure(std::move(measure)),
      m_sink(std::move(sink)), m_createdAt(std::chrono::steady_clock::now()) {}

// When a closure's temporary strong reference is the last one, this runs on the queue's own thread
// and the queue detaches instead of joining.
ProgressSamplingMonitor::~ProgressSamplingMonitor() = default;

void ProgressSamplingMonitor::start() {
    // Armed on the queue, so the timer field is only ever touched there.
    m_queue->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->schedule(0.3);
    });
}

void ProgressSamplingMonitor::cancel() {
    {
        std::lock_guard guard(m_lock);
        // Set at once and never cleared, so schedule() refuses to arm again even if start() is
        // called later. The timer itself is dropped on the queue.
        m_cancelled = true;
    }
    m_queue->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            if (self->m_timer)
                self->m_timer->cancel();
            self->m_timer.reset();
        }
    });
}

void ProgressSamplingMonitor::setDiagnostics(Diagnostics hook) {
    std::lock_guard guard(diagnosticsLock);
    diagnosticsHook() = std::move(hook);
}

double ProgressSamplingMonitor::nextInterval(double measuringSeconds) {
    // For example, 0.05 s of measuring gives 0.3 s, 0.5 s gives 2.0 s, and 1 s is held to 3.0 s.
    return std::clamp(4.0 * measuringSeconds, 0.3, 3.0);
}

double ProgressSamplingMonitor::fractionOf(qint64 count, qint64 plannedBytes) {
    // Also keeps the division below from a zero divisor.
    if (plannedBytes < 1)
        return 0.0;
    return std::clamp(double(count) / double(plannedBytes), 0.0, 0.99);
}

void ProgressSamplingMonitor::schedule(double seconds) {
    {
        std::lock_guard guard(m_lock);
        if (m_cancelled)
            return;
    }
    // Replacing the pending timer keeps a single chain of samples, even if start() is called
    // twice.
    if (m_timer)
        m_timer->cancel();
    m_timer = m_queue->after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds)),
                             [weak = weak_from_this()] {
                                 if (auto self = weak.lock())
                                     self->tick();
                             });
}

void ProgressSamplingMonitor::tick() {
    {
        std::lock_guard guard(m_lock);
        // Returning here arms no further timer, so without a planned size nothing is ever measured
        // or reported.
        if (m_cancelled || m_plannedBytes < 1)
            return;
    }
    const auto measuringStart = std::chrono::steady_clock::now();
    // Called with no lock held, so a slow measurement does not block cancel().
    const qint64 raw = m_measure ? m_measure() : 0;

    if (!m_didLogFirstTick) {
        m_didLogFirstTick = true;
        Diagnostics hook;
        {
            std::lock_guard guard(diagnosticsLock);
            // Copied so that the hook runs unlocked and may itself call setDiagnostics().
            hook = diagnosticsHook();
        }
        if (hook) {
            hook(QStringLiteral("first tick at +%1s raw=%2 planned=%3")
                     .arg(secondsSince(m_createdAt), 0, 'f', 2)
                     .arg(raw)
                     .arg(m_plannedBytes));
        }
    }
    const double measuringSeconds = secondsSince(measuringStart);

    qint64 count = raw;
    if (m_subtractsBaseline) {
        if (!m_baseline) {
            // The first measurement becomes the zero point: raw values 500, 700, 400 count as 0,
            // 200, 0.
            m_baseline = raw;
            count = 0;
        } else {
            count = std::max<qint64>(raw - *m_baseline, 0);
        }
    }
    const double fraction = fractionOf(count, m_plannedBytes);
    // Compared with the last fraction handed out, so small rises add up: after 0.100, 0.104 is
    // held back and 0.106 goes out. Falls are never reported, and the initial -1 lets the first
    // sample through even at 0.
    if (fraction - m_lastEmitted >= 0.005) {
        m_lastEmitted = fraction;
        if (m_sink)
            m_sink(fraction);
    }
    // Armed only after the sink returns, so samples never overlap; if the sink cancelled the
    // monitor, schedule() does nothing.
    schedule(nextInterval(measuringSeconds));
}
