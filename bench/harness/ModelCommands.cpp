// brimvale-bench model-extract [--no-listing] [--select=PATH ...] [--select-first=N]
//                              [--shown=FOLDER] [--plan-only] ARCHIVE DEST
// brimvale-bench model-compress [--panel | --file-manager] FORMAT DEST SOURCE...
//
// The workspace model's own operations, headless, with the scripted answers of ModelHarness.h
// (the password from --password-stdin is also the compression password; a save panel is
// answered with DEST).
//
// Reported on standard error: the operation's time, the ticks of the model's 0.4 s progress
// poll with the longest gap between two of them, and the longest stall of the main thread seen
// by a 5 ms probe timer.
#include "bench/harness/Harness.h"
#include "bench/harness/ModelHarness.h"
#include "bench/harness/ModelUsage.h"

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

// Runs the task to its end while watching the main thread, and reports.
int finish(Harnessed& h, QCoro::Task<> task, const QString& label) {
    MainThreadWatch watch(*h.model);
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(std::move(task));
    const qint64 elapsed = timer.elapsed();
    QTextStream err(stderr);
    err << label << "_ms: " << elapsed << '\n';
    watch.report(err);
    return h.reportOutcome(err);
}

int modelExtract(const Invocation& invocation) {
    QStringList positional;
    QSet<QString> selection;
    QString shown;
    bool listing = true;
    bool planOnly = false;
    qsizetype selectFirst = 0;
    for (const QString& a : invocation.arguments) {
        if (a == QLatin1String("--no-listing"))
            listing = false;
        else if (a == QLatin1String("--plan-only"))
            planOnly = true;
        else if (a.startsWith(QLatin1String("--select-first=")))
            selectFirst = a.mid(15).toLongLong();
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
    if (listing || !selection.isEmpty() || selectFirst > 0) {
        // The listing gives the byte plan, and the selection its folders' members.
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(h.model->openArchive(archive));
        QTextStream(stderr) << "listing_ms: " << timer.elapsed()
                            << "\nentries: " << h.model->entries().size() << '\n';
        h.prompts->passwordAnswer = invocation.password;
    }
    for (qsizetype i = 0; i < std::min(selectFirst, h.model->entries().size()); ++i)
        selection.insert(h.model->entries().at(i).path);
    std::optional<ArchiveWorkspaceModel::EntryMap> only;
    if (!selection.isEmpty()) {
        h.model->setBrowserSelection(selection);
        QElapsedTimer timer;
        timer.start();
        only = h.model->expandedSelectedEntryMap(shown);
        QTextStream(stderr) << "selected: " << selection.size()
                            << "\nexpand_ms: " << timer.elapsed() << "\nmembers: " << only->size()
                            << '\n';
    }
    QTextStream(stderr) << "planned_bytes: " << h.model->plannedExtractionBytes(archive, only)
                        << '\n';
    if (planOnly)
        return 0;
    QDir().mkpath(destination);
    QCoro::Task<> task = h.model->extractArchive(archive, destination, only);
    return finish(h, std::move(task), QStringLiteral("model_extract"));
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
        const int code = finish(h, std::move(task), QStringLiteral("model_compress"));
        if (const auto& outcome = h.model->lastOperationOutcome())
            QTextStream(stderr) << "archive: " << outcome->archivePath << '\n';
        return code;
    }
    h.model->addCompressionSources(sources);
    if (road == Road::panel) {
        h.prompts->saveAs = destination;
        QCoro::Task<> task = h.model->createArchiveWithPanel(chosen, password);
        return finish(h, std::move(task), QStringLiteral("model_compress"));
    }
    QCoro::Task<> task = h.model->createArchive(destination, chosen, password);
    return finish(h, std::move(task), QStringLiteral("model_compress"));
}

const Registration modelExtractRegistration{
    {QStringLiteral("model-extract"), QLatin1String(modelUsage::extract), modelExtract, {}}};
const Registration modelCompressRegistration{
    {QStringLiteral("model-compress"), QLatin1String(modelUsage::compress), modelCompress, {}}};

} // namespace

} // namespace harness
