#pragma once

#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

// A folder the program holds open: one it made for its work (a work folder, a destination it
// made for an extraction) or one the user chose. From the moment it is made or opened it is
// reached only through the descriptor it got then, never by its name again: where others may
// write beside it, its name can be given to something else at any moment, but the descriptor
// stays on this folder whatever it is called by then.
//
// path() is the way to it for everyone, this process and the tools it starts alike:
// "/proc/self/fd/N", which the kernel resolves through the descriptor. A tool that is to reach
// it is started with the descriptor (ToolProcess::Launch::inherited), so the same path leads
// there in the tool too.
class HeldFolder {
public:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
    };

    // What a folder must be, once made and opened, to be taken for the one just made.
    enum class Access {
        // Work: a new empty folder of this user that nobody else may enter or write in.
        privateToUser,
        // A destination made for the user: a new empty folder of this user; others keep the
        // access the folder above gives them.
        asMade,
    };

    // Thrown where the way to a chosen place is refused rather than failing: the name of a
    // folder to be made is taken, or a link on the way is another user's.
    class Refusal : public std::filesystem::filesystem_error {
    public:
        enum class Reason {
            taken,      // something (a link included) stands at the name of a folder to make
            othersLink, // a link in a folder others may change: anybody's to aim, not her choice
        };
        Refusal(Reason reason, const QString& shown);
        Reason reason() const { return m_reason; }

    private:
        Reason m_reason;
    };

    HeldFolder() = default;
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // The existing folder at `path`, as a lookup of that path finds it now, links followed:
    // a place the user chose. Throws std::filesystem::filesystem_error naming `path`.
    static HeldFolder openExisting(const QString& path);

    // Makes the folder `name` in `parent` with `mode` and holds it. What stands at the name once
    // it is opened must be a new folder as `access` says: a link, another user's folder or a
    // folder with something in it put there meanwhile is refused (filesystem_error, EEXIST,
    // naming the folder), and so is a name that was taken before, unless `takeOwnExisting`:
    // then an existing real folder of this user is taken as it is (two runs of this user making
    // the same destination).
    static HeldFolder make(const HeldFolder& parent, const QByteArray& name, mode_t mode,
                           Access access, bool takeOwnExisting = false);

    // The folder at `path` as it stands: walked from the root one name at a time, each opened
    // without following a link, so that no name on the way is looked at twice. A link on the way
    // is followed only when nobody but the user or the administrator can have put it there
    // (PrivateFiles::linkIsTrusted): in a folder others may change, a link is anybody's choice
    // of place, not the user's, whoever owns it (Refusal othersLink). A "/proc/self/fd/N" path
    // of a held folder is walked from that folder. Each missing folder is made there and then
    // (Access::asMade); a name taken by then is refused (Refusal taken), unless by a real folder
    // of the user's own, which another of her jobs on its way to the same place made: that one
    // is taken as found. Returns the folder the walk last found existing, then the folders made
    // (or so taken) below it, outermost first: the last is the place. `made` is told of each
    // folder as soon as this walk made it. Throws std::filesystem::filesystem_error naming the
    // place where the walk stopped.
    static std::vector<HeldFolder>
    openWalking(const QString& path, const std::function<void(const HeldFolder&)>& made = {});
    // The existing folder at `path`, walked to the same way; a missing folder on the way is not
    // made (filesystem_error, ENOENT).
    static HeldFolder openChosen(const QString& path);

    // What stands at the end of a path the user chose (an archive to read, an item to compress),
    // reached by the same walk: the folder it sits in, held, and the entry itself, opened
    // O_PATH without following a link, as it was when the walk reached it. Links on the way are
    // followed by the walk's rule, and so is one at the end unless it is `kept`: the entry is
    // then that link itself (an item to compress that is a link is stored as one, never
    // followed). Otherwise `fd` is never a link.
    struct Entry;
    enum class LastLink { followed, kept };
    // Throws as openChosen does; a path that ends at the root (or climbs to a folder by "..") is
    // no entry (EISDIR).
    static Entry openEntry(const QString& path, LastLink last = LastLink::followed);

    // Makes a new folder for the user (Access::asMade) in `parent`: `name`, or while that is
    // taken by anything (a link included), "name 2", "name 3", ..., each tried by making it,
    // never by a look beforehand. Refusal taken when what is found once it is made is not it.
    static HeldFolder makeNumbered(const HeldFolder& parent, const QByteArray& name, mode_t mode);

    bool isHeld() const { return m_fd.valid(); }
    // Whether this run made it (rather than finding it there).
    bool madeHere() const { return m_parent.valid(); }
    int descriptor() const { return m_fd.get(); }
    // "/proc/self/fd/N": whatever the folder is called by now, this leads to it, and a path
    // below it only to what it holds.
    QString path() const;
    // Where the folder was when it was made or opened: for the user's eyes and for records.
    const QString& shownPath() const { return m_shown; }
    Identity identity() const { return m_identity; }
    // When the file system says the folder was born, if it says.
    const std::optional<timespec>& birth() const { return m_birth; }

    // Removes what the folder holds through its descriptor, never following a link and never
    // into another file system; what cannot go stays.
    void emptyOut() const;
    // Removes the folder by its name from the folder it was made in, only while that name is
    // still this very folder and it is empty: no other folder put there, and nothing put in
    // this one by then, can be taken with it. True when it is gone.
    bool removeIfEmpty() const;
    // Both: a run's end with its own work folder.
    void remove() const;
    // Lets the folder go without removing anything.
    void close();

    // Where `name` in `parent` is, for the user's eyes and for records.
    static QString shownBelow(const HeldFolder& parent, const QByteArray& name);
    // The place to show the user for `path`: one below a held folder's "/proc/self/fd/N" reads
    // below the place the folder was made or opened; any other path as it is.
    static QString shown(const QString& path);
    static QByteArray shown(const QByteArray& nativePath);
    // The descriptor a "/proc/self/fd/N..." path reaches through, if it names a held folder.
    static std::optional<int> descriptorOf(const QString& path);
    // Adds to `into` what a process must have to follow a "/proc/self/fd/N..." path of a held
    // folder, where `into` lacks it: the folder's descriptor, then those its entries lead to
    // (reachesAlso). Nothing for any other path.
    static void addDescriptorsFor(const QString& path, std::vector<int>& into);

    // Entries of this folder lead to these held descriptors ("/proc/self/fd/K" links): whoever is
    // handed a path below the folder is handed them too (addDescriptorsFor). They must stay open
    // for as long as the folder is held.
    void reachesAlso(const std::vector<int>& descriptors);
    // Names places below the folder as below `shown` from now on: a folder of links that stands
    // for another folder is shown as that one.
    void showAs(const QString& shown);

    // Whether the folder holds nothing, as a listing through the descriptor finds it.
    bool isEmpty() const;

private:
    HeldFolder(platform::UniqueFd fd, platform::UniqueFd parent, QByteArray name, QString shown);
    // Holds what was just made (or, `existed`, found) at `name` in `parent`, once it proves to be
    // what `access` asks for; `makingStarted` is when the making began.
    static HeldFolder takeMade(const HeldFolder& parent, const QByteArray& name,
                               const QString& shown, Access access, bool existed,
                               const timespec& makingStarted);
    // openWalking, making missing folders only when `makeMissing`; with `entry`, the walk's end
    // is an entry of any kind (a link itself when `keepLastLink`), given there, and nothing is
    // returned.
    static std::vector<HeldFolder> walk(const QString& path,
                                        const std::function<void(const HeldFolder&)>& made,
                                        bool makeMissing, Entry* entry, bool keepLastLink = false);
    // Makes `name` in `parent` for the walk, or takes a real folder of the user's own found there
    // (false); either goes on `chain`. Refusal taken for anything else at the name.
    static bool makeOrTakeOwn(std::vector<HeldFolder>& chain, const HeldFolder& parent,
                              const QByteArray& name);
    // A new folder for the user at `name`, none when the name is taken; Refusal taken when what
    // stands there once it is made is not the folder made.
    static std::optional<HeldFolder> makeIfFree(const HeldFolder& parent, const QByteArray& name,
                                                mode_t mode);
    void track();
    void untrack();

    platform::UniqueFd m_fd;
    platform::UniqueFd m_parent; // where it was made; none for one opened by path
    QByteArray m_name;
    QString m_shown;
    Identity m_identity;
    std::optional<timespec> m_birth;
};

// What stands at the end of a path the user chose, as HeldFolder::openEntry reached it.
struct HeldFolder::Entry {
    HeldFolder folder;     // where it sits, held
    QByteArray name;       // its name there
    platform::UniqueFd fd; // O_PATH; a link only when asked to keep one
    struct stat status {};
    QString shown; // where it is, for the user's eyes
};

// Removal that never goes anywhere by a name that could lead elsewhere by then.
namespace FolderRemoval {

// The folder `name` in the folder open at `parentFd`, opened for reading without following a
// link, when it is `expected`, a real folder of this user. One an archive made read-only is
// opened up first, or what it holds could not go.
platform::UniqueFd openOwnFolder(int parentFd, const char* name,
                                 const HeldFolder::Identity& expected);

// Removes the empty folder `name` from the folder open at `parentFd`, while it is `expected`, a
// real folder of this user.
bool removeOwnEmptyFolder(int parentFd, const char* name, const HeldFolder::Identity& expected);

// Removes what the folder open at `folder` holds, going into folders only by descriptor and
// only into real folders of this user on `device`, so that a link or a folder put in place of
// one meanwhile is never followed. What cannot go stays.
void removeContents(platform::UniqueFd folder, dev_t device);

} // namespace FolderRemoval
