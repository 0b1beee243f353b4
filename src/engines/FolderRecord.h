#pragma once

#include <QByteArray>
#include <QString>

class HeldFolder;

// A record, in the user's state folder, of a private folder that must not outlive the process
// that made it: an extraction's staging folder, a creation's work folder, a preview's copy. The
// record is held locked for as long as it exists, so when the process dies without removing the
// folder (a crash, a kill), a later one does (removeAbandoned).
//
// It names each folder with what tells it from every other folder, later ones included: its
// device and inode, when the file system says so its birth time, and for a folder removed with
// what it holds, a mark that only the run that made it put inside. A later process removes only
// that very folder, never one that has taken its name or its inode since, nor anything a record
// names that no run of this program made.
class FolderRecord {
public:
    FolderRecord() = default;
    // Starts the record of `folder`, whose name must end with "-" + `uuid`, before anything is
    // made; made() completes it. Without a record the folder still works; only the clean-up
    // after a crash is lost.
    FolderRecord(const QString& folder, const QString& uuid);
    ~FolderRecord() { forget(); }
    FolderRecord(FolderRecord&& other) noexcept;
    FolderRecord& operator=(FolderRecord&& other) noexcept;
    FolderRecord(const FolderRecord&) = delete;
    FolderRecord& operator=(const FolderRecord&) = delete;

    bool isHeld() const { return m_fd >= 0; }
    // The recorded folder has just been made: marks it and records what it is. Until then a
    // later process removes none of it (a crash in between leaves the folder behind, never a
    // wrong removal).
    void made(const HeldFolder& folder);
    // `folder` has just been made to hold the recorded one (a destination or one of its
    // missing parents, outermost first): a later process removes it too, but only while empty.
    void madeToHold(const HeldFolder& folder);
    // Drops the record: the folder is gone, or is no longer this process's to remove.
    void forget();

    // Removes the recorded folders (staging folders, preview copies, work folders, and the
    // destination folders made for them as far as they are empty) of processes that ended
    // without removing them. Never throws; folders of running processes are left alone. A
    // folder goes only while it is still the one its process made, and its contents are removed
    // through the opened folder, never by a path that could lead elsewhere by then.
    static void removeAbandoned();

private:
    void note(char kind, const HeldFolder& folder, const QByteArray& mark);

    QString m_record;
    QString m_folder;
    int m_fd = -1;
};
