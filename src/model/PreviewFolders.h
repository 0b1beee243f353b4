#pragma once

#include "engines/FolderRecord.h"
#include "engines/HeldFolder.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// One preview's folder: made private (0700) directly inside the temporary folder and held by the
// descriptor got when it was made, for as long as the preview lasts. Where others may rename
// what the temporary folder holds, the folder's name can lead to a folder of theirs at any
// moment; the descriptor cannot. The extraction fills it through path(), the member is opened
// through descriptor(), and removal empties it through the descriptor too, so a decrypted copy
// goes wherever the folder was moved to. While anything may be in it, it is recorded
// (FolderRecord), so that when the process dies first, a later start removes it.
class PreviewFolder {
public:
    PreviewFolder(HeldFolder folder, FolderRecord record);
    // Removes it: a folder nobody holds any longer is no preview's.
    ~PreviewFolder();
    PreviewFolder(const PreviewFolder&) = delete;
    PreviewFolder& operator=(const PreviewFolder&) = delete;

    // "/proc/self/fd/N", for the extraction to write into.
    QString path() const { return m_folder.path(); }
    int descriptor() const { return m_folder.descriptor(); }
    // Where it was made, for the user's eyes.
    const QString& shownPath() const { return m_folder.shownPath(); }

    // Gives the folder up and removes it, whoever holds it still: what it holds through the
    // descriptor, then the folder by its name while that name is still this folder. The record
    // goes once nothing is left in it. Any thread.
    void remove();
    // Work that wrote into the folder calls this when it ends: when the folder was given up
    // meanwhile, what the work wrote after the removal goes too.
    void clearUpIfAbandoned();

private:
    std::mutex m_lock;
    HeldFolder m_folder;
    FolderRecord m_record;
    std::atomic<bool> m_abandoned{false};
};

// The preview folders the model has made and not yet handed to the preview panel. They hold
// decrypted content, so none outlives its use: a folder is either handed over with the file the
// panel shows (the panel then lets it go) or removed here, and whatever is still held when the
// keeper goes (the model is destroyed, the program quits) is removed. Main thread only.
class PreviewFolders {
public:
    PreviewFolders() = default;
    PreviewFolders(const PreviewFolders&) = delete;
    PreviewFolders& operator=(const PreviewFolders&) = delete;
    ~PreviewFolders() { removeAll(); }

    // Makes a new private folder directly inside the temporary folder, named with the preview
    // prefix and a new upper-case UUID, and holds it. Throws std::filesystem::filesystem_error.
    std::shared_ptr<PreviewFolder> create();
    // The panel holds `folder` from now on.
    void handOver(const std::shared_ptr<PreviewFolder>& folder) { m_folders.removeOne(folder); }
    void remove(const std::shared_ptr<PreviewFolder>& folder);
    void removeAll();

    // Starts removing, away from the caller's thread, the staging folders and decrypted preview
    // copies that a process which died left behind (an abandoned extraction's may be large).
    static void removeAbandonedInBackground();

private:
    QList<std::shared_ptr<PreviewFolder>> m_folders;
};
