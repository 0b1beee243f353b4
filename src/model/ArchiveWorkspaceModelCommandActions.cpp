// The extraction and compression work that file-manager commands start, one archive after
// another, each read back through the operation's own outcome.
#include "model/ArchiveWorkspaceModel.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <utility>

namespace {

// Runs a file-manager command to its end and folds the results of its archives into one outcome,
// the one with the highest enumerator value, so the order of ContextOutcome decides what is
// reported. Operations leave their verdict in m_lastOperationOutcome, which is cleared before each
// one starts and read right after it is awaited. The model may be destroyed while a coroutine is
// suspended, so a QPointer is checked after each await before any member is touched.
ArchiveWorkspaceModel::ContextOutcome worse(ArchiveWorkspaceModel::ContextOutcome a,
                                            ArchiveWorkspaceModel::ContextOutcome b) {
    return int(a) > int(b) ? a : b;
}

// The first name on the Desktop, among "base", "base 2", "base 3"..., that nothing uses yet.
QString freshFolder(const QString& desktop, const QString& base) {
    const QDir dir(desktop);
    QString candidate = dir.filePath(base);
    // exists() follows links and is false for a dangling one, so the link test is needed to treat
    // that name as taken. With "photos" and "photos 2" present, the result is "photos 3".
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = dir.filePath(base + QLatin1Char(' ') + QString::number(n));
    return candidate;
}

} // namespace

ArchiveWorkspaceModel::ContextOutcome ArchiveWorkspaceModel::operationContextOutcome() {
    const std::optional<OperationOutcome>& outcome = m_lastOperationOutcome;
    // No verdict since the last reset means the operation ended before reaching one, for example
    // at a closed panel.
    if (!outcome)
        return ContextOutcome::nothingDone;
    switch (outcome->result) {
    case OperationOutcome::Result::succeeded:
        return ContextOutcome::succeeded;
    case OperationOutcome::Result::cancelled:
        return ContextOutcome::cancelled;
    case OperationOutcome::Result::failed:
        return ContextOutcome::failed;
    }
    // Reached only by a value outside the named ones, which must not pass for a success.
    return ContextOutcome::failed;
}

// The arguments are taken by value so that they live in the coroutine's frame across suspensions.
// The folder must hold a value for extractToDesktop, zipToDesktop and zipHere, which dereference
// it directly. An empty archive list yields nothingDone.
QCoro::Task<ArchiveWorkspaceModel::ContextOutcome>
ArchiveWorkspaceModel::runContextOperation(platform::FileManagerMenus::Action action,
                                           QStringList paths, QStringList archives,
                                           std::optional<QString> folder) {
    QPointer<ArchiveWorkspaceModel> alive(this);
    ContextOutcome total = ContextOutcome::nothingDone;
    const std::optional<EntryMap> everything;
    using Action = platform::FileManagerMenus::Action;
    switch (action) {
    case Action::open:
        // Opening is the caller's.
        break;
    case Action::extractToDefaultFolder:
        for (const QString& archive : archives) {
            setMode(Mode::extract);
            setSelectedArchive(archive);
            const std::optional<QString> destination = resolvedExtractionDestination();
            if (!destination) {
                // Having no destination skips this archive only; the next one is still tried.
                total = worse(total, ContextOutcome::cancelled);
                continue;
            }
            m_lastOperationOutcome.reset();
            const QString target = *destination;
            QCoro::Task<> extracting = extractArchive(archive, target, everything);
            co_await extracting;
            if (!alive)
                co_return ContextOutcome::nothingDone;
            total = worse(total, operationContextOutcome());
        }
        break;
    case Action::extractToDesktop:
        for (const QString& archive : archives) {
            // completeBaseName drops only the last suffix, so "notes.tar.gz" goes into a folder
            // named "notes.tar".
            const QString target = freshFolder(*folder, QFileInfo(archive).completeBaseName());
            // A folder that cannot be made is reported by the extraction itself.
            QDir().mkpath(target);
            m_lastOperationOutcome.reset();
            QCoro::Task<> extracting = extractArchive(archive, target, everything);
            co_await extracting;
            if (!alive)
                co_return ContextOutcome::nothingDone;
            total = worse(total, operationContextOutcome());
        }
        break;
    case Action::extractHere:
        for (const QString& archive : archives) {
            const QString parent = QFileInfo(archive).absolutePath();
            m_lastOperationOutcome.reset();
            // Checked for each archive, since they may lie in different folders. Where the parent
            // cannot be written, the panel takes over.
            if (QFileInfo(parent).isWritable()) {
                QCoro::Task<> extracting = extractIntoSubfolder(archive, parent);
                co_await extracting;
            } else {
                setMode(Mode::extract);
                setSelectedArchive(archive);
                QCoro::Task<> extracting = extractArchiveWithPanel();
                co_await extracting;
            }
            if (!alive)
                co_return ContextOutcome::nothingDone;
            total = worse(total, operationContextOutcome());
        }
        break;
    case Action::addToCompressList:
        // This clears the error message, so it has to come before the sources are added;
        // afterwards it could wipe the report of a refused path.
        beginCreateArchive();
        addCompressionSources(paths);
        total = ContextOutcome::presented;
        break;
    case Action::zipWithSavePanel: {
        // The paths join whatever the list already holds, and the archive is written from the
        // whole list.
        addCompressionSources(paths);
        m_lastOperationOutcome.reset();
        const std::optional<QString> noPassword;
        QCoro::Task<> creating = createArchiveWithPanel(CompressionFormat::zip, noPassword);
        co_await creating;
        if (!alive)
            co_return ContextOutcome::nothingDone;
        // Closing the save panel leaves the outcome reset, so the result is nothingDone and not
        // cancelled.
        total = operationContextOutcome();
        break;
    }
    case Action::zipToDesktop:
    // Both actions differ only in the folder the caller passes.
    case Action::zipHere: {
        m_lastOperationOutcome.reset();
        const QString directory = *folder;
        QCoro::Task<> compressing = compressSources(paths, directory);
        co_await compressing;
        if (!alive)
            co_return ContextOutcome::nothingDone;
        total = operationContextOutcome();
        break;
    }
    }
    co_return total;
}

QCoro::Task<> ArchiveWorkspaceModel::runSilentExternalExtraction(QString archive,
                                                                 QString destination) {
    QPointer<ArchiveWorkspaceModel> alive(this);
    beginContextRun();
    m_lastOperationOutcome.reset();
    const std::optional<EntryMap> everything;
    QCoro::Task<> extracting = extractArchive(archive, destination, everything);
    co_await extracting;
    // The run is closed only if the model still exists, since ending it and reading the outcome
    // both use its members.
    if (alive)
        endContextRun(operationContextOutcome());
}
