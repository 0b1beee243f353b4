#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// A private (0700) temporary folder for one operation, removed with everything in it when the
// object goes away, on every path out of the operation. Removal never follows links and never
// reports an error.
//
// It lives in the system temporary directory, unless that directory is on another file system
// than the place the operation's results go to: then it is a hidden folder beside that place,
// so that handing the results over is a rename rather than a copy, and a large job does not
// fill a small in-memory /tmp.
//
// While it exists it is recorded (FolderRecord), so that when the process dies without removing
// it, a later one does (StagingFolder::removeAbandoned).
class FolderRecord;
class WorkFolder {
public:
    // `prefix` + a new upper-case UUID. `resultsGoTo`: the path (existing or not) whose file
    // system should hold the folder. Throws std::filesystem::filesystem_error when no folder
    // can be made.
    WorkFolder(const QString& prefix, const QString& resultsGoTo);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const QString& path() const { return m_path; }

    // The nearest folder at or above `path` that exists (following links, as opening it
    // would); "/" at worst.
    static QString nearestExistingFolder(const QString& path);
    // Whether both paths are on one file system (both must exist); false when unknown.
    static bool sameFileSystem(const QString& a, const QString& b);
    // Removes a tree without following links; errors are ignored.
    static void removeTree(const QString& path);
    static void removeTree(const QByteArray& nativePath);

private:
    QString m_path;
    std::unique_ptr<FolderRecord> m_record;
};

// A record, in the user's state folder, of a private folder that must not outlive the process
// that made it: an extraction's staging folder, a preview's decrypted copy. The record is held
// locked for as long as it exists, so when the process dies without removing the folder (a
// crash, a kill), a later one does (StagingFolder::removeAbandoned).
//
// It names each folder with what identifies it (device and inode), taken as the folder is made:
// a later process removes only that very folder, never one that has taken its name since, nor
// anything a record names that no run of this program made.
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
    // The recorded folder has just been made: records what it is. Until then a later process
    // removes none of it (a crash in between leaves the folder behind, never a wrong removal).
    void made();
    // `folder` has just been made to hold the recorded one (a destination or one of its
    // missing parents, outermost first): a later process removes it too, but only while empty.
    void madeToHold(const QString& folder);
    // Drops the record: the folder is gone, or is no longer this process's to remove.
    void forget();

private:
    void note(char kind, const QString& folder);

    QString m_record;
    QString m_folder;
    int m_fd = -1;
};

// The private folder an extraction fills before its items are placed: a hidden folder (0700)
// inside the destination itself, so that placing an item is always a rename on one file
// system, however small the volume or the temporary directory. The destination is made for
// it; folders made for nothing (the extraction failed) are removed again with it.
//
// While it exists it is recorded (FolderRecord), so that when the process dies without removing
// it, a later one does (removeAbandoned).
class StagingFolder {
public:
    // Makes `destination` (with missing parents) and the folder "." + `prefix` + a new
    // upper-case UUID in it. Throws std::filesystem::filesystem_error naming the destination.
    StagingFolder(const QString& prefix, const QString& destination);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const QString& path() const { return m_path; }

    // From now on the destination keeps the folders made for it, even if the operation fails.
    void keepDestination() { m_keepDestination = true; }

    // Removes the recorded folders (staging folders, preview copies, work folders, and the
    // destination folders made for them as far as they are empty) of processes that ended
    // without removing them (a crash, a kill). Never throws; folders of running processes are
    // left alone. A folder goes only while it is still the one its process made (a real folder
    // of this user, not a link), and its contents are removed through the opened folder, never
    // by a path that could lead elsewhere by then.
    static void removeAbandoned();

private:
    // Makes the destination's missing folders, noting each.
    void makeDestination(const QString& target);
    // Removes the folders made for the destination, as far as they are empty.
    void removeMadeFolders();

    QString m_path;
    QStringList m_madeFolders; // outermost first
    bool m_keepDestination = false;
    FolderRecord m_record;
};

// The staging folders of running extractions, by destination folder, so that progress can be
// measured where the tool writes while it runs.
namespace ExtractionStaging {

// Registers `staging` as filling `destination` for the lifetime of the object.
class Registration {
public:
    Registration(const QString& destination, const QString& staging);
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    QString m_destination;
    QString m_staging;
};

QStringList foldersFor(const QString& destination);

// What an extraction into `destination` has written so far, for the extraction's progress: the
// destination folder plus the staging folders that running extractions into it are filling
// (the tool writes there first; the items are then renamed into the destination). While an
// extraction runs, the destination is measured once and the staging folder incrementally, so
// sampling stays cheap however many files arrive; what is kept for that goes with the last
// registration for the destination.
qint64 measure(const QString& destination);

} // namespace ExtractionStaging
