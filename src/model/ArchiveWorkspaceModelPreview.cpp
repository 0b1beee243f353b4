// Previewing one member of the open archive in the preview panel.
#include "model/ArchiveWorkspaceModel.h"

#include "model/ArchiveBrowserRow.h"
#include "model/PreviewFolders.h"
#include "model/PreviewPanel.h"
#include "model/PreviewedFile.h"
#include "text/L10n.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// The member's path relative to the folder it lands in: without leading or trailing slashes,
// so "/a.txt" is the member "a.txt". None when a ".." component would lead out of the folder
// or nothing is left.
std::optional<QString> previewRelativePath(const QString& path) {
    qsizetype first = 0;
    qsizetype last = path.size();
    while (first < last && path.at(first) == QLatin1Char('/'))
        ++first;
    while (last > first && path.at(last - 1) == QLatin1Char('/'))
        --last;
    const QString relative = path.mid(first, last - first);
    if (relative.isEmpty())
        return std::nullopt;
    for (const QString& part : relative.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return std::nullopt;
    }
    return relative;
}

} // namespace

PreviewFolders& ArchiveWorkspaceModel::previewFolders() {
    if (!m_previewFolders) {
        m_previewFolders = std::make_shared<PreviewFolders>();
        // Folders still being filled when the program quits go with it.
        if (auto* app = QCoreApplication::instance()) {
            connect(app, &QCoreApplication::aboutToQuit, this,
                    [this] { m_previewFolders->removeAll(); });
        }
    }
    return *m_previewFolders;
}

QCoro::Task<> ArchiveWorkspaceModel::previewEntry(QString path) {
    if (!m_selectedArchive)
        co_return;
    // Taking the busy flag now would hand it to the preview, and the operation that holds it
    // would no longer clear it when it ends (or the preview would clear it too early).
    if (m_isWorking) {
        setStatusText(L10n::s(QStringLiteral("status.previewBusy")));
        co_return;
    }
    QPointer<ArchiveWorkspaceModel> alive(this);
    setErrorMessage(std::nullopt);
    const quint64 ticket = beginBusy();
    setStatusText(L10n::s(QStringLiteral("status.preparingPreview")));
    beginWorkProgress(WorkProgressState::Kind::preview, path, std::nullopt, std::nullopt);

    const QString archive = *m_selectedArchive;
    const std::optional<QString> relative = previewRelativePath(path);
    if (!relative) {
        failPreview(ticket, std::make_exception_ptr(PreviewedFile::notFound()));
        co_return;
    }
    const QString entryPath = *relative;
    std::optional<QDateTime> modifiedAt;
    for (const ArchiveEntry& entry : std::as_const(m_entries)) {
        if (previewRelativePath(entry.path) == entryPath) {
            modifiedAt = entry.modifiedAt;
            break;
        }
    }

    QCoro::Task<Outcome<PreviewLocation>> locating = previewDirectory(archive, entryPath);
    const Outcome<PreviewLocation> located = co_await locating;
    // A model that is gone has removed its folders with it.
    if (!alive)
        co_return;
    if (located.cancelled()) {
        if (ticket == m_busyTicket)
            setStatusText(L10n::s(QStringLiteral("status.ready")));
        endBusy(ticket);
        co_return;
    }
    if (!located.succeeded()) {
        failPreview(ticket, located.error);
        co_return;
    }

    const PreviewLocation location = *located.value;
    // A member extracted for the preview was placed under the name a person reads (see
    // previewDirectory); a mounted volume's file is where it is. Either is opened once, below
    // the folder as it was opened, and the panel gets what was opened.
    const auto prepare = [location, entryPath, modifiedAt] {
        return location.folder
                   ? PreviewedFile::open(location.folder,
                                         ArchiveBrowserRow::readableName(entryPath), modifiedAt)
                   : PreviewedFile::openIn(location.volume, entryPath, modifiedAt);
    };
    QFuture<Outcome<std::shared_ptr<PreviewedFile>>> preparing = runInBackground(prepare);
    const Outcome<std::shared_ptr<PreviewedFile>> prepared = co_await preparing;
    if (!alive)
        co_return;
    if (!prepared.succeeded()) {
        previewFolders().remove(location.folder);
        failPreview(ticket, prepared.error);
        co_return;
    }

    const std::shared_ptr<PreviewedFile>& file = *prepared.value;
    // The file holds its folder from now on, and whoever shows it lets it go.
    previewFolders().handOver(location.folder);
    if (const std::shared_ptr<PreviewPanel> panel = PreviewPanel::installed())
        panel->show(file);
    else
        file->close();
    if (ticket == m_busyTicket)
        setStatusText(L10n::format(
            "status.previewing", ArchiveBrowserRow::readableName(QFileInfo(entryPath).fileName())));
    endBusy(ticket);
}

QCoro::Task<Outcome<ArchiveWorkspaceModel::PreviewLocation>>
ArchiveWorkspaceModel::previewDirectory(QString archivePath, QString entryPath) {
    using Located = Outcome<PreviewLocation>;
    const auto mounted = m_mountedImageRoots.constFind(archiveKey(archivePath));
    if (mounted != m_mountedImageRoots.constEnd()) {
        const Located inPlace{PreviewLocation{nullptr, *mounted}, nullptr};
        co_return inPlace;
    }

    PreviewFolders& folders = previewFolders();
    const auto make = [&folders]() -> Outcome<std::shared_ptr<PreviewFolder>> {
        try {
            return {folders.create(), nullptr};
        } catch (...) {
            return Outcome<std::shared_ptr<PreviewFolder>>::failure(std::current_exception());
        }
    };
    const Outcome<std::shared_ptr<PreviewFolder>> made = make();
    if (!made.succeeded())
        co_return Located::failure(made.error);
    const std::shared_ptr<PreviewFolder> folder = *made.value;

    QPointer<ArchiveWorkspaceModel> alive(this);
    const std::shared_ptr<ArchiveEngineProtocol> engine = m_engine;
    const QString purpose = L10n::s(QStringLiteral("purpose.preview"));
    // Only the one member, placed at its own path inside the folder; a name whose bytes are not
    // UTF-8 is placed as a person reads it, so that the viewers, which take names as text,
    // find the file. The engine reaches the folder through its descriptor, wherever the folder
    // is moved meanwhile, and holds it until it is done.
    // The file the listing shown read, or the one the first attempt opens.
    const std::shared_ptr<ReadArchive> reading = readArchive(archivePath);
    const std::function<Done(const std::optional<QString>&)> extraction =
        [engine, reading, folder, entryPath](const std::optional<QString>& password) {
            // Given up while the engine ran (the model went, the program is quitting): what
            // the engine wrote after the folder was emptied goes too.
            const auto clearUp = qScopeGuard([&folder] { folder->clearUpIfAbandoned(); });
            engine->extract(reading->opened(), folder->path(), password,
                            ArchiveEngineProtocol::EntryMap{
                                {entryPath, ArchiveBrowserRow::readableName(entryPath)}});
            return Done{};
        };
    QCoro::Task<Outcome<Done>> extracting =
        runWithPasswordIfNeeded<Done>(archivePath, purpose, extraction);
    const Outcome<Done> extracted = co_await extracting;
    if (!alive)
        co_return Located{};
    if (!extracted.succeeded()) {
        // A cancelled prompt leaves nothing behind either.
        previewFolders().remove(folder);
        co_return Located::failure(extracted.error);
    }
    savePasswordIfNeeded(std::nullopt, archivePath, SavedPasswordEntry::Purpose::extraction);
    const Located extractedFolder{PreviewLocation{folder, {}}, nullptr};
    co_return extractedFolder;
}

void ArchiveWorkspaceModel::failPreview(quint64 ticket, const std::exception_ptr& error) {
    // A newer operation owns the footer now; the preview's failure is not its news.
    if (ticket == m_busyTicket) {
        setErrorMessage(describe(error));
        setStatusText(L10n::s(QStringLiteral("status.previewFailed")));
    }
    endBusy(ticket);
}
