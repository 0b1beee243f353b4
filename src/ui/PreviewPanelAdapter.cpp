#include "ui/PreviewPanelAdapter.h"

#include "ui/FilePreviewer.h"

void PreviewPanelAdapter::show(const QString& filePath, const std::optional<QString>& text,
                               const QString& previewFolder,
                               const std::optional<QDateTime>& modifiedAt) {
    FilePreviewer::shared().show(filePath, text, previewFolder, modifiedAt);
}

void PreviewPanelAdapter::install() {
    PreviewPanel::install(std::make_shared<PreviewPanelAdapter>());
}
