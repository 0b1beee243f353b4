#include "ui/PreviewPanelAdapter.h"

#include "ui/FilePreviewer.h"

#include <string_view>

// Both sides must agree on which folders are preview folders, or the panel would keep the
// model's folders (and their decrypted content) on disk.
static_assert(std::string_view(PreviewPanel::folderPrefix) ==
              std::string_view(FilePreviewer::previewFolderPrefix));

void PreviewPanelAdapter::show(const QString& filePath, const std::optional<QString>& text,
                               const QString& previewFolder) {
    FilePreviewer::shared().show(filePath, text, previewFolder);
}

void PreviewPanelAdapter::install() {
    PreviewPanel::install(std::make_shared<PreviewPanelAdapter>());
}
