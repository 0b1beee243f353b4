#pragma once

#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFileDevice>
#include <QString>

#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

// Folders and files that hold what only this user should see or change: settings shared with
// the file-manager helper, diagnostics with full paths. Folders are 0700, files 0600.
namespace platform::PrivateFiles {

// The folder at `path` (absolute) as a place for what the program keeps for this user: made
// (0700) when missing, or taken when it is a real folder (not a link) of this user's that
// nobody else may write in. Every folder above it must be one that only this user or the
// administrator can change, or one with the sticky bit (as /tmp), where nobody else can rename
// what is this user's: else someone could put another folder in its place at any moment. (A
// folder above may be writable by the user's own group, one named after the user that lists
// nobody else.) Others lose what access they still have (reading, entering) when `narrow` is
// set. Missing folders above it are made (0700) when `makeAbove` is set. Gives the folder's path
// with the links above it resolved, which leads to it for as long as it stays; nothing when the
// folder cannot be had, with what is wrong in `problem` (for the log).
std::optional<QString> ownFolder(const QString& path, bool makeAbove, bool narrow = true,
                                 QString* problem = nullptr);

// A folder the program makes its own private folders in (the temporary folder): it and every
// folder above it only this user or the administrator can change, or carry the sticky bit.
// Made (0700) when missing. Gives its path with the links resolved; nothing, with what is wrong
// in `problem`, when it is no such place.
std::optional<QString> sharedParent(const QString& path, QString* problem = nullptr);

// Whether anyone but this user and the administrator may add, rename or remove entries in the
// folder `folder` describes, a sticky bit aside: it is another user's, or others may write in it
// (its group counts unless it is the user's own group, named after her, with nobody else in it).
bool othersMayWrite(const struct stat& folder);

// Whether a link `link` found in `folder` can only have been put there by this user or the
// administrator, so that where it leads is hers to have chosen: it sits in a folder nobody else
// may change, or in a sticky folder of hers or the administrator's and is hers or the
// administrator's. Who owns a link alone says nothing where others may rename theirs onto it.
bool linkIsTrusted(const struct stat& folder, const struct stat& link);

// For walking a path one name at a time: puts the names of `path` on `pending`, whose last
// element is walked next ("." and empty names left out).
void pushNamesReversed(QByteArrayList& pending, const QByteArray& path);

// Where the link opened as `linkFd` (O_PATH | O_NOFOLLOW) leads, read from that one link.
std::optional<QByteArray> linkTarget(int linkFd);

// ownFolder(path, true, narrowExisting): whether a folder of this user's alone is there now.
bool makeFolder(const QString& path, bool narrowExisting = false);

// ownFolder(path, false): the folder above must exist; others lose what access they still have.
bool makeOwnFolder(const QString& path);

// Whether nobody but this user (and the administrator) could have put what `file` holds: its
// folder is this user's and others cannot write in it, and the file, when it exists, is this
// user's (a link as well as what it leads to).
bool isUsersOwn(const QString& folder, const QString& file);

// Replaces `path` as a whole with `bytes`, readable by this user alone. Its folder must exist.
// On failure (a full disk among them) the old file stays as it was. A link at `path` is
// replaced itself, never written through.
bool write(const QString& path, const QByteArray& bytes);
// The same with other permissions; `error` (when given) says what went wrong.
bool write(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
           QString* error = nullptr);
// Appends `bytes` to `path`, creating it readable by this user alone; an older file that others
// could read is narrowed. Only a regular file of this user's is appended to, never a link.
bool append(const QString& path, const QByteArray& bytes);

// Renames `name` in the folder `fromDir` to `newName` in `toDir` (either AT_FDCWD for paths)
// without replacing anything there: 0, or what the system refused (EEXIST when the new name is
// taken). A file system that takes no rename flags (NFS, CIFS, older FUSE ones) gets
// renameCheckingFirst instead.
int renameNoReplace(int fromDir, const QByteArray& name, int toDir, const QByteArray& newName);
// Looks at the new name, then renames: EEXIST when it is taken. Another program could still
// take the name between the two steps.
int renameCheckingFirst(int fromDir, const QByteArray& name, int toDir, const QByteArray& newName);

// Removes a tree without following links and without going into another file system, opening
// up on the way the folders an archive marked read-only; errors are ignored. Below the root
// everything is reached through the folders as opened, so a folder put in the place of one
// meanwhile is never entered nor opened up.
void removeTree(const QString& path);
void removeTree(const QByteArray& nativePath);

// Whether a folder entry's name is "." or "..".
inline bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The steps of such a removal, for folders held open. A folder is taken only while it is still
// the real folder `device`, `inode` found at its name (and, `onlyOwn`, one of this user's).
// The folder `name` in the folder open at `parentFd`, opened for listing without following a
// link; one an archive made read-only is opened up first, through the descriptor, or what it
// holds could not go.
UniqueFd openFolderToEmpty(int parentFd, const char* name, dev_t device, ino_t inode, bool onlyOwn);
// Removes the empty folder `name` from the folder open at `parentFd`.
bool removeEmptyFolder(int parentFd, const char* name, dev_t device, ino_t inode, bool onlyOwn);
// Removes what the folder open at `folder` holds, going into folders only by descriptor and
// never into another file system, so that a link or a folder put in place of one meanwhile is
// never followed. What cannot go stays.
void removeContents(UniqueFd folder, dev_t device, bool onlyOwn);

} // namespace platform::PrivateFiles
