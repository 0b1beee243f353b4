// What the settings page hands to the desktop: documents, web pages and items to show.
#include "model/ArchiveWorkspaceModel.h"

#include "model/WebPage.h"
#include "platform/DefaultApplications.h"
#include "platform/Desktop.h"
#include "platform/Prompts.h"
#include "text/L10n.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The desktop opens a file or address with whatever program is registered for its content type;
// with none it does nothing visible, so the user is told instead.
bool hasOpener(platform::DefaultApplications& apps, const std::optional<QString>& type) {
    return type && apps.defaultHandler(*type);
}

} // namespace

void ArchiveWorkspaceModel::openDocument(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return;
    if (!hasOpener(*m_defaultApplications,
                   m_defaultApplications->contentType(info.suffix().toLower()))) {
        showNothingOpens(L10n::format("alert.noOpener.document",
                                      QDir::toNativeSeparators(info.absoluteFilePath())));
        return;
    }
    m_desktop->open(path);
}

void ArchiveWorkspaceModel::openWebLink(const QUrl& url) {
    if (!isWebPage(url))
        return;
    if (!hasOpener(*m_defaultApplications,
                   QStringLiteral("x-scheme-handler/") + url.scheme().toLower())) {
        showNothingOpens(L10n::format("alert.noOpener.link", url.toString()));
        return;
    }
    m_desktop->openLink(url);
}

void ArchiveWorkspaceModel::showNothingOpens(const QString& informative) {
    platform::AlertRequest request;
    request.style = platform::AlertStyle::warning;
    request.message = L10n::s(QStringLiteral("alert.noOpener.title"));
    request.informative = informative;
    request.buttons = {L10n::s(QStringLiteral("common.ok"))};
    m_prompts->alert(request);
}

void ArchiveWorkspaceModel::revealInFileManager(const QString& path) {
    // A link whose target is gone counts as gone: the file manager could not show it.
    if (!QFileInfo::exists(path)) {
        platform::AlertRequest request;
        request.style = platform::AlertStyle::warning;
        request.message = L10n::s(QStringLiteral("history.fileMissing.title"));
        request.informative =
            L10n::format("history.fileMissing.message", QFileInfo(path).fileName());
        request.buttons = {L10n::s(QStringLiteral("common.ok"))};
        m_prompts->alert(request);
        return;
    }
    m_desktop->reveal(path);
}
