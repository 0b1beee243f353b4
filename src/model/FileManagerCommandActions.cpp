// The extraction and compression work that file-manager commands start, one archive after
// another, each read back through the operation's own outcome.
#include "model/ArchiveWorkspaceModel.h"
#include "model/FileManagerCommands.h"

#include <QFileInfo>
#include <QPointer>

#include <utility>

// Runs the archive work of a file-manager command on the model and reduces it to one outcome.
// runContextOperation gets a task for each archive from startCommandExtraction, awaits it, then
// reads the result here and folds it into a total; compressions run as a single task. The tasks
// return no verdict themselves: it sits in one slot of the model, so it must be cleared before an
// operation starts and read before the next one begins, or an older result would be counted.
FileManagerCommands::ContextOutcome FileManagerCommands::operationContextOutcome() {
    const std::optional<ArchiveWorkspaceModel::OperationOutcome>& outcome =
        m_model.lastOperationOutcome();
    if (!outcome)
        return ContextOutcome::nothingDone;
    switch (outcome->result) {
    case ArchiveWorkspaceModel::OperationOutcome::Result::succeeded:
        return ContextOutcome::succeeded;
    case ArchiveWorkspaceModel::OperationOutcome::Result::cancelled:
        return ContextOutcome::cancelled;
    case ArchiveWorkspaceModel::OperationOutcome::Result::failed:
        return ContextOutcome::failed;
    }
    return ContextOutcome::failed;
}

std::optional<QCoro::Task<>>
FileManagerCommands::startCommandExtraction(platform::FileManagerMenus::Action action,
                                            const QString& archive,
                                            const std::optional<QString>& folder) {
    const std::optional<ArchiveWorkspaceModel::EntryMap> everything;
    using Action = platform::FileManagerMenus::Action;
    switch (action) {
    case Action::extractToDefaultFolder: {
        // The destination is asked for without naming an archive, so the selection has to come
        // first.
        m_model.selectArchiveForExtraction(archive);
        const std::optional<QString> destination = m_model.resolvedExtractionDestination();
        if (!destination)
            return std::nullopt;
        m_model.clearLastOperationOutcome();
        return m_model.extractArchive(archive, *destination, everything);
    }
    case Action::extractToDesktop:
        // A new folder on the Desktop, numbered as one beside the archive is; the extraction
        // makes it (and reports one that cannot be made).
        m_model.clearLastOperationOutcome();
        // `folder` must hold a value for this action; the other two extractions do not read it.
        return m_model.extractIntoSubfolder(archive, *folder);
    case Action::extractHere: {
        const QString parent = QFileInfo(archive).absolutePath();
        m_model.clearLastOperationOutcome();
        // With /data/a.zip the parent is /data: if it is writable the archive is unpacked into a
        // subfolder there, otherwise the panel takes over, working on the archive selected just
        // before.
        if (QFileInfo(parent).isWritable())
            return m_model.extractIntoSubfolder(archive, parent);
        m_model.selectArchiveForExtraction(archive);
        return m_model.extractArchiveWithPanel();
    }
    default:
        return std::nullopt;
    }
}

QCoro::Task<FileManagerCommands::ContextOutcome>
FileManagerCommands::runContextOperation(platform::FileManagerMenus::Action action,
                                         QStringList paths, QStringList archives,
                                         std::optional<QString> folder) {
    // The object can be destroyed while a task is awaited. This pointer lives in the coroutine
    // frame and turns null then, so it is tested after each co_await before any member is touched.
    QPointer<FileManagerCommands> alive(this);
    // The lowest rank, so the first real result replaces it. Archives ending succeeded, cancelled,
    // succeeded give 2, 3, 3: the total stays cancelled.
    ContextOutcome total = ContextOutcome::nothingDone;
    using Action = platform::FileManagerMenus::Action;
    switch (action) {
    case Action::open:
        // Opening is the caller's.
        break;
    case Action::extractToDefaultFolder:
    case Action::extractToDesktop:
    case Action::extractHere:
        for (const QString& archive : archives) {
            std::optional<QCoro::Task<>> extracting =
                startCommandExtraction(action, archive, folder);
            // No task means no destination was given. That counts as a cancel for this archive
            // alone, and the remaining ones still get their turn.
            if (!extracting) {
                total = worse(total, ContextOutcome::cancelled);
                continue;
            }
            co_await *extracting;
            if (!alive)
                co_return ContextOutcome::nothingDone;
            total = worse(total, operationContextOutcome());
        }
        break;
    case Action::addToCompressList:
        // Nothing is awaited and no verdict is read, because the work is only laid out in the
        // window.
        m_model.beginCreateArchive();
        m_model.addCompressionSources(paths);
        total = ContextOutcome::presented;
        break;
    case Action::zipWithSavePanel: {
        // createArchiveWithPanel takes no paths, so the sources must already be in the model.
        m_model.addCompressionSources(paths);
        m_model.clearLastOperationOutcome();
        const std::optional<QString> noPassword;
        QCoro::Task<> creating = m_model.createArchiveWithPanel(CompressionFormat::zip, noPassword);
        co_await creating;
        if (!alive)
            co_return ContextOutcome::nothingDone;
        total = operationContextOutcome();
        break;
    }
    case Action::zipToDesktop:
    case Action::zipHere: {
        m_model.clearLastOperationOutcome();
        // `folder` must hold a value for both actions. All paths go into one call, so there is a
        // single verdict.
        const QString directory = *folder;
        QCoro::Task<> compressing = m_model.compressSources(paths, directory);
        co_await compressing;
        if (!alive)
            co_return ContextOutcome::nothingDone;
        total = operationContextOutcome();
        break;
    }
    }
    co_return total;
}

QCoro::Task<> FileManagerCommands::runSilentExternalExtraction(QString archive,
                                                               QString destination) {
    QPointer<FileManagerCommands> alive(this);
    // Opens the run that endContextRun closes with the verdict; if the object is gone after the
    // wait, its run state went with it and nothing is closed.
    beginContextRun();
    m_model.clearLastOperationOutcome();
    const std::optional<ArchiveWorkspaceModel::EntryMap> everything;
    QCoro::Task<> extracting = m_model.extractArchive(archive, destination, everything);
    co_await extracting;
    if (alive)
        endContextRun(operationContextOutcome());
}
