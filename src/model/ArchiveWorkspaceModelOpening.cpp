// Opening an archive, and the mounted-volume road for disk images the engine cannot read.
#include "model/ArchiveWorkspaceModel.h"

#include "engines/ArchiveFileTypes.h"
#include "engines/HeldArchive.h"
#include "engines/SandboxFolderAccess.h"
#include "platform/Desktop.h"
#include "platform/Prompts.h"
#include "platform/WindowHooks.h"
#include "text/L10n.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace {

// What a listing that was no longer wanted gives instead of entries; nobody reads it.
struct Superseded {};

const QSet<QString>& diskImageExtensions() {
    static const QSet<QString> extensions = {
        QStringLiteral("dmg"), QStringLiteral("iso"),         QStringLiteral("toast"),
        QStringLiteral("cdr"), QStringLiteral("sparseimage"), QStringLiteral("sparsebundle"),
    };
    return extensions;
}

// The open panel's filters: every openable archive at once (chosen), then each archive type on
// its own, then every file, since the engine may still read a file whose name says otherwise.
QStringList openPanelFilters() {
    QStringList patterns;
    QStringList extensions = ArchiveFileTypes::openableExtensions().values();
    extensions.sort();
    for (const QString& extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    // Split volumes, written as ranges rather than four hundred names; compound suffixes such
    // as "tar.gz" end in an extension already named.
    patterns << QStringLiteral("*.z01") << QStringLiteral("*.[0-9][0-9]")
             << QStringLiteral("*.0[0-9][0-9]") << QStringLiteral("*.a[0-9][0-9]")
             << QStringLiteral("*.r[0-9][0-9]");
    QStringList filters{L10n::s(QStringLiteral("panel.filter.archives")) + QStringLiteral(" (") +
                        patterns.join(QLatin1Char(' ')) + QLatin1Char(')')};
    const QMimeDatabase database;
    for (const QString& name : ArchiveFileTypes::openableTypes()) {
        const QMimeType type = database.mimeTypeForName(name);
        if (type.isValid() && !type.isDefault() && !type.filterString().isEmpty())
            filters << type.filterString();
    }
    filters << L10n::s(QStringLiteral("panel.filter.allFiles")) + QStringLiteral(" (*)");
    return filters;
}

} // namespace

QString ArchiveWorkspaceModel::ReadArchive::opened() {
    if (!held)
        held = HeldArchive::open(path);
    return held->path();
}

std::shared_ptr<ArchiveWorkspaceModel::ReadArchive>
ArchiveWorkspaceModel::readArchive(const QString& archive) const {
    const bool shown =
        m_openedArchive && m_entriesArchive && archiveKey(*m_entriesArchive) == archiveKey(archive);
    return std::make_shared<ReadArchive>(
        ReadArchive{archive, shown ? m_openedArchive : std::shared_ptr<const HeldArchive>()});
}

bool ArchiveWorkspaceModel::isDiskImage(const QString& path) {
    return diskImageExtensions().contains(QFileInfo(path).suffix().toLower());
}

void ArchiveWorkspaceModel::openArchiveWithPanel() {
    platform::PanelRequest request;
    request.kind = platform::PanelRequest::Kind::openFiles;
    request.message = L10n::s(QStringLiteral("panel.chooseArchive"));
    request.nameFilters = openPanelFilters();
    const QStringList chosen = m_prompts->openPanel(request);
    if (chosen.isEmpty())
        return;
    openArchive(chosen.constFirst());
}

QCoro::Task<> ArchiveWorkspaceModel::openArchive(QString path) {
    QPointer<ArchiveWorkspaceModel> alive(this);
    if (refuseUncarriedPath(path))
        co_return;
    platform::WindowHooks::restoreSilentWindows(QStringLiteral("openArchive"));

    setMode(Mode::extract);
    // Rows of another archive never stand under this one's name, not even while a password
    // prompt for it is up; the same archive opened again keeps its rows until the new listing.
    const bool another = !m_entriesArchive || archiveKey(*m_entriesArchive) != archiveKey(path);
    setSelectedArchive(path);
    setBrowserSelection({});
    if (another) {
        setEntries({});
        m_openedArchive.reset();
    }
    setErrorMessage(std::nullopt);
    // A listing that ends after a newer open began belongs to an archive no longer shown.
    const quint64 generation = ++*m_openGeneration;
    const quint64 ticket = beginBusy();
    const QString fileName = QFileInfo(path).fileName();
    setStatusText(L10n::format("status.reading", fileName));
    beginWorkProgress(WorkProgressState::Kind::loading, fileName, std::nullopt, std::nullopt);

    const std::shared_ptr<ArchiveEngineProtocol> engine = m_engine;
    const QString purpose = L10n::s(QStringLiteral("purpose.listArchive"));
    // A listing whose opening a newer one replaced before it began is not made: of many files
    // opened at once only the last is shown, and each listing may run the tool. The archive is
    // opened once, at the first attempt: a second one after a password reads the same file, and
    // so do later operations on the listing shown.
    const std::shared_ptr<ReadArchive> reading =
        std::make_shared<ReadArchive>(ReadArchive{path, {}});
    const std::function<QList<ArchiveEntry>(const std::optional<QString>&)> listing =
        [engine, reading, latest = m_openGeneration,
         generation](const std::optional<QString>& password) {
            if (latest->load() != generation)
                throw Superseded{};
            return engine->listContents(reading->opened(), password);
        };
    QCoro::Task<Outcome<QList<ArchiveEntry>>> listingTask =
        runWithPasswordIfNeeded<QList<ArchiveEntry>>(path, purpose, listing);
    const Outcome<QList<ArchiveEntry>> listed = co_await listingTask;
    if (!alive)
        co_return;
    auto superseded = [&] { return generation != m_openGeneration->load(); };
    if (superseded()) {
        endBusy(ticket);
        co_return;
    }

    // Kept only with the listing it gave.
    m_openedArchive.reset();
    if (listed.succeeded()) {
        const QList<ArchiveEntry>& items = *listed.value;
        savePasswordIfNeeded(std::nullopt, path, SavedPasswordEntry::Purpose::extraction);
        setEntries(items);
        m_openedArchive = reading->held;
        setStatusText(items.isEmpty() ? L10n::s(QStringLiteral("status.archiveEmpty"))
                                      : L10n::count("footer.itemsCount", qint64(items.size())));
        endBusy(ticket);
        co_return;
    }
    if (listed.cancelled()) {
        setEntries({});
        setStatusText(L10n::s(QStringLiteral("status.cancelled")));
        endBusy(ticket);
        co_return;
    }

    const QString reason = describeReadFailure(listed.error);
    if (isDiskImage(path)) {
        const std::optional<QString> volume = requestMountedImageVolume(path, reason);
        if (!alive)
            co_return;
        if (superseded()) {
            endBusy(ticket);
            co_return;
        }
        if (volume) {
            SandboxFolderAccess::beginAccess(*volume);
            const QString root = *volume;
            const auto lister = m_volumeLister;
            const auto walk = [lister, root] { return lister(root); };
            QFuture<Outcome<QList<ArchiveEntry>>> walking = runInBackground(walk);
            const Outcome<QList<ArchiveEntry>> walked = co_await walking;
            if (!alive)
                co_return;
            if (superseded()) {
                endBusy(ticket);
                co_return;
            }
            if (!walked.succeeded()) {
                // Not remembered: a later extraction of the image would copy from a volume
                // that could not even be listed.
                setEntries({});
                setErrorMessage(describe(walked.error));
                setStatusText(L10n::s(QStringLiteral("status.readFailed")));
            } else {
                const QList<ArchiveEntry>& items = *walked.value;
                m_mountedImageRoots.insert(archiveKey(path), root);
                setEntries(items);
                setStatusText(items.isEmpty()
                                  ? L10n::s(QStringLiteral("status.dmgVolumeEmpty"))
                                  : L10n::count("footer.itemsCount", qint64(items.size())));
            }
            endBusy(ticket);
            co_return;
        }
    }

    setEntries({});
    setErrorMessage(reason);
    setStatusText(L10n::s(QStringLiteral("status.readFailed")));
    endBusy(ticket);
}

std::optional<QString> ArchiveWorkspaceModel::requestMountedImageVolume(const QString& path,
                                                                        const QString& reason) {
    platform::AlertRequest alert;
    alert.style = platform::AlertStyle::warning;
    alert.message = L10n::s(QStringLiteral("alert.dmgVolume.title"));
    alert.informative = L10n::format("alert.dmgVolume.message", QFileInfo(path).fileName()) +
                        QStringLiteral("\n\n") + L10n::format("alert.dmgVolume.reason", reason);
    alert.buttons = {L10n::s(QStringLiteral("alert.dmgVolume.choose")),
                     L10n::s(QStringLiteral("common.cancel"))};
    if (m_prompts->alert(alert) != 0)
        return std::nullopt;

    // The desktop mounts the image and shows its volume; nothing waits for that.
    m_desktop->open(path);

    platform::PanelRequest panel;
    panel.kind = platform::PanelRequest::Kind::openFolder;
    panel.message = L10n::s(QStringLiteral("panel.chooseMountedVolume"));
    panel.confirmButton = L10n::s(QStringLiteral("common.choose"));
    panel.startFolder = m_desktop->mountRoot();
    panel.canCreateFolders = false;
    const QStringList chosen = m_prompts->openPanel(panel);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.constFirst();
}
