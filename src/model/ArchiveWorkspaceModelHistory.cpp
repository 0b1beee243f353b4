// What the history and compress pages ask of the desktop: showing an item in the file manager,
// and the notice that a record's archive is gone.
#include "model/ArchiveWorkspaceModel.h"

#include "engines/L10n.h"
#include "platform/Desktop.h"
#include "platform/Prompts.h"

#include <QFileInfo>

void ArchiveWorkspaceModel::revealInFileManager(const QString& path) {
    m_desktop->reveal(path);
}

void ArchiveWorkspaceModel::showMissingHistoryFileAlert(const QString& archivePath) {
    revealMainApp();
    platform::AlertRequest alert;
    alert.style = platform::AlertStyle::warning;
    alert.message = L10n::s(QStringLiteral("history.fileMissing.title"));
    alert.informative =
        L10n::format("history.fileMissing.message", QFileInfo(archivePath).fileName());
    alert.buttons = {L10n::s(QStringLiteral("common.ok"))};
    m_prompts->alert(alert);
}
