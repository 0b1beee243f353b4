/*
 * Passes the shell's requests on to the workspace model, most of them to its file-manager
 * commands, and the record of the menus prompt to its settings. Two calls need no model: the menu
 * defaults are static and the notifier is a shared object. Where the shell wants one answer and
 * the model keeps two flags, the flags are joined here.
 */
#include "app/WorkspaceModelBridge.h"

#include "model/ArchiveWorkspaceModel.h"
#include "model/ContextCompletionNotifier.h"
#include "model/FileManagerCommands.h"

// The model must not be null: the methods that use it do so without a test.
WorkspaceModelBridge::WorkspaceModelBridge(std::unique_ptr<ArchiveWorkspaceModel> model)
    : m_model(std::move(model)) {}

// Defined here, where the model's header is included, because unique_ptr needs the complete type
// to delete it.
WorkspaceModelBridge::~WorkspaceModelBridge() = default;

void WorkspaceModelBridge::ensureSharedMenuDefaults() {
    WorkspaceSettings::ensureSharedMenuDefaults();
}

void WorkspaceModelBridge::runPendingContextCommand() {
    m_model->fileManagerCommands()->runPendingContextCommand();
}

// For a command whose action and paths arrive with the call, where runPendingContextCommand is
// given none.
void WorkspaceModelBridge::runHandedContextCommand(qint64 action, const QStringList& paths,
                                                   bool silent) {
    m_model->fileManagerCommands()->runHandedContextCommand(action, paths, silent);
}

void WorkspaceModelBridge::handleOpenedFileURL(const QUrl& url) {
    m_model->fileManagerCommands()->handleOpenedFileURL(url);
}

void WorkspaceModelBridge::startContextCommandPolling() {
    m_model->fileManagerCommands()->startContextCommandPolling();
}

void WorkspaceModelBridge::refreshFileManagerMenusStatus() {
    m_model->fileManagerCommands()->refreshFileManagerMenusStatus();
}

void WorkspaceModelBridge::refreshSystemDefaultArchiverStatus() {
    m_model->refreshSystemDefaultArchiverStatus();
}

// Either flag is enough: with no silent command but the window still to be hidden, the answer is
// true.
bool WorkspaceModelBridge::silentContextActive() const {
    const FileManagerCommands& commands = *m_model->fileManagerCommands();
    return commands.silentContextCommand() || commands.silentContextShouldHideWindow();
}

void WorkspaceModelBridge::prepareNotificationAuthorization() {
    ContextCompletionNotifier::shared().prepareAuthorization();
}

void WorkspaceModelBridge::installFileManagerMenus() {
    m_model->fileManagerCommands()->installFileManagerMenus();
}

bool WorkspaceModelBridge::canEnableFileManagerMenus() const {
    return m_model->fileManagerCommands()->canEnableFileManagerMenus();
}

bool WorkspaceModelBridge::fileManagerMenusEnabled() const {
    return m_model->fileManagerCommands()->fileManagerMenusEnabled();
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
    // Set before the reveal, so the request is already in place when the main window is brought
    // up.
    m_model->setShowUpdateCheck(true);
    m_model->revealMainApp();
}

// Stays true while the end of the work is being announced, even though the work itself is over.
bool WorkspaceModelBridge::isWorking() const {
    return m_model->isWorking() || m_model->isAnnouncingWorkEnd();
}

// Listens to both flags behind isWorking(). The callback gets no value and may run when the joined
// answer has not changed, so the receiver should ask isWorking() again. The connections end when
// `context` is destroyed.
void WorkspaceModelBridge::onWorkingChanged(QObject* context, std::function<void()> changed) {
    // This connection takes a copy; only the second may move the function away, so their order
    // matters.
    QObject::connect(m_model.get(), &ArchiveWorkspaceModel::isWorkingChanged, context, changed);
    QObject::connect(m_model.get(), &ArchiveWorkspaceModel::announcingWorkEndChanged, context,
                     std::move(changed));
}

void WorkspaceModelBridge::windowClosedDuringWork() {
    m_model->windowClosedDuringWork();
}
