#include "engines/ProgressSampling.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <thread>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// ProgressSampleBox

void ProgressSampleBox::put(const ProgressSample& sample) {
    std::lock_guard guard(m_lock);
    m_sample = sample;
}

std::optional<ProgressSample> ProgressSampleBox::take() {
    std::lock_guard guard(m_lock);
    return std::exchange(m_sample, std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// A serial work queue on a thread of its own, with one-shot timers.

namespace progress_detail {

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
        const QByteArray name = label.right(15).toUtf8();
        pthread_setname_np(m_thread.native_handle(), name.constData());
    }

    ~SerialQueue() {
        std::deque<std::function<void()>> tasks;
        std::vector<PendingTimer> timers;
        {
            std::lock_guard guard(m_state->mutex);
            m_state->stopping = true;
            tasks.swap(m_state->tasks);
            timers.swap(m_state->timers);
        }
        m_state->wake.notify_all();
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
            if (!state.tasks.empty()) {
                std::function<void()> work = std::move(state.tasks.front());
                state.tasks.pop_front();
                lock.unlock();
                work();
                work = nullptr; // released before the lock, it may own the queue's owner
                lock.lock();
                continue;
            }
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
            PendingTimer due = std::move(*next);
            state.timers.erase(next);
            lock.unlock();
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
    return std::make_shared<ProgressSamplingMonitor>(Key{}, label, plannedBytes, subtractsBaseline,
                                                     std::move(measure), std::move(sink));
}

ProgressSamplingMonitor::ProgressSamplingMonitor(Key, const QString& label, qint64 plannedBytes,
                                                 bool subtractsBaseline, Measure measure, Sink sink)
    : m_queue(std::make_shared<progress_detail::SerialQueue>(label)), m_plannedBytes(plannedBytes),
      m_subtractsBaseline(subtractsBaseline), m_measure(std::move(measure)),
      m_sink(std::move(sink)), m_createdAt(std::chrono::steady_clock::now()) {}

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
    return std::clamp(4.0 * measuringSeconds, 0.3, 3.0);
}

double ProgressSamplingMonitor::fractionOf(qint64 count, qint64 plannedBytes) {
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
        if (m_cancelled || m_plannedBytes < 1)
            return;
    }
    const auto measuringStart = std::chrono::steady_clock::now();
    const qint64 raw = m_measure ? m_measure() : 0;

    if (!m_didLogFirstTick) {
        m_didLogFirstTick = true;
        Diagnostics hook;
        {
            std::lock_guard guard(diagnosticsLock);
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
            m_baseline = raw;
            count = 0;
        } else {
            count = std::max<qint64>(raw - *m_baseline, 0);
        }
    }
    const double fraction = fractionOf(count, m_plannedBytes);
    if (fraction - m_lastEmitted >= 0.005) {
        m_lastEmitted = fraction;
        if (m_sink)
            m_sink(fraction);
    }
    schedule(nextInterval(measuringSeconds));
}

// ---------------------------------------------------------------------------------------------
// FileByteCounting

namespace {

// Sums the regular files under an open folder. Entries are looked at without following links;
// a subfolder that cannot be opened is skipped, and so are the folder's own entries named in
// `skipped`.
qint64 sumFolder(int dirFd, const QList<QByteArray>& skipped = {}) {
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    qint64 total = 0;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (!skipped.isEmpty() &&
            skipped.contains(QByteArray::fromRawData(name, qsizetype(strlen(name)))))
            continue;
        unsigned char type = entry->d_type;
        struct stat st;
        if (type == DT_UNKNOWN) {
            if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISREG(st.st_mode)) {
                total += st.st_size;
                continue;
            }
            type = S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
        }
        if (type == DT_REG) {
            if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                total += st.st_size;
        } else if (type == DT_DIR) {
            const int child =
                openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                total += sumFolder(child);
        }
    }
    closedir(dir);
    return total;
}

} // namespace

namespace FileByteCounting {

qint64 totalBytes(const QStringList& paths) {
    qint64 total = 0;
    for (const QString& path : paths) {
        struct stat st;
        const QByteArray native = QFile::encodeName(path);
        if (lstat(native.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            total += directoryBytes(path);
        else if (S_ISREG(st.st_mode))
            total += st.st_size;
    }
    return total;
}

qint64 directoryBytes(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    return sumFolder(fd);
}

qint64 fileBytes(const QString& path) {
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    if (lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return st.st_size;
}

qint64 extractionBytes(const QString& destination) {
    return ExtractionStaging::measure(destination);
}

} // namespace FileByteCounting

// ---------------------------------------------------------------------------------------------
// ExtractionStaging

namespace ExtractionStaging {

namespace {

// Measures a folder the tool is filling, again and again, at a cost that follows what changed
// rather than the size of the tree: a folder that has been quiet for a while keeps its listing,
// and a file the tool has finished (it then sets the stored modification time, so the file's
// modification and change times part) keeps its size.
class GrowingFolderMeasure {
public:
    explicit GrowingFolderMeasure(QString root) : m_root(QFile::encodeName(root).toStdString()) {}

    qint64 measure() {
        std::lock_guard guard(m_lock);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        m_now = now;
        const int fd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        return walk(fd, m_root);
    }

private:
    struct Folder {
        timespec mtime{};
        bool settled = false;
        qint64 finishedBytes = 0;
        std::unordered_map<std::string, qint64> finished;
        std::vector<std::string> growing;
        std::vector<std::string> folders;
    };

    static qint64 nanoseconds(const timespec& t) {
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    static bool finishedFile(const struct stat& st) {
        return st.st_mtim.tv_sec != st.st_ctim.tv_sec || st.st_mtim.tv_nsec != st.st_ctim.tv_nsec;
    }

    // Takes ownership of `fd`.
    qint64 walk(int fd, const std::string& path) {
        struct stat self;
        if (::fstat(fd, &self) != 0) {
            ::close(fd);
            return 0;
        }
        Folder& folder = m_folders[path];
        // The listing still holds when the folder's time has not moved since it was read, and
        // that time was already well in the past then: time stamps are coarse, so a folder
        // changed just before being read may change again without its time moving.
        const bool quiet = folder.settled && self.st_mtim.tv_sec == folder.mtime.tv_sec &&
                           self.st_mtim.tv_nsec == folder.mtime.tv_nsec;
        qint64 growingBytes = 0;
        if (quiet) {
            std::vector<std::string> still;
            for (const std::string& name : folder.growing) {
                struct stat st;
                if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISREG(st.st_mode))
                    continue;
                if (finishedFile(st)) {
                    folder.finished.emplace(name, st.st_size);
                    folder.finishedBytes += st.st_size;
                } else {
                    growingBytes += st.st_size;
                    still.push_back(name);
                }
            }
            folder.growing.swap(still);
        } else {
            relist(fd, folder, growingBytes);
            folder.mtime = self.st_mtim;
            folder.settled = nanoseconds(m_now) - nanoseconds(self.st_mtim) > 100'000'000;
        }

        qint64 total = folder.finishedBytes + growingBytes;
        const std::vector<std::string> subfolders = folder.folders; // `folder` may move below
        for (const std::string& name : subfolders) {
            const int child =
                ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                total += walk(child, path + '/' + name);
        }
        ::close(fd);
        return total;
    }

    void relist(int fd, Folder& folder, qint64& growingBytes) {
        const int listFd = ::dup(fd);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0)
                ::close(listFd);
            return;
        }
        std::unordered_map<std::string, qint64> finished;
        std::vector<std::string> growing, folders;
        qint64 finishedBytes = 0;
        while (dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_DIR) {
                folders.emplace_back(name);
                continue;
            }
            if (type != DT_REG && type != DT_UNKNOWN)
                continue;
            if (type == DT_REG) {
                const auto known = folder.finished.find(name);
                if (known != folder.finished.end()) {
                    finishedBytes += known->second;
                    finished.insert(*known);
                    continue;
                }
            }
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                folders.emplace_back(name);
            } else if (S_ISREG(st.st_mode)) {
                if (finishedFile(st)) {
                    finished.emplace(name, st.st_size);
                    finishedBytes += st.st_size;
                } else {
                    growing.emplace_back(name);
                    growingBytes += st.st_size;
                }
            }
        }
        ::closedir(dir);
        folder.finished.swap(finished);
        folder.finishedBytes = finishedBytes;
        folder.growing.swap(growing);
        folder.folders.swap(folders);
    }

    std::mutex m_lock;
    const std::string m_root;
    std::unordered_map<std::string, Folder> m_folders;
    timespec m_now{};
};

struct Running {
    QString staging;
    std::shared_ptr<GrowingFolderMeasure> measure;
    // The staging folder's entry in the destination itself, when it lies there: measured as
    // the staging folder, never a second time as part of the destination.
    QByteArray entryInDestination;
};

QByteArray entryInFolder(const QString& folder, const QString& path) {
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return {};
    return QFile::encodeName(path.mid(prefix.size()).section(QLatin1Char('/'), 0, 0));
}

struct Registry {
    std::mutex lock;
    QMultiHash<QString, Running> running;
    // The destination's own bytes, measured once while extractions into it run: they do not
    // change until the results are moved in.
    QHash<QString, qint64> destinationBytes;
};

Registry& registry() {
    static Registry r;
    return r;
}

QString key(const QString& destination) {
    return QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
}

} // namespace

Registration::Registration(const QString& destination, const QString& staging)
    : m_destination(key(destination)), m_staging(staging) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.running.insert(m_destination,
                     Running{m_staging, std::make_shared<GrowingFolderMeasure>(m_staging),
                             entryInFolder(m_destination, key(m_staging))});
}

Registration::~Registration() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (auto it = r.running.find(m_destination);
         it != r.running.end() && it.key() == m_destination; ++it) {
        if (it->staging == m_staging) {
            r.running.erase(it);
            break;
        }
    }
    if (!r.running.contains(m_destination))
        r.destinationBytes.remove(m_destination);
}

QStringList foldersFor(const QString& destination) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    QStringList folders;
    for (const Running& running : r.running.values(key(destination)))
        folders << running.staging;
    return folders;
}

qint64 measure(const QString& destination) {
    const QString k = key(destination);
    Registry& r = registry();
    QList<Running> running;
    std::optional<qint64> destinationBytes;
    {
        std::lock_guard guard(r.lock);
        running = r.running.values(k);
        if (r.destinationBytes.contains(k))
            destinationBytes = r.destinationBytes.value(k);
    }
    if (running.isEmpty())
        return FileByteCounting::directoryBytes(destination);
    if (!destinationBytes) {
        QList<QByteArray> staged;
        for (const Running& one : running) {
            if (!one.entryInDestination.isEmpty())
                staged << one.entryInDestination;
        }
        const int fd =
            open(QFile::encodeName(destination).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        destinationBytes = fd < 0 ? 0 : sumFolder(fd, staged);
        std::lock_guard guard(r.lock);
        if (r.running.contains(k))
            r.destinationBytes.insert(k, *destinationBytes);
    }
    qint64 total = *destinationBytes;
    for (const Running& one : running)
        total += one.measure->measure();
    return total;
}

} // namespace ExtractionStaging
