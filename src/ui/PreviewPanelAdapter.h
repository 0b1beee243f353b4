#pragma once

#include "model/PreviewPanel.h"

// Puts the program's one preview panel (FilePreviewer) behind the model's preview interface.
class PreviewPanelAdapter final : public PreviewPanel {
public:
    void show(const QString& filePath, const std::optional<QString>& text,
              const QString& previewFolder, const std::optional<QDateTime>& modifiedAt) override;

    // Installs the adapter for the model; call once, on the main thread, after the
    // application object exists.
    static void install();
};
