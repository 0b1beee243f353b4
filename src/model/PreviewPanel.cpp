/*
 * Keeps the installed panel in one function-local static, created on first use; callers of
 * installed share its ownership.
 */
#include "model/PreviewPanel.h"

namespace {

std::shared_ptr<PreviewPanel>& installedPanel() {
    static std::shared_ptr<PreviewPanel> panel;
    return panel;
}

} // namespace

void PreviewPanel::install(std::shared_ptr<PreviewPanel> panel) {
    installedPanel() = std::move(panel);
}

std::shared_ptr<PreviewPanel> PreviewPanel::installed() {
    return installedPanel();
}
