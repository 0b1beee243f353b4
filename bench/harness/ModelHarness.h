#pragma once

#include "model/ArchiveWorkspaceModel.h"
#include "platform/Prompts.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <optional>

// The workspace model headless, with scripted answers, for the benchmark programs: a password
// from --password-stdin answers the first password prompt, every alert is answered with its last
// button (Close, OK, Cancel), a save panel with the path set beforehand. Preferences and history
// live in a private folder of the run and saved passwords in memory, so a run never touches the
// user's own.
namespace harness {

class ScriptedPrompts final : public platform::Prompts {
public:
    std::optional<QString> passwordAnswer;
    // Answers every prompt with passwordAnswer, not only the first.
    bool keepPasswordAnswer = false;
    std::optional<QString> saveAs;
    int alerts = 0;

    int alert(const platform::AlertRequest& request) override;
    std::optional<QString> password(const platform::PasswordRequest&) override;
    QStringList openPanel(const platform::PanelRequest&) override { return {}; }
    std::optional<QString> savePanel(const platform::PanelRequest&) override;
};

// Preferences and history of this run only.
struct PrivateSettings {
    QTemporaryDir folder;
    PrivateSettings();
};

// Processor time of the calling thread: unlike wall time, it does not count what other
// processes on a busy machine take.
qint64 threadCpuNs();

// Watches the main thread while an operation runs: the ticks of the model's 0.4 s progress poll
// and a 5 ms probe timer. The longest gap between two probes is the longest stall; the most
// processor time the thread spent between two probes is the longest stretch of its own work,
// which a busy machine does not lengthen.
class MainThreadWatch {
public:
    explicit MainThreadWatch(ArchiveWorkspaceModel& model);

    // The poll timer exists once the operation has begun its progress record; this is called
    // again every 50 ms until then.
    void attachToPoll();
    qint64 maxStallNs() const { return m_maxStallNs; }
    void report(QTextStream& out) const;

private:
    QPointer<ArchiveWorkspaceModel> m_model;
    QTimer m_probe;
    QTimer m_attach;
    QElapsedTimer m_clock;
    QList<QPointer<QTimer>> m_polls;
    qint64 m_lastProbe = -1, m_maxStallNs = 0;
    qint64 m_lastProbeCpu = 0, m_maxBusyNs = 0;
    qint64 m_lastTick = -1, m_maxGapNs = 0;
    int m_ticks = 0;
};

struct Harnessed {
    PrivateSettings settings;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    std::unique_ptr<ArchiveWorkspaceModel> model;

    Harnessed();
    // Prints the outcome of the model's last operation; 0 when it succeeded.
    int reportOutcome(QTextStream& err) const;
};

} // namespace harness
