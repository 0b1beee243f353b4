// Extracting an archive, or part of it, into a folder: the busy state, the progress record, the
// password prompts, the mounted-volume copy for disk images, and the alerts at the end.
#include "model/ArchiveWorkspaceModel.h"

#include "engines/ExtractionDestination.h"
#include "engines/ExtractionMerge.h"
#include "engines/ExtractionNaming.h"
#include "engines/ExtractionStaging.h"
#include "engines/SandboxFolderAccess.h"
#include "engines/WorkFolder.h"
#include "model/ArchiveBrowserRow.h"
#include "platform/Desktop.h"
#include "platform/Prompts.h"
#include "text/L10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <filesystem>
#include <limits>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// As a text for the maps' keys: a path with nothing to trim, as nearly every one is, is not
// copied.
QString trimmedSlashes(const QString& path) {
    const QStringView trimmed = ArchiveBrowserRow::trimmedSlashes(path);
    return trimmed.size() == path.size() ? path : trimmed.toString();
}

fs::path nativePath(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

QString joined(const QString& folder, const QString& relative) {
    return folder + QLatin1Char('/') + relative;
}

QString cleanedDestination(const QString& destination) {
    return QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
}

// The item at `relative` under `root`, reached through real folders only, so a link inside a
// volume never leads the copy somewhere else; none when it is missing.
std::optional<QString> containedItem(const QString& root, const QString& relative) {
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = root;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        current = joined(current, parts[i]);
        const bool last = i == parts.size() - 1;
        if (last ? !ExtractionMerge::itemExists(current) : !ExtractionMerge::isRealFolder(current))
            return std::nullopt;
    }
    return parts.isEmpty() ? std::nullopt : std::optional<QString>(current);
}

// The map without the members that a selected folder above them already brings to the same
// place: the engine moves a placed folder whole, and would then miss those members and report
// them as not extracted.
std::optional<ArchiveWorkspaceModel::EntryMap>
withoutCarriedMembers(const std::optional<ArchiveWorkspaceModel::EntryMap>& map) {
    if (!map || map->size() < 2)
        return map;
    ArchiveWorkspaceModel::EntryMap reduced;
    for (auto it = map->cbegin(); it != map->cend(); ++it) {
        const QString key = trimmedSlashes(it.key());
        const QString value = trimmedSlashes(it.value());
        bool carried = false;
        for (qsizetype slash = key.indexOf(QLatin1Char('/')); slash >= 0 && !carried;
             slash = key.indexOf(QLatin1Char('/'), slash + 1)) {
            const QString ancestor = key.left(slash);
            const auto above = map->constFind(ancestor);
            carried = above != map->cend() && trimmedSlashes(*above) + key.mid(slash) == value;
        }
        if (!carried)
            reduced.insert(it.key(), it.value());
    }
    return reduced;
}

// Copies what a mounted disk image shows, away from the main thread.
QFuture<Outcome<Done>>
copyingMountedImage(const QString& root, const QString& target,
                    const std::optional<ArchiveWorkspaceModel::EntryMap>& onlyEntries) {
    return runInBackground([root, target, onlyEntries] {
        ArchiveWorkspaceModel::copyMountedImageContents(root, target, onlyEntries);
    });
}

// The selection as member path -> destination-relative path, in one pass over the listing: a
// member comes along when one of its folders is selected. Paths are compared by their
// components, as the browser shows them, so "a//b/c" lies in the selected folder "a/b".
ArchiveWorkspaceModel::EntryMap expandSelection(const QList<ArchiveEntry>& entries,
                                                const QSet<QString>& selection,
                                                const QString& relativeTo) {
    ArchiveWorkspaceModel::EntryMap map;
    if (selection.isEmpty())
        return map;
    const QString base = ArchiveBrowserRow::canonicalPath(relativeTo);
    const QString basePrefix = base + QLatin1Char('/');
    auto relative = [&](const QString& canonical) {
        return !base.isEmpty() && canonical.startsWith(basePrefix)
                   ? canonical.mid(basePrefix.size())
                   : canonical;
    };
    QSet<QString> folders;
    qsizetype deepest = 0;
    for (const QString& selected : selection) {
        const QString key = trimmedSlashes(selected);
        const QString canonical = ArchiveBrowserRow::canonicalPath(key);
        // The parent line, the root and anything that climbs out of it name nothing.
        if (canonical.isEmpty())
            continue;
        map.insert(key, relative(canonical));
        folders.insert(canonical);
        deepest = std::max(deepest, canonical.count(QLatin1Char('/')));
    }
    if (folders.isEmpty())
        return map;
    for (const ArchiveEntry& entry : entries) {
        const QString path = trimmedSlashes(entry.path);
        const QString canonical = ArchiveBrowserRow::canonicalPath(path);
        qsizetype depth = 0;
        for (qsizetype slash = canonical.indexOf(QLatin1Char('/')); slash >= 0 && depth <= deepest;
             slash = canonical.indexOf(QLatin1Char('/'), slash + 1), ++depth) {
            if (folders.contains(canonical.left(slash))) {
                map.insert(path, relative(canonical));
                break;
            }
        }
    }
    return map;
}

qint64 plannedBytes(const QList<ArchiveEntry>& entries,
                    const std::optional<ArchiveWorkspaceModel::EntryMap>& onlyEntries) {
    const bool selective = onlyEntries && !onlyEntries->isEmpty();
    qint64 total = 0;
    for (const ArchiveEntry& entry : entries) {
        if (entry.isDirectory || entry.byteCount <= 0)
            continue;
        if (selective && !onlyEntries->contains(trimmedSlashes(entry.path)))
            continue;
        // Sizes from a hostile listing can add up past the range: the plan then stays at the top.
        if (__builtin_add_overflow(total, entry.byteCount, &total))
            return std::numeric_limits<qint64>::max();
    }
    return total;
}

// What an extraction works out before the tool starts: the bytes to expect and the members to
// name, and the destination, opened. The first two walk the whole listing or selection and the
// last touches the disk, so they run off the main thread.
struct ExtractionPlan {
    qint64 bytes = 0;
    std::optional<ArchiveWorkspaceModel::EntryMap> members;
    // Held from the start of the job to its end; the folders made for it go again unless kept.
    std::shared_ptr<ExtractionDestination> destination;
};

} // namespace

// ---- entry points

void ArchiveWorkspaceModel::selectArchiveForExtraction(const QString& archive) {
    setMode(Mode::extract);
    setSelectedArchive(archive);
}

QCoro::Task<> ArchiveWorkspaceModel::extractArchiveWithPanel() {
    if (!m_selectedArchive)
        co_return;
    const std::optional<QString> destination = resolvedExtractionDestination();
    if (!destination)
        co_return;
    const QString archive = *m_selectedArchive;
    const QString folder = *destination;
    const std::optional<EntryMap> whole;
    QCoro::Task<> extraction = extractArchive(archive, folder, whole);
    co_await extraction;
}

QCoro::Task<> ArchiveWorkspaceModel::extractSelectedWithPanel(QString currentDirectory) {
    if (!m_selectedArchive)
        co_return;
    QPointer<ArchiveWorkspaceModel> alive(this);
    const QString archive = *m_selectedArchive;
    // A large selection expands to many members; the window stays responsive meanwhile.
    const QList<ArchiveEntry> entries = m_entries;
    const QSet<QString> selection = m_browserSelection;
    const auto expand = [entries, selection, currentDirectory] {
        return expandSelection(entries, selection, currentDirectory);
    };
    QFuture<Outcome<EntryMap>> expanding = runInBackground(expand);
    const Outcome<EntryMap> expanded = co_await expanding;
    // Another archive opened meanwhile took the selection with it.
    if (!alive || m_selectedArchive != archive || !expanded.succeeded())
        co_return;
    const EntryMap& map = *expanded.value;
    if (map.isEmpty()) {
        setErrorMessage(std::nullopt);
        setInfoAlertMessage(L10n::s(QStringLiteral("error.extractSelectionRequired")));
        co_return;
    }
    const std::optional<QString> destination = resolvedExtractionDestination();
    if (!destination)
        co_return;
    const QString folder = *destination;
    const std::optional<EntryMap> only = map;
    QCoro::Task<> extraction = extractArchive(archive, folder, only);
    co_await extraction;
}

QCoro::Task<> ArchiveWorkspaceModel::extractIntoSubfolder(QString archive, QString folder) {
    const QFileInfo info(archive);
    QString base = info.completeBaseName();
    // ".hidden" has no base name; the folder must never be the parent folder itself.
    if (base.isEmpty())
        base = info.fileName();
    // The numbering happens where the folder is made: a name is taken when making it fails, so
    // nothing put at a free name after a look (a link, a folder of someone's) is ever used.
    const std::optional<EntryMap> whole;
    QCoro::Task<> extraction = runExtraction(archive, cleanedDestination(folder), base, whole);
    co_await extraction;
}

ArchiveWorkspaceModel::EntryMap
ArchiveWorkspaceModel::expandedSelectedEntryMap(const QString& relativeTo) const {
    return expandSelection(m_entries, m_browserSelection, relativeTo);
}

QList<ArchiveEntry> ArchiveWorkspaceModel::listingFor(const QString& archive) const {
    if (!m_entriesArchive || archiveKey(*m_entriesArchive) != archiveKey(archive))
        return {};
    return m_entries;
}

qint64
ArchiveWorkspaceModel::plannedExtractionBytes(const QString& archive,
                                              const std::optional<EntryMap>& onlyEntries) const {
    return plannedBytes(listingFor(archive), onlyEntries);
}

// ---- the operation

QCoro::Task<> ArchiveWorkspaceModel::extractArchive(QString archive, QString destination,
                                                    std::optional<EntryMap> onlyEntries) {
    QCoro::Task<> extraction =
        runExtraction(archive, cleanedDestination(destination), QString(), onlyEntries);
    co_await extraction;
}

QCoro::Task<> ArchiveWorkspaceModel::runExtraction(QString archive, QString folder,
                                                   QString newFolder,
                                                   std::optional<EntryMap> onlyEntries) {
    QPointer<ArchiveWorkspaceModel> alive(this);
    // The place asked for, until the destination is open and it is known which name it took.
    QString shown = newFolder.isEmpty() ? folder : joined(folder, newFolder);
    setErrorMessage(std::nullopt);
    const quint64 ticket = beginBusy();
    m_lastOperationOutcome.reset();
    setStatusText(L10n::format("status.extracting", QFileInfo(shown).fileName()));
    beginWorkProgress(WorkProgressState::Kind::extracting,
                      L10n::format("progress.subject.extractTo", shown), std::nullopt,
                      std::nullopt);
    const QList<ArchiveEntry> listing = listingFor(archive);
    // The destination is opened (its missing folders made) once, here at the start: every
    // later step, a second run after a password was asked for among them, goes to this very
    // folder, whatever another user renames or puts at its name meanwhile.
    const auto plan = [listing, onlyEntries, folder, newFolder] {
        return ExtractionPlan{
            plannedBytes(listing, onlyEntries), withoutCarriedMembers(onlyEntries),
            std::make_shared<ExtractionDestination>(
                newFolder.isEmpty() ? ExtractionDestination::open(folder)
                                    : ExtractionDestination::makeNew(folder, newFolder))};
    };
    QFuture<Outcome<ExtractionPlan>> planning = runInBackground(plan);
    const Outcome<ExtractionPlan> planned = co_await planning;
    if (!alive)
        co_return;
    if (!planned.succeeded()) {
        completeExtractionFailure(archive, shown, planned.error, ticket);
        endBusy(ticket);
        co_return;
    }
    const ExtractionPlan& extraction = *planned.value;
    const std::shared_ptr<ExtractionDestination> held = extraction.destination;
    // Settled on this thread on every way out, whatever copies of the holder the background
    // work still keeps.
    const auto settle = qScopeGuard([held] { held->finish(); });
    // Tools and measures reach the folder through its descriptor.
    const QString target = held->path();
    if (!newFolder.isEmpty()) {
        shown = joined(folder, QFileInfo(held->shownPath()).fileName());
        setStatusText(L10n::format("status.extracting", QFileInfo(shown).fileName()));
        if (m_workProgress) {
            WorkProgressState progress = *m_workProgress;
            progress.subject = L10n::format("progress.subject.extractTo", shown);
            setWorkProgress(progress);
        }
    }
    startExtractionProgressMonitor(target, extraction.bytes);

    const QString key = archiveKey(archive);
    std::exception_ptr failure;
    if (m_mountedImageRoots.contains(key)) {
        const QString root = m_mountedImageRoots.value(key);
        QFuture<Outcome<Done>> copying = copyingMountedImage(root, target, onlyEntries);
        const Outcome<Done> copied = co_await copying;
        if (!alive)
            co_return;
        if (copied.succeeded()) {
            held->keep();
            completeExtractionSuccess(archive, shown, ticket);
            endBusy(ticket);
            co_return;
        }
        failure = copied.error;
    } else {
        const std::shared_ptr<ArchiveEngineProtocol> engine = m_engine;
        const QString purpose = L10n::s(QStringLiteral("purpose.extract"));
        const std::optional<EntryMap> members = extraction.members;
        // The file the listing shown read, or the one the first attempt opens: every attempt
        // reads that file.
        const std::shared_ptr<ReadArchive> reading = readArchive(archive);
        const std::function<Done(const std::optional<QString>&)> extracting =
            [engine, reading, target, members](const std::optional<QString>& password) {
                engine->extract(reading->opened(), target, password, members);
                return Done{};
            };
        QCoro::Task<Outcome<Done>> running =
            runWithPasswordIfNeeded<Done>(archive, purpose, extracting);
        const Outcome<Done> ran = co_await running;
        if (!alive)
            co_return;
        if (ran.cancelled()) {
            held->finish(); // nothing was extracted: what was made for it goes
            setStatusText(L10n::s(QStringLiteral("status.cancelled")));
            // A cancelled prompt is no success: a silent command must not announce it as one.
            setOperationOutcome({OperationOutcome::Operation::extraction,
                                 OperationOutcome::Result::cancelled,
                                 archive,
                                 shown,
                                 {}});
            endBusy(ticket);
            co_return;
        }
        if (ran.succeeded()) {
            held->keep();
            savePasswordIfNeeded(std::nullopt, archive, SavedPasswordEntry::Purpose::extraction);
            completeExtractionSuccess(archive, shown, ticket);
            endBusy(ticket);
            co_return;
        }
        failure = ran.error;
    }

    // A disk image the engine could not read, or whose remembered volume is gone, can still be
    // copied from a volume the user mounts and picks.
    if (isDiskImage(archive)) {
        const std::optional<QString> volume = requestMountedImageVolume(archive, describe(failure));
        if (!alive)
            co_return;
        if (volume) {
            m_mountedImageRoots.insert(key, *volume);
            const QString root = *volume;
            QFuture<Outcome<Done>> copying = copyingMountedImage(root, target, onlyEntries);
            const Outcome<Done> copied = co_await copying;
            if (!alive)
                co_return;
            if (copied.succeeded()) {
                held->keep();
                completeExtractionSuccess(archive, shown, ticket);
            } else {
                held->finish();
                completeExtractionFailure(archive, shown, copied.error, ticket);
            }
            endBusy(ticket);
            co_return;
        }
    }
    // The folders made for nothing are gone before the failure is told.
    held->finish();
    completeExtractionFailure(archive, shown, failure, ticket);
    endBusy(ticket);
}

void ArchiveWorkspaceModel::completeExtractionSuccess(const QString& archive,
                                                      const QString& destination, quint64 ticket) {
    m_historyStore->add(HistoryStore::Action::extraction, archive);
    setStatusText(L10n::format("status.extractDone", destination));
    // Recorded only here, after a success: the completion notice of a silent command names it.
    m_fileManagerCommands->recordSilentExtractionDestination(destination);
    setOperationOutcome({OperationOutcome::Operation::extraction,
                         OperationOutcome::Result::succeeded,
                         archive,
                         destination,
                         {}});
    showExtractionSuccess(destination, ticket);
}

void ArchiveWorkspaceModel::completeExtractionFailure(const QString& archive,
                                                      const QString& destination,
                                                      const std::exception_ptr& error,
                                                      quint64 ticket) {
    const QString description = describe(error);
    setErrorMessage(description);
    setStatusText(L10n::s(QStringLiteral("status.extractFailed")));
    setOperationOutcome({OperationOutcome::Operation::extraction, OperationOutcome::Result::failed,
                         archive, destination, description});
    showExtractionFailure(description, ticket);
}

void ArchiveWorkspaceModel::showExtractionSuccess(const QString& destination, quint64 ticket) {
    // Nobody would see the alert; the end of the work announces the success instead.
    if (m_fileManagerCommands->silentContextCommand() || workEndsUnwatched())
        return;
    if (m_isWorking)
        endBusy(ticket); // the overlay goes before the modal alert comes
    platform::AlertRequest alert;
    alert.style = platform::AlertStyle::informational;
    alert.message = L10n::s(QStringLiteral("alert.extractSuccess"));
    alert.informative = L10n::format("alert.extractSuccess.message", destination);
    alert.buttons = {L10n::s(QStringLiteral("alert.openFolder")),
                     L10n::s(QStringLiteral("common.close"))};
    if (m_prompts->alert(alert) == 0)
        m_desktop->open(destination);
}

void ArchiveWorkspaceModel::showExtractionFailure(const std::optional<QString>& message,
                                                  quint64 ticket) {
    if (m_isWorking)
        endBusy(ticket);
    platform::AlertRequest alert;
    alert.style = platform::AlertStyle::warning;
    alert.message = L10n::s(QStringLiteral("status.extractFailed"));
    alert.informative = message && !message->isEmpty()
                            ? *message
                            : L10n::s(QStringLiteral("alert.extractFailed.message"));
    alert.buttons = {L10n::s(QStringLiteral("common.ok"))};
    m_prompts->alert(alert);
}

void ArchiveWorkspaceModel::setOperationOutcome(OperationOutcome outcome) {
    m_lastOperationOutcome = std::move(outcome);
}

// ---- copying from a mounted volume

void ArchiveWorkspaceModel::copyMountedImageContents(const QString& root,
                                                     const QString& destination,
                                                     const std::optional<EntryMap>& onlyEntries) {
    SandboxFolderAccess::beginAccess(root);
    const QString volume = QDir::cleanPath(root);
    const QString target = cleanedDestination(destination);

    std::error_code error;
    QStringList topLevel;
    for (fs::directory_iterator it(nativePath(volume), error), end; !error && it != end;
         it.increment(error)) {
        const QString name = QFile::decodeName(it->path().filename().string().c_str());
        if (!name.startsWith(QLatin1Char('.')))
            topLevel << name;
    }
    if (error)
        throw fs::filesystem_error("cannot list the volume", nativePath(volume), error);

    // What to copy, as (volume-relative source, destination-relative target). With a selection,
    // each selected item is copied under its own target unless a selected folder above it
    // brings it along; a selection made inside a folder of the volume copies just that part.
    QList<std::pair<QString, QString>> pairs;
    qint64 skipped = 0;
    if (!onlyEntries || onlyEntries->isEmpty()) {
        for (const QString& name : topLevel)
            pairs.append({name, name});
    } else {
        QSet<QString> keys;
        for (auto it = onlyEntries->cbegin(); it != onlyEntries->cend(); ++it)
            keys.insert(trimmedSlashes(it.key()));
        for (auto it = onlyEntries->cbegin(); it != onlyEntries->cend(); ++it) {
            const QString key = trimmedSlashes(it.key());
            if (!topLevel.contains(key.section(QLatin1Char('/'), 0, 0)))
                continue; // not on the volume, or hidden
            bool carried = false;
            for (qsizetype slash = key.indexOf(QLatin1Char('/')); slash >= 0 && !carried;
                 slash = key.indexOf(QLatin1Char('/'), slash + 1))
                carried = keys.contains(key.left(slash));
            if (!carried)
                pairs.append({key, trimmedSlashes(it.value())});
        }
    }

    // Everything is copied into a private folder inside the destination first and then merged
    // in: nothing in the destination is ever replaced, a clash gets a numbered name, and a
    // failed copy leaves the destination as it was.
    StagingFolder work(QStringLiteral("brimvale-copy-"), target);
    const QString staging = work.itemsPath();
    const ExtractionStaging::Registration measured(target, staging, work.nameInDestination());

    for (const auto& [from, to] : pairs) {
        if (!ExtractionMerge::isContainedRelativePath(from) ||
            !ExtractionMerge::isContainedRelativePath(to)) {
            ++skipped;
            continue;
        }
        const std::optional<QString> source = containedItem(volume, from);
        if (!source) {
            ++skipped;
            continue;
        }
        QString staged = joined(staging, QDir::cleanPath(to));
        QDir().mkpath(QFileInfo(staged).absolutePath());
        if (ExtractionMerge::itemExists(staged))
            staged = nextAvailableExtractionPath(staged, ExtractionMerge::isRealFolder(*source));
        fs::copy(nativePath(*source), nativePath(staged),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }

    work.keepDestination();
    ExtractionMerge::mergeFolderContents(staging, work.destinationPath());
    ExtractionMerge::requireNothingLeft(staging, work.destinationPath());

    if (skipped > 0) {
        throw ArchiveEngineError::extractionFailed(
            L10n::count(QStringLiteral("extract.error.skippedMembers"), skipped));
    }
}
