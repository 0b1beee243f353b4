#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

class ArchiveWorkspaceModel;

// What the application shell asks of the workspace model: the start-up steps, the menu
// commands and the items opened with the program. The shell holds one bridge for the life of
// the process; the default implementation does nothing and offers no prompt.
class ShellModelBridge {
public:
    virtual ~ShellModelBridge() = default;

    // The model the main window shows, when there is one.
    virtual ArchiveWorkspaceModel* workspaceModel() { return nullptr; }

    // Start rules, before any window exists: write the missing file-manager menu defaults.
    virtual void ensureSharedMenuDefaults() {}

    // Takes the pending file-manager command, stamps when it was taken and performs it; does
    // nothing when none is pending.
    virtual void runPendingContextCommand() {}
    // Performs a command the file-manager helper handed over the instance socket.
    virtual void runHandedContextCommand(qint64 action, const QStringList& paths, bool silent) {
        Q_UNUSED(action);
        Q_UNUSED(paths);
        Q_UNUSED(silent);
    }
    virtual void handleOpenedFileURL(const QUrl& url) { Q_UNUSED(url); }
    virtual void startContextCommandPolling() {}
    virtual void refreshFileManagerMenusStatus() {}
    virtual void refreshSystemDefaultArchiverStatus() {}
    virtual bool fileManagerMenusEnabled() const { return false; }
    // Some file manager of the user's could show the menus once installed for the user.
    virtual bool canEnableFileManagerMenus() const { return false; }
    virtual bool fileManagerMenusPromptShown() const { return true; }
    virtual void setFileManagerMenusPromptShown(bool shown) { Q_UNUSED(shown); }
    // A silent file-manager command runs or has asked for the window to stay hidden.
    virtual bool silentContextActive() const { return false; }
    virtual void prepareNotificationAuthorization() {}
    // Installs the file-manager menus for the user and says what was done.
    virtual void installFileManagerMenus() {}

    // Menu commands.
    virtual void openArchiveWithPanel() {}
    virtual void beginCreateArchive() {}
    // Asks the main window for the update page and brings the application forward.
    virtual void showUpdateCheck() {}

    // Whether work runs (an extraction, a compression, a test ...) or its end is still being
    // told, and a way to hear of each change of that for as long as `context` lives.
    virtual bool isWorking() const { return false; }
    virtual void onWorkingChanged(QObject* context, std::function<void()> changed) {
        Q_UNUSED(context);
        Q_UNUSED(changed);
    }
    // The user closed the window while work runs: its end is told without the window.
    virtual void windowClosedDuringWork() {}
};
