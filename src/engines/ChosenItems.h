#pragma once

#include "engines/ArchivePlacement.h"
#include "engines/HeldFolder.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <memory>
#include <vector>

class WorkFolder;

// The items a new archive is made of, reached once as the job starts, and what the tools read
// them through from then on.
//
// Each chosen path is walked to as a destination is (HeldFolder::openEntry): a link on the way
// that others may have put there is refused; a chosen item that is itself a link is stored as a
// link and never followed. The tools read by path, long after they listed what they read, so
// what they are given is a view nobody else can change:
// - an item in a folder that only the user or the administrator can change, and with nothing
//   inside it that anyone else can change, is read where it is, through the folder held since
//   the walk: no name on the way to it or inside it can be given to anything else;
// - any other item is mirrored before the tool starts, through descriptors only, into a private
//   folder (0700) on its own file system: its folders made anew with their modes, times and, as
//   far as the user may set them, owners; its files hard links to the files the walk found there
//   (copies where no link can be made); its links links again. Whatever is renamed or put in
//   the place of a folder inside it later, the tool reads what the walk found, under the same
//   names.
// Pipes, sockets and devices are left out (special()); the job's own folders are never walked
// into. The mirrors go with this object, on every path out; while they exist they are recorded
// (WorkFolder), so that a process that dies does not leave them behind.
class ChosenItems {
public:
    // Where the tool finds an item: the held folder it is in ("/proc/self/fd/N") and its name
    // there, the name it is archived under.
    struct Place {
        QString folder;
        QString name;
        QString path() const { return folder + QLatin1Char('/') + name; }
    };

    // Walks to `sources` and mirrors those that need it. `work` is the job's own folder, never
    // walked into. Throws compressionFailed: for a link on the way that others may have put
    // there (compress.error.sourceLink), for an item that is not there, and for one (or a folder
    // inside one) that cannot be read or mirrored.
    ChosenItems(const QStringList& sources, const WorkFolder& work);
    ~ChosenItems();
    ChosenItems(const ChosenItems&) = delete;
    ChosenItems& operator=(const ChosenItems&) = delete;

    // One place per item kept (chosen special files are not), in the order given.
    const QList<Place>& places() const { return m_places; }
    QStringList paths() const;
    // What was left out. `inside` names those inside every chosen folder; `insidePaths` only those
    // a tool meets where it reads in place, where it is to leave them out by path.
    const ArchivePlacement::SpecialFiles& special() const { return m_special; }
    // The descriptors a tool needs to reach places().
    std::vector<int> descriptors() const;
    // Where the folder at `ownFolder` ("/proc/self/fd/N": the job's work folder) and the mirrors
    // lie inside an item read in place, as a tool walking it meets them.
    QList<ArchivePlacement::OwnFolderInside> ownFoldersInside(const QString& ownFolder) const;

private:
    struct Mirror;
    // Walks to one chosen item and reads it in place or mirrors it.
    void take(const QString& source);
    // The mirror for items on `device`, made on first need beside `besides`.
    Mirror& mirrorFor(dev_t device, const HeldFolder& besides);

    std::vector<HeldFolder::Identity> m_own;
    // A folder walked to, where items are, and whether anyone but the user or the administrator
    // may rename things in it.
    struct Walked {
        std::unique_ptr<HeldFolder> folder;
        bool closed = false;
    };
    // A folder in a mirror, and its path for the tools.
    struct MirrorFolder {
        platform::UniqueFd fd;
        QString path;
    };
    // The folder in the mirror for `device` that mirrored items of `walked` go in.
    const MirrorFolder& mirrorFolder(const Walked& walked, dev_t device);

    // By the path walked, for the items after.
    std::deque<Walked> m_folders;
    QHash<QString, const Walked*> m_walkedTo;
    std::vector<std::unique_ptr<Mirror>> m_mirrors;
    std::map<std::pair<const Walked*, dev_t>, MirrorFolder> m_mirrorFolders;
    QList<Place> m_places;
    QStringList m_foldersInPlace; // the paths of the folders chosen that are read in place
    ArchivePlacement::SpecialFiles m_special;
};
