#include "app/WorkspaceModelBridge.h"

#include "model/ArchiveWorkspaceModel.h"
#include "model/ContextCompletionNotifier.h"

WorkspaceModelBridge::WorkspaceModelBridge(std::unique_ptr<ArchiveWorkspaceModel> model)
    : m_model(std::move(model)) {}

WorkspaceModelBridge::~WorkspaceModelBridge() = default;

void WorkspaceModelBridge::ensureSharedMenuDefaults() {
    ArchiveWorkspaceModel::ensureSharedMenuDefaults();
}

void WorkspaceModelBridge::runPendingContextCommand() {
    m_model->runPendingContextCommand();
}

void WorkspaceModelBridge::handleOpenedFileURL(const QUrl& url) {
    m_model->handleOpenedFileURL(url);
}

void WorkspaceModelBridge::startFinderContextPolling() {
    m_model->startFinderContextPolling();
}

void WorkspaceModelBridge::refreshFinderSyncExtensionStatus() {
    m_model->refreshFinderSyncExtensionStatus();
}

void WorkspaceModelBridge::refreshSystemDefaultArchiverStatus() {
    m_model->refreshSystemDefaultArchiverStatus();
}

bool WorkspaceModelBridge::silentContextActive() const {
    return m_model->silentContextCommand() || m_model->silentContextShouldHideWindow();
}

void WorkspaceModelBridge::prepareNotificationAuthorization() {
    ContextCompletionNotifier::shared().prepareAuthorization();
}

void WorkspaceModelBridge::openExtensionsSettings() {
    m_model->openExtensionsSettings();
}

bool WorkspaceModelBridge::canEnableFinderSyncExtension() const {
    return m_model->canEnableFinderSyncExtension();
}

bool WorkspaceModelBridge::finderSyncExtensionEnabled() const {
    return m_model->finderSyncExtensionEnabled();
}

bool WorkspaceModelBridge::finderSyncPromptShown() const {
    return m_model->finderSyncPromptShown();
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
