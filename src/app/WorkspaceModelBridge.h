#pragma once

#include "app/ShellModelBridge.h"

#include <memory>

// The shell's bridge to the one workspace model, which it owns.
class WorkspaceModelBridge final : public ShellModelBridge {
public:
    explicit WorkspaceModelBridge(std::unique_ptr<ArchiveWorkspaceModel> model);
    ~WorkspaceModelBridge() override;

    ArchiveWorkspaceModel* workspaceModel() override { return m_model.get(); }

    void ensureSharedMenuDefaults() override;
    void runPendingContextCommand() override;
    void handleOpenedFileURL(const QUrl& url) override;
    void startFinderContextPolling() override;
    void refreshFinderSyncExtensionStatus() override;
    void refreshSystemDefaultArchiverStatus() override;
    bool silentContextActive() const override;
    void prepareNotificationAuthorization() override;
    void openExtensionsSettings() override;
    bool finderSyncExtensionEnabled() const override;
    bool canEnableFinderSyncExtension() const override;
    bool finderSyncPromptShown() const override;
    void setFinderSyncPromptShown(bool shown) override;
    void openArchiveWithPanel() override;
    void beginCreateArchive() override;
    void showUpdateCheck() override;

private:
    std::unique_ptr<ArchiveWorkspaceModel> m_model;
};
