#include "ui/PreviewPanelAdapter.h"

#include "ui/FilePreviewer.h"

void PreviewPanelAdapter::show(const QString& filePath, const std::optional<QString>& text,
                               const QString& previewFolder) {
    FilePreviewer::shared().show(filePath, text, previewFolder);
}

void PreviewPanelAdapter::install() {
    PreviewPanel::install(std::make_shared<PreviewPanelAdapter>());
}
