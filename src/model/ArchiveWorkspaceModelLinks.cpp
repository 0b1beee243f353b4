// What the settings page hands to the desktop: documents, web pages and items to show.
#include "model/ArchiveWorkspaceModel.h"

#include "model/WebPage.h"
#include "platform/Desktop.h"
#include "platform/Prompts.h"
#include "text/L10n.h"

#include <QFileInfo>

void ArchiveWorkspaceModel::openDocument(const QString& path) {
    if (QFileInfo(path).isFile())
        m_desktop->open(path);
}

void ArchiveWorkspaceModel::openWebLink(const QUrl& url) {
    if (isWebPage(url))
        m_desktop->openLink(url);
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
