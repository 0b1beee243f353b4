#include "app/WorkspaceModelBridge.h"

#include "model/ArchiveWorkspaceModel.h"

WorkspaceModelBridge::WorkspaceModelBridge(std::unique_ptr<ArchiveWorkspaceModel> model)
    : m_model(std::move(model)) {}

WorkspaceModelBridge::~WorkspaceModelBridge() = default;

void WorkspaceModelBridge::handleOpenedFileURL(const QUrl& url) {
    if (url.isLocalFile())
        m_model->openArchive(url.toLocalFile());
}

bool WorkspaceModelBridge::finderSyncExtensionEnabled() const {
    return m_model->finderSyncExtensionEnabled();
}

bool WorkspaceModelBridge::finderSyncPromptShown() const {
    // There is nothing to enable yet: offering it would lead nowhere.
    return true;
}

void WorkspaceModelBridge::setFinderSyncPromptShown(bool shown) {
    m_model->setFinderSyncPromptShown(shown);
}

void WorkspaceModelBridge::openArchiveWithPanel() {
    m_model->openArchiveWithPanel();
}

void WorkspaceModelBridge::beginCreateArchive() {
    m_model->beginCreateArchive();
}

void WorkspaceModelBridge::showUpdateCheck() {
    m_model->setShowUpdateCheck(true);
    m_model->revealMainApp();
}
