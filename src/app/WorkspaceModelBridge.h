/*
 * Declares the shell's interface as carried out by a single model, held for as long as the bridge
 * lives. Callers go through the overrides, or take the model itself where they need more than
 * these offer.
 */
#pragma once

#include "app/ShellModelBridge.h"

#include <memory>

// The shell's bridge to the one workspace model, which it owns.
class WorkspaceModelBridge final : public ShellModelBridge {
public:
    explicit WorkspaceModelBridge(std::unique_ptr<ArchiveWorkspaceModel> model);
    ~WorkspaceModelBridge() override;

    // Lends the pointer without giving up ownership: it must not be deleted, nor used after the
    // bridge is gone.
    ArchiveWorkspaceModel* workspaceModel() override { return m_model.get(); }

    void ensureSharedMenuDefaults() override;
    void runPendingContextCommand() override;
    void runHandedContextCommand(qint64 action, const QStringList& paths, bool silent) override;
    void handleOpenedFileURL(const QUrl& url) override;
    void startContextCommandPolling() override;
    void refreshFileManagerMenusStatus() override;
    void refreshSystemDefaultArchiverStatus() override;
    bool silentContextActive() const override;
    void prepareNotificationAuthorization() override;
    void installFileManagerMenus() override;
    bool fileManagerMenusEnabled() const override;
    bool canEnableFileManagerMenus() const override;
    bool fileManagerMenusPromptShown() const override;
    void setFileManagerMenusPromptShown(bool shown) override;
    void openArchiveWithPanel() override;
    void beginCreateArchive() override;
    void showUpdateCheck() override;
    bool isWorking() const override;
    void onWorkingChanged(QObject* context, std::function<void()> changed) override;
    void windowClosedDuringWork() override;

private:
    // Set once in the constructor and not replaced by any method, so pointers lent out and signal
    // connections stay with the same model.
    std::unique_ptr<ArchiveWorkspaceModel> m_model;
};
