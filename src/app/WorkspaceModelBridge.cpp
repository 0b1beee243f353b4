#include "app/WorkspaceModelBridge.h"

#include "model/ArchiveWorkspaceModel.h"
#include "model/ContextCompletionNotifier.h"

WorkspaceModelBridge::WorkspaceModelBridge(std::unique_ptr<ArchiveWorkspaceModel> model)
    : m_model(std::move(model)) {}

WorkspaceModelBridge::~WorkspaceModelBridge() = default;

void WorkspaceModelBridge::ensureSharedMenuDefaults() {
    WorkspaceSettings::ensureSharedMenuDefaults();
}

void WorkspaceModelBridge::runPendingContextCommand() {
    m_model->runPendingContextCommand();
}

void WorkspaceModelBridge::handleOpenedFileURL(const QUrl& url) {
    m_model->handleOpenedFileURL(url);
}

void WorkspaceModelBridge::startContextCommandPolling() {
    m_model->startContextCommandPolling();
}

void WorkspaceModelBridge::refreshFileManagerMenusStatus() {
    m_model->refreshFileManagerMenusStatus();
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

void WorkspaceModelBridge::installFileManagerMenus() {
    m_model->installFileManagerMenus();
}

bool WorkspaceModelBridge::canEnableFileManagerMenus() const {
    return m_model->canEnableFileManagerMenus();
}

bool WorkspaceModelBridge::fileManagerMenusEnabled() const {
    return m_model->fileManagerMenusEnabled();
}

bool WorkspaceModelBridge::fileManagerMenusPromptShown() const {
    return m_model->settings()->fileManagerMenusPromptShown();
}

void WorkspaceModelBridge::setFileManagerMenusPromptShown(bool shown) {
    m_model->settings()->setFileManagerMenusPromptShown(shown);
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
