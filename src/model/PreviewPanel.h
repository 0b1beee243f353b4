#pragma once

#include <memory>

class PreviewedFile;

// The window side of entry previews. The model opens the member (and reads its text, off the
// main thread) and hands the opened file over here; the program installs the real panel at
// start-up. Until then nothing is shown. Installed and called on the main thread only.
class PreviewPanel {
public:
    // Preview folders are made directly inside the temporary folder with this name prefix.
    static constexpr const char* folderPrefix = "brimvale-preview-";

    virtual ~PreviewPanel() = default;

    // Shows `file`: its text in the text view when it has one, else the file itself. The panel
    // holds the file while it shows it and closes it when it shows another one, when it closes
    // and when the program quits: a copy made for the preview (decrypted content) goes then.
    virtual void show(std::shared_ptr<PreviewedFile> file) = 0;

    // Installing nothing restores the default of no panel.
    static void install(std::shared_ptr<PreviewPanel> panel);
    static std::shared_ptr<PreviewPanel> installed();
};
