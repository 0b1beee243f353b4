// brimvale-bench model-extract [--no-listing] [--select=PATH ...] [--shown=FOLDER] ARCHIVE DEST
// brimvale-bench model-compress [--panel | --file-manager] FORMAT DEST SOURCE...
//
// The workspace model's own operations, headless, with scripted answers: a password from
// --password-stdin answers the first password prompt (and is the compression password), every
// alert is answered with its last button (Close, OK, Cancel), a save panel with DEST. The model
// keeps its preferences and history in a private folder of the run, and its saved passwords in
// memory, so a bench run never touches the user's own.
//
// Reported on standard error: the operation's time, the ticks of the model's 0.4 s progress
// poll with the longest gap between two of them, and the longest stall of the main thread seen
// by a 5 ms probe timer.
#include "bench/harness/Harness.h"

#include "model/ArchiveWorkspaceModel.h"
#include "platform/CredentialStore.h"
#include "platform/Desktop.h"
#include "platform/Prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>

namespace harness {

namespace {

class ScriptedPrompts final : public platform::Prompts {
public:
    std::optional<QString> passwordAnswer;
    std::optional<QString> saveAs;
    int alerts = 0;

    int alert(const platform::AlertRequest& request) override {
        ++alerts;
        QTextStream(stderr) << "alert: " << request.message << " | " << request.informative << '\n';
        return int(request.buttons.size()) - 1;
    }
    std::optional<QString> password(const platform::PasswordRequest&) override {
        return std::exchange(passwordAnswer, std::nullopt);
    }
    QStringList openPanel(const platform::PanelRequest&) override { return {}; }
    std::optional<QString> savePanel(const platform::PanelRequest&) override {
        return std::exchange(saveAs, std::nullopt);
    }
};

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

// Preferences and history of this run only.
struct PrivateSettings {
    QTemporaryDir folder;
    PrivateSettings() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path() + QStringLiteral("/data")));
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder.path() + QStringLiteral("/state")));
    }
};

// Watches the main thread while an operation runs: the model's poll ticks and a fast probe.
class MainThreadWatch {
public:
    explicit MainThreadWatch(ArchiveWorkspaceModel& model) : m_model(&model) {
        m_probe.setInterval(5);
        QObject::connect(&m_probe, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_lastProbe >= 0)
                m_maxStallNs = std::max(m_maxStallNs, now - m_lastProbe);
            m_lastProbe = now;
        });
        m_clock.start();
        m_probe.start();
    }

    // The poll timer exists once the operation has begun its progress record.
    void attachToPoll() {
        for (QTimer* timer : m_model->findChildren<QTimer*>()) {
            if (timer->interval() == 400 && timer->isActive() && !m_polls.contains(timer)) {
                m_polls << timer;
                QObject::connect(timer, &QTimer::timeout, [this] {
                    const qint64 now = m_clock.nsecsElapsed();
                    if (m_lastTick >= 0)
                        m_maxGapNs = std::max(m_maxGapNs, now - m_lastTick);
                    m_lastTick = now;
                    ++m_ticks;
                });
            }
        }
    }

    void report(QTextStream& out) const {
        out << "poll_ticks: " << m_ticks << '\n'
            << "poll_max_gap_ms: " << QString::number(double(m_maxGapNs) / 1e6, 'f', 1) << '\n'
            << "main_thread_max_stall_ms: " << QString::number(double(m_maxStallNs) / 1e6, 'f', 1)
            << '\n';
    }

private:
    QPointer<ArchiveWorkspaceModel> m_model;
    QTimer m_probe;
    QElapsedTimer m_clock;
    QList<QPointer<QTimer>> m_polls;
    qint64 m_lastProbe = -1, m_maxStallNs = 0;
    qint64 m_lastTick = -1, m_maxGapNs = 0;
    int m_ticks = 0;
};

struct Harnessed {
    PrivateSettings settings;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    std::unique_ptr<ArchiveWorkspaceModel> model;

    Harnessed() {
        ArchiveWorkspaceServices services;
        services.prompts = prompts;
        services.credentials = std::make_shared<MemoryCredentials>();
        services.desktop = std::make_shared<QuietDesktop>();
        model = std::make_unique<ArchiveWorkspaceModel>(services);
    }

    // Runs the task to its end while watching the main thread, and reports.
    int finish(QCoro::Task<> task, const QString& label) {
        MainThreadWatch watch(*model);
        watch.attachToPoll();
        QElapsedTimer timer;
        timer.start();
        QTimer attach;
        attach.setInterval(50);
        QObject::connect(&attach, &QTimer::timeout, [&] { watch.attachToPoll(); });
        attach.start();
        QCoro::waitFor(std::move(task));
        const qint64 elapsed = timer.elapsed();
        QTextStream err(stderr);
        err << label << "_ms: " << elapsed << '\n';
        watch.report(err);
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
        return outcome && outcome->result == R::succeeded ? 0 : 1;
    }
};

int modelExtract(const Invocation& invocation) {
    QStringList positional;
    QSet<QString> selection;
    QString shown;
    bool listing = true;
    for (const QString& a : invocation.arguments) {
        if (a == QLatin1String("--no-listing"))
            listing = false;
        else if (a.startsWith(QLatin1String("--select=")))
            selection.insert(a.mid(9));
        else if (a.startsWith(QLatin1String("--shown=")))
            shown = a.mid(8);
        else
            positional << a;
    }
    if (positional.size() != 2)
        return usageError(QStringLiteral("model-extract needs an archive and a destination"));
    const QString archive = QFileInfo(positional[0]).absoluteFilePath();
    const QString destination = QFileInfo(positional[1]).absoluteFilePath();

    Harnessed h;
    h.prompts->passwordAnswer = invocation.password;
    if (listing || !selection.isEmpty()) {
        // The listing gives the byte plan, and the selection its folders' members.
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(h.model->openArchive(archive));
        QTextStream(stderr) << "listing_ms: " << timer.elapsed()
                            << "\nentries: " << h.model->entries().size() << '\n';
        h.prompts->passwordAnswer = invocation.password;
    }
    std::optional<ArchiveWorkspaceModel::EntryMap> only;
    if (!selection.isEmpty()) {
        h.model->setBrowserSelection(selection);
        only = h.model->expandedSelectedEntryMap(shown);
    }
    QTextStream(stderr) << "planned_bytes: " << h.model->plannedExtractionBytes(archive, only)
                        << '\n';
    QDir().mkpath(destination);
    QCoro::Task<> task = h.model->extractArchive(archive, destination, only);
    return h.finish(std::move(task), QStringLiteral("model_extract"));
}

int modelCompress(const Invocation& invocation) {
    QStringList positional;
    enum class Road { direct, panel, fileManager } road = Road::direct;
    for (const QString& a : invocation.arguments) {
        if (a == QLatin1String("--panel"))
            road = Road::panel;
        else if (a == QLatin1String("--file-manager"))
            road = Road::fileManager;
        else
            positional << a;
    }
    if (positional.size() < 3)
        return usageError(
            QStringLiteral("model-compress needs a format, a destination and sources"));
    const std::optional<CompressionFormat> format = CompressionFormats::fromRawValue(positional[0]);
    if (!format)
        return usageError(QStringLiteral("unknown format (ZIP TAR XZ 7Z RAR): ") + positional[0]);
    const QString destination = QFileInfo(positional[1]).absoluteFilePath();
    QStringList sources;
    for (const QString& source : positional.mid(2))
        sources << QFileInfo(source).absoluteFilePath();

    Harnessed h;
    const std::optional<QString> password = invocation.password;
    const CompressionFormat chosen = *format;
    if (road == Road::fileManager) {
        // DEST is the folder; the archive takes the first free name there.
        QCoro::Task<> task = h.model->compressSources(sources, destination);
        const int code = h.finish(std::move(task), QStringLiteral("model_compress"));
        if (const auto& outcome = h.model->lastOperationOutcome())
            QTextStream(stderr) << "archive: " << outcome->archivePath << '\n';
        return code;
    }
    h.model->addCompressionSources(sources);
    if (road == Road::panel) {
        h.prompts->saveAs = destination;
        QCoro::Task<> task = h.model->createArchiveWithPanel(chosen, password);
        return h.finish(std::move(task), QStringLiteral("model_compress"));
    }
    QCoro::Task<> task = h.model->createArchive(destination, chosen, password);
    return h.finish(std::move(task), QStringLiteral("model_compress"));
}

const Registration modelExtractRegistration{
    {QStringLiteral("model-extract"),
     QStringLiteral(
         "model-extract [--no-listing] [--select=PATH ...] [--shown=FOLDER] ARCHIVE DEST"),
     modelExtract,
     {}}};
const Registration modelCompressRegistration{
    {QStringLiteral("model-compress"),
     QStringLiteral("model-compress [--panel | --file-manager] FORMAT DEST SOURCE...  "
                    "(file-manager: DEST is a folder)"),
     modelCompress,
     {}}};

} // namespace

} // namespace harness
