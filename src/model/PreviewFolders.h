#pragma once

#include <QHash>
#include <QString>

#include <atomic>
#include <memory>

// The preview folders the model has made and not yet handed to the preview panel. They hold
// decrypted content, so none outlives its use: a folder is either handed over (the panel then
// removes it) or removed here, and whatever is still held when the keeper goes (the model is
// destroyed, the program quits) is removed. Main thread only, except for the flags.
class PreviewFolders {
public:
    // Set once a folder has been given up. Work still writing into it (an extraction cannot be
    // stopped) checks it when done and removes the folder again, so nothing it wrote remains.
    using AbandonFlag = std::shared_ptr<std::atomic<bool>>;

    PreviewFolders() = default;
    PreviewFolders(const PreviewFolders&) = delete;
    PreviewFolders& operator=(const PreviewFolders&) = delete;
    ~PreviewFolders() { removeAll(); }

    // Makes a new private folder directly inside the temporary folder, named with the preview
    // prefix and a new upper-case UUID. Throws std::filesystem::filesystem_error.
    QString create();
    AbandonFlag abandonFlag(const QString& folder) const { return m_folders.value(folder); }
    // The panel owns `folder` from now on.
    void handOver(const QString& folder) { m_folders.remove(folder); }
    void remove(const QString& folder);
    void removeAll();
    bool holds(const QString& folder) const { return m_folders.contains(folder); }

    // Removes `folder` only when it is one this program makes for previews: a real folder (not
    // a link) directly inside the temporary folder, named with the preview prefix. Any thread.
    static void removeFolder(const QString& folder);

    // Starts removing, away from the caller's thread, the staging folders and decrypted preview
    // copies that a process which died left behind (an abandoned extraction's may be large).
    static void removeAbandonedInBackground();

private:
    QHash<QString, AbandonFlag> m_folders;
};
