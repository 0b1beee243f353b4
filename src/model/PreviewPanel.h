#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

// The window side of entry previews. The model prepares a file (and its text, read off the
// main thread) and hands it over here; the program installs the real panel at start-up. Until
// then nothing is shown. Installed and called on the main thread only.
class PreviewPanel {
public:
    // Preview folders are made directly inside the temporary folder with this name prefix; the
    // panel removes only folders that carry it.
    static constexpr const char* folderPrefix = "brimvale-preview-";

    virtual ~PreviewPanel() = default;

    // Shows `filePath`: `text` in the text view when there is one, else the file itself.
    // A non-empty `previewFolder` is handed over with the file: it holds decrypted content, so
    // the panel removes it when it shows another file, when it closes and when the program
    // quits. `modifiedAt` is the date the archive holds for the entry, none when it holds none:
    // the copy's own dates tell only when it was made.
    virtual void show(const QString& filePath, const std::optional<QString>& text,
                      const QString& previewFolder, const std::optional<QDateTime>& modifiedAt) = 0;

    // Installing nothing restores the default of no panel.
    static void install(std::shared_ptr<PreviewPanel> panel);
    static std::shared_ptr<PreviewPanel> installed();
};
