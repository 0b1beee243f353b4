// Where extractions go, and the folder grants a sandboxed process needs to reach its items.
#include "model/ArchiveWorkspaceModel.h"

#include "engines/HeldFolder.h"
#include "engines/SandboxFolderAccess.h"
#include "platform/Locations.h"
#include "platform/PathText.h"
#include "platform/PreferenceStore.h"
#include "platform/Prompts.h"
#include "platform/WindowHooks.h"
#include "text/L10n.h"
#include "text/SharedDefaults.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace {

// Stores a bookmark of the folder under `key` in the shared suite; a folder no bookmark can be
// made of is used this time and not remembered.
void storeBookmark(const QString& key, const QString& folder) {
    if (const auto bookmark = SandboxFolderAccess::makeBookmark(folder))
        sharedDefaults().setData(key, *bookmark);
}

} // namespace

void ArchiveWorkspaceModel::chooseDefaultExtractionLocation() {
    platform::PanelRequest request;
    request.kind = platform::PanelRequest::Kind::openFolder;
    request.message = L10n::s(QStringLiteral("panel.chooseDefaultLocation"));
    request.canCreateFolders = true;
    const QStringList chosen = m_prompts->openPanel(request);
    if (chosen.isEmpty() || refuseUncarriedPath(chosen.constFirst()))
        return;
    const QString folder = chosen.constFirst();
    m_settings->setDefaultExtractionPath(folder);
    if (SandboxFolderAccess::isSandboxed()) {
        storeBookmark(QLatin1String(SandboxFolderAccess::defaultExtractionAccessBookmarkKey),
                      folder);
        SandboxFolderAccess::beginAccess(folder);
    }
}

void ArchiveWorkspaceModel::resetDefaultExtractionLocation() {
    m_settings->setDefaultExtractionPath(QString());
    // Access already started to the folder lasts until the process ends; only the stored
    // grant goes, so the next start no longer reaches it.
    SandboxFolderAccess::clear(
        QLatin1String(SandboxFolderAccess::defaultExtractionAccessBookmarkKey));
}

std::optional<QString> ArchiveWorkspaceModel::usableDefaultExtractionPath() {
    const QString path = m_settings->defaultExtractionPath();
    if (path.isEmpty())
        return std::nullopt;
    // In the sandbox the stored path only says that a default exists; the bookmark decides
    // which folder it is.
    std::optional<QString> candidate =
        SandboxFolderAccess::isSandboxed()
            ? SandboxFolderAccess::resolvePath(
                  QLatin1String(SandboxFolderAccess::defaultExtractionAccessBookmarkKey))
            : std::optional<QString>(path);
    // A stored path that text cannot carry is not the folder she chose.
    if (!candidate || !platform::PathText::isCarried(*candidate))
        return std::nullopt;
    SandboxFolderAccess::beginAccess(*candidate);
    const QFileInfo info(*candidate);
    if (info.exists() && info.isDir() && info.isWritable())
        return candidate;
    return std::nullopt;
}

std::optional<QString> ArchiveWorkspaceModel::resolvedExtractionDestination() {
    std::optional<QString> destination = usableDefaultExtractionPath();
    if (!destination)
        destination = chooseExtractionDestination();
    return destination;
}

std::optional<QString> ArchiveWorkspaceModel::chooseExtractionDestination() {
    platform::PanelRequest request;
    request.kind = platform::PanelRequest::Kind::openFolder;
    request.message = L10n::s(QStringLiteral("panel.chooseExtractDestination"));
    request.canCreateFolders = true;
    const QStringList chosen = m_prompts->openPanel(request);
    if (chosen.isEmpty() || refuseUncarriedPath(chosen.constFirst()))
        return std::nullopt;
    const QString folder = chosen.constFirst();
    SandboxFolderAccess::beginAccess(folder);
    // A default was set but could not be used: the folder chosen now replaces it.
    if (!m_settings->defaultExtractionPath().isEmpty()) {
        m_settings->setDefaultExtractionPath(folder);
        storeBookmark(QLatin1String(SandboxFolderAccess::defaultExtractionAccessBookmarkKey),
                      folder);
    }
    return folder;
}

bool ArchiveWorkspaceModel::contextPathsAccessible(const QStringList& paths) {
    if (!SandboxFolderAccess::isSandboxed())
        return true;
    // restoreAccess() answers at once for an item that is readable already, and otherwise
    // tries the stored grants of its folders.
    QStringList unreadable;
    for (const QString& path : paths) {
        if (!SandboxFolderAccess::restoreAccess(path))
            unreadable << path;
    }
    if (unreadable.isEmpty())
        return true;
    return requestFolderAccess(unreadable);
}

bool ArchiveWorkspaceModel::requestFolderAccess(const QStringList& paths) {
    revealMainApp();
    platform::PanelRequest request;
    request.kind = platform::PanelRequest::Kind::openFolder;
    request.message = L10n::s(QStringLiteral("context.access.message"));
    request.confirmButton = L10n::s(QStringLiteral("context.access.grant"));
    request.startFolder = QFileInfo(paths.value(0)).absolutePath();
    request.canCreateFolders = false;
    const QStringList chosen = m_prompts->openPanel(request);
    if (chosen.isEmpty()) {
        setErrorMessage(L10n::s(QStringLiteral("error.contextNoAccess")));
        return false;
    }
    SandboxFolderAccess::saveFolderGrant(chosen.constFirst());
    bool allReadable = true;
    for (const QString& path : paths)
        allReadable = SandboxFolderAccess::restoreAccess(path) && allReadable;
    if (!allReadable) {
        setErrorMessage(L10n::s(QStringLiteral("error.contextNoAccess")));
        return false;
    }
    return true;
}

std::optional<QString> ArchiveWorkspaceModel::ensureDesktopAccess(bool forCompression) {
    const std::optional<QString> desktop = SandboxFolderAccess::authorizedDesktopPath();
    if (desktop && refuseUncarriedPath(*desktop))
        return std::nullopt;
    if (desktop && !SandboxFolderAccess::isSandboxed() &&
        !platform::Locations::isInMissingHome(*desktop)) {
        // Many Linux desktops have no Desktop folder until something is put there. It is made
        // as every folder for the user is, by the walk: nothing is made through a link on the
        // way that others may have put there, and such a link fails the job as it would. A
        // home folder that does not exist is not made for it.
        try {
            HeldFolder::openWalking(*desktop);
        } catch (const HeldFolder::Refusal& refusal) {
            const QString place = HeldFolder::shown(
                QFile::decodeName(QByteArray::fromStdString(refusal.path1().string())));
            const bool taken = refusal.reason() == HeldFolder::Refusal::Reason::taken;
            setErrorMessage(
                forCompression
                    ? ArchiveEngineError::compressionFailed(
                          L10n::format(taken ? QStringLiteral("compress.error.folderTaken")
                                             : QStringLiteral("compress.error.destinationLink"),
                                       place))
                          .errorDescription()
                    : ArchiveEngineError::extractionFailed(
                          L10n::format(taken ? QStringLiteral("extract.error.destinationTaken")
                                             : QStringLiteral("extract.error.destinationLink"),
                                       place))
                          .errorDescription());
            return std::nullopt;
        } catch (const std::filesystem::filesystem_error&) {
            // Not there and not made (no home folder, say): the user is asked for it below.
        }
    }
    if (desktop && QFileInfo(*desktop).isDir()) {
        SandboxFolderAccess::beginAccess(*desktop);
        return desktop;
    }

    revealMainApp();
    platform::PanelRequest request;
    request.kind = platform::PanelRequest::Kind::openFolder;
    request.message = L10n::s(QStringLiteral("panel.authorizeDesktop"));
    request.confirmButton = L10n::s(QStringLiteral("common.choose"));
    request.startFolder = SandboxFolderAccess::physicalDesktopPath();
    request.canCreateFolders = true;
    const QStringList chosen = m_prompts->openPanel(request);
    if (chosen.isEmpty()) {
        setStatusText(L10n::s(QStringLiteral("status.desktopAccessDenied")));
        return std::nullopt;
    }
    if (refuseUncarriedPath(chosen.constFirst()))
        return std::nullopt;
    const QString folder = chosen.constFirst();
    storeBookmark(QLatin1String(SandboxFolderAccess::desktopAccessBookmarkKey), folder);
    SandboxFolderAccess::beginAccess(folder);
    return folder;
}

bool ArchiveWorkspaceModel::refuseUncarriedPath(const QString& path) {
    if (platform::PathText::isCarried(path))
        return false;
    refusePathNotText(path);
    return true;
}

void ArchiveWorkspaceModel::refusePathNotText(const QString& shown) {
    setErrorMessage(L10n::format(QStringLiteral("error.pathNotText"), shown));
}

void ArchiveWorkspaceModel::revealMainApp() {
    m_fileManagerCommands->stopKeepingHidden();
    m_windowClosedDuringWork = false;
    // The shell's revealer puts suppressed windows back and brings the program forward.
    platform::WindowHooks::revealMainApp();
}
