#pragma once

#include "model/PreviewPanel.h"

// Puts the program's one preview panel (FilePreviewer) behind the model's preview interface.
class PreviewPanelAdapter final : public PreviewPanel {
public:
    void show(std::shared_ptr<PreviewedFile> file) override;

    // Installs the adapter for the model; call once, on the main thread, after the
    // application object exists.
    static void install();
};
