/*
 * Hands the model's preview requests to the shared FilePreviewer and keeps no state of its own.
 */
#include "ui/PreviewPanelAdapter.h"

#include "ui/FilePreviewer.h"

void PreviewPanelAdapter::show(std::shared_ptr<PreviewedFile> file) {
    FilePreviewer::shared().show(std::move(file));
}

void PreviewPanelAdapter::install() {
    PreviewPanel::install(std::make_shared<PreviewPanelAdapter>());
}
