#pragma once

#include "app/ShellModelBridge.h"

#include <memory>

// The shell's bridge to the one workspace model, which it owns.
//
// The model's file-manager command hand-off, extension status, default-archiver status,
// and notifications are not built yet; their steps do nothing here until
// they are. Until then a file opened with the program is opened as an archive, and the
// file-manager extension is not offered.
class WorkspaceModelBridge final : public ShellModelBridge {
public:
    explicit WorkspaceModelBridge(std::unique_ptr<ArchiveWorkspaceModel> model);
    ~WorkspaceModelBridge() override;

    ArchiveWorkspaceModel* workspaceModel() override { return m_model.get(); }

    void handleOpenedFileURL(const QUrl& url) override;
    bool finderSyncExtensionEnabled() const override;
    bool finderSyncPromptShown() const override;
    void setFinderSyncPromptShown(bool shown) override;
    void openArchiveWithPanel() override;
    void beginCreateArchive() override;
    void showUpdateCheck() override;

private:
    std::unique_ptr<ArchiveWorkspaceModel> m_model;
};
