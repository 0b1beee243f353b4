#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Folders and files that hold what only this user should see or change: settings shared with
// the file-manager helper, diagnostics with full paths. Folders are 0700, files 0600.
namespace platform::PrivateFiles {

// Creates `path` (0700) and any missing parents. A folder that exists already is left as it
// is, unless `narrowExisting` is set and it is this user's: then others lose their access.
// Gives whether a folder is there now.
bool makeFolder(const QString& path, bool narrowExisting = false);

// Makes `path` (its parent must exist) a folder for this user alone: created 0700, or, when it
// is there already, kept only if it is a real folder (not a link) owned by this user, with
// others' access taken away. False when it is anything else, so a folder another user made
// first under a name in a shared place is never used.
bool makeOwnFolder(const QString& path);

// Whether nobody but this user (and the administrator) could have put what `file` holds: its
// folder is this user's and others cannot write in it, and the file, when it exists, is this
// user's (a link as well as what it leads to).
bool isUsersOwn(const QString& folder, const QString& file);

// Replaces `path` as a whole with `bytes`, readable by this user alone. Its folder must exist.
// On failure (a full disk among them) the old file stays as it was.
bool write(const QString& path, const QByteArray& bytes);
// The same with other permissions; `error` (when given) says what went wrong.
bool write(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
           QString* error = nullptr);
// Appends `bytes` to `path`, creating it readable by this user alone; an older file that others
// could read is narrowed.
bool append(const QString& path, const QByteArray& bytes);

// Renames `name` in the folder `fromDir` to `newName` in `toDir` (either AT_FDCWD for paths)
// without replacing anything there: 0, or what the system refused (EEXIST when the new name is
// taken). A file system that takes no rename flags (NFS, CIFS, older FUSE ones) gets
// renameCheckingFirst instead.
int renameNoReplace(int fromDir, const QByteArray& name, int toDir, const QByteArray& newName);
// Looks at the new name, then renames: EEXIST when it is taken. Another program could still
// take the name between the two steps.
int renameCheckingFirst(int fromDir, const QByteArray& name, int toDir, const QByteArray& newName);

// Removes a tree without following links, opening up on the way the folders an archive marked
// read-only; errors are ignored.
void removeTree(const QString& path);
void removeTree(const QByteArray& nativePath);

} // namespace platform::PrivateFiles
