/*
 * Runs the workspace model without a user interface and measures how responsive its thread stays.
 * Harnessed first redirects the settings folders, then builds the model on scripted prompts, an
 * in-memory credential store and a desktop that does nothing. Callers set the answers on the
 * prompts, start an operation and keep a MainThreadWatch alive while the event loop runs. The
 * watch's timers collect the figures that report() prints, and reportOutcome() turns the model's
 * last outcome into an exit code.
 */
#include "bench/harness/ModelHarness.h"

#include "platform/CredentialStore.h"
#include "platform/Desktop.h"

#include <QFile>

#include <ctime>

#include <utility>

namespace harness {

namespace {

// Secrets last as long as this object. Writing and removing report success even for a key already
// present or absent, while reading tells a missing key apart by its status.
class MemoryCredentials final : public platform::CredentialStore {
public:
    platform::CredentialReadResult read(const QString& key) override {
        using S = platform::CredentialReadResult::Status;
        return m_items.contains(key) ? platform::CredentialReadResult{S::found, m_items[key], {}}
                                     : platform::CredentialReadResult{S::notFound, {}, {}};
    }
    platform::CredentialWriteResult write(const QString& key, const QByteArray& secret) override {
        m_items.insert(key, secret);
        return {true, {}};
    }
    platform::CredentialWriteResult remove(const QString& key) override {
        m_items.remove(key);
        return {true, {}};
    }

private:
    QHash<QString, QByteArray> m_items;
};

class QuietDesktop final : public platform::Desktop {
public:
    void open(const QString&) override {}
    void openLink(const QUrl&) override {}
    void reveal(const QString&) override {}
    QString mountRoot() const override { return QStringLiteral("/media"); }
};

} // namespace

// Alerts are echoed to standard error, since nobody sees them otherwise. Three buttons give index
// 2.
int ScriptedPrompts::alert(const platform::AlertRequest& request) {
    ++alerts;
    QTextStream(stderr) << "alert: " << request.message << " | " << request.informative << '\n';
    return int(request.buttons.size()) - 1;
}

std::optional<QString> ScriptedPrompts::password(const platform::PasswordRequest&) {
    if (keepPasswordAnswer)
        return passwordAnswer;
    // Handing the answer out empties it, so a second prompt gets nullopt instead of the same
    // password again. A caller running two operations has to set it again in between.
    return std::exchange(passwordAnswer, std::nullopt);
}

std::optional<QString> ScriptedPrompts::savePanel(const platform::PanelRequest&) {
    return std::exchange(saveAs, std::nullopt);
}

// These variables apply to the whole process, so they must be set before the model is built.
// Harnessed ensures this by declaring its settings member ahead of the model.
PrivateSettings::PrivateSettings() {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path() + QStringLiteral("/data")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(folder.path() + QStringLiteral("/state")));
}

MainThreadWatch::MainThreadWatch(ArchiveWorkspaceModel& model) : m_model(&model) {
    m_probe.setInterval(5);
    QObject::connect(&m_probe, &QTimer::timeout, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        // A negative m_lastProbe means there is no earlier probe to compare with. Probes at 5 ms
        // and 47 ms give a stall of 42 ms; if the thread used 10 ms of processor time in between,
        // the busy figure is 10 ms.
        if (m_lastProbe >= 0) {
            m_maxStallNs = std::max(m_maxStallNs, now - m_lastProbe);
            m_maxBusyNs = std::max(m_maxBusyNs, cpu - m_lastProbeCpu);
        }
        m_lastProbe = now;
        m_lastProbeCpu = cpu;
    });
    m_attach.setInterval(50);
    QObject::connect(&m_attach, &QTimer::timeout, [this] { attachToPoll(); });
    // The clock starts before the timers, because their handlers read it.
    m_clock.start();
    m_probe.start();
    m_attach.start();
    attachToPoll();
}

void MainThreadWatch::attachToPoll() {
    if (!m_model)
        return;
    for (QTimer* timer : m_model->findChildren<QTimer*>()) {
        // The poll is recognised by its 400 ms interval alone, so changing that interval in the
        // model means changing it here. m_polls prevents a second connection to the same timer,
        // which would count its ticks twice.
        if (timer->interval() == 400 && timer->isActive() && !m_polls.contains(timer)) {
            m_polls << timer;
            QObject::connect(timer, &QTimer::timeout, [this] {
                const qint64 now = m_clock.nsecsElapsed();
                // The first tick only sets the starting point, so a run with fewer than two ticks
                // reports a gap of 0.
                if (m_lastTick >= 0)
                    m_maxGapNs = std::max(m_maxGapNs, now - m_lastTick);
                m_lastTick = now;
                ++m_ticks;
            });
        }
    }
}

void MainThreadWatch::report(QTextStream& out) const {
    out << "poll_ticks: " << m_ticks << '\n'
        << "poll_max_gap_ms: " << QString::number(double(m_maxGapNs) / 1e6, 'f', 1) << '\n'
        << "main_thread_max_stall_ms: " << QString::number(double(m_maxStallNs) / 1e6, 'f', 1)
        << '\n'
        << "main_thread_max_busy_ms: " << QString::number(double(m_maxBusyNs) / 1e6, 'f', 1)
        << '\n';
}

qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Widened before multiplying so the seconds are scaled in 64 bits: 1.5 s gives 1500000000.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

Harnessed::Harnessed() {
    ArchiveWorkspaceServices services;
    // The model gets the same prompts object that callers reach through Harnessed, which is how
    // answers set after construction take effect.
    services.prompts = prompts;
    services.credentials = std::make_shared<MemoryCredentials>();
    services.desktop = std::make_shared<QuietDesktop>();
    model = std::make_unique<ArchiveWorkspaceModel>(services);
}

int Harnessed::reportOutcome(QTextStream& err) const {
    err << "status: " << model->statusText() << '\n';
    const auto& outcome = model->lastOperationOutcome();
    using R = ArchiveWorkspaceModel::OperationOutcome::Result;
    const QString word = !outcome                          ? QStringLiteral("none")
                         : outcome->result == R::succeeded ? QStringLiteral("succeeded")
                         : outcome->result == R::cancelled ? QStringLiteral("cancelled")
                                                           : QStringLiteral("failed");
    err << "outcome: " << word << '\n';
    if (outcome && !outcome->errorText.isEmpty())
        err << "error: " << outcome->errorText << '\n';
    // A cancelled operation, or none at all, counts as failure just like an error.
    return outcome && outcome->result == R::succeeded ? 0 : 1;
}

} // namespace harness
