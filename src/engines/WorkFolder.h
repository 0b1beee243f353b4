#pragma once

#include "engines/ExtractionDestination.h"
#include "engines/FolderRecord.h"
#include "engines/HeldFolder.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// A private (0700) temporary folder for one operation, removed with everything in it when the
// object goes away, on every path out of the operation. Removal never follows links and never
// reports an error.
//
// It lives in the system temporary directory, unless that directory is on another file system
// than the folder the operation's results go to: then it is a hidden folder in that folder, so
// that handing the results over is a rename rather than a copy, and a large job does not fill a
// small in-memory /tmp. Either place may be one where others can rename what is in it: the
// folder is made in the results' folder as it is held (never by its path again), and reached
// only through what was opened when it was made (HeldFolder).
//
// While it exists it is recorded (FolderRecord), so that when the process dies without removing
// it, a later one does.
class WorkFolder {
public:
    // `prefix` + a new upper-case UUID, in the temporary directory. Throws
    // std::filesystem::filesystem_error when no folder can be made.
    explicit WorkFolder(const QString& prefix);
    // The same, in `resultsGoTo` (hidden) when the temporary directory is on another file system.
    WorkFolder(const QString& prefix, const HeldFolder& resultsGoTo);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // The way to the folder ("/proc/self/fd/N"); a tool given a path below it is started with
    // descriptor().
    QString path() const { return m_folder.path(); }
    int descriptor() const { return m_folder.descriptor(); }
    // Where it was made, for the user's eyes.
    const QString& shownPath() const { return m_folder.shownPath(); }
    // The folder itself, as held.
    HeldFolder& folder() { return m_folder; }

    // Whether both paths are on one file system (both must exist); false when unknown.
    static bool sameFileSystem(const QString& a, const QString& b);
    // Removes a tree without following links; errors are ignored.
    static void removeTree(const QString& path);
    static void removeTree(const QByteArray& nativePath);

private:
    void makeInTemporaryDirectory(const QString& prefix, const QString& uuid, const QString& temp);

    FolderRecord m_record;
    HeldFolder m_folder;
};

// The private folder an extraction fills before its items are placed: a hidden folder (0700)
// inside the destination itself, so that placing an item is always a rename on one file
// system, however small the volume or the temporary directory.
//
// The destination is opened as it stands when the folder is made (ExtractionDestination), its
// missing folders made; a destination the caller already holds is given by its
// "/proc/self/fd/N" path and reached through that folder. The destination, the folders made
// for it and the staging folder are each held from the moment they are opened or made
// (HeldFolder): in a folder others may write in, whatever they rename or put in their places,
// the work goes on in the folders this run opened and made, and clean-up takes nothing but what
// this run made. Folders made for nothing (the extraction failed) are removed again.
//
// While it exists it is recorded (FolderRecord), so that when the process dies without removing
// it, a later one does.
class StagingFolder {
public:
    // Opens `destination` (making its missing folders) and makes the folder "." + `prefix` + a
    // new upper-case UUID in it, with an empty folder "out" inside for the items. Throws
    // extractionFailed for a way to the destination it refuses (ExtractionDestination), else
    // std::filesystem::filesystem_error naming the destination.
    StagingFolder(const QString& prefix, const QString& destination);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // The way to the staging folder ("/proc/self/fd/N"), a private place for lists and such.
    QString path() const { return m_work.path(); }
    // Where the items go before they are placed: "out" in it, held too.
    QString itemsPath() const { return m_items.path(); }
    // The way to the destination, held since it was opened or made.
    QString destinationPath() const { return m_destination->path(); }
    // Where the destination was when it was opened or made, for the user's eyes.
    const QString& shownDestination() const { return m_destination->shownPath(); }
    // The descriptors a tool that writes the items needs.
    std::vector<int> descriptors() const;
    // Where the staging folder was made, for the user's eyes.
    const QString& shownPath() const { return m_work.shownPath(); }
    // Its name in the destination.
    QByteArray nameInDestination() const;

    // Empties the items folder, for a run that starts over.
    void emptyItems() const { m_items.emptyOut(); }

    // From now on the destination keeps the folders made for it, even if the operation fails.
    void keepDestination() { m_destination->keep(); }

private:
    // Goes last, once the staging folder in it is gone.
    std::optional<ExtractionDestination> m_destination;
    FolderRecord m_record;
    HeldFolder m_work;
    HeldFolder m_items;
};
