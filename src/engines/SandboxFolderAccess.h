#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Folder grants kept across launches, for a process that may only touch what the user chose.
//
// A grant is a bookmark: a small blob naming the folder's path and its identity (device and
// inode), so a folder replaced by another at the same path is recognised as stale. Starting
// access to a folder succeeds while the folder exists; access, once started, lasts until the
// process ends. Sandboxing is detected by APP_SANDBOX_CONTAINER_ID in the environment (read on
// every call). Inside the sandbox an item counts as readable when the system lets us read it
// and it lies inside a folder whose access this process has started.
//
// Grants live in the shared preferences suite (sharedDefaults()), opened afresh for every read
// and write. Preference calls are meant for the main thread; beginAccess() is thread-safe.
namespace SandboxFolderAccess {

inline constexpr const char* grantedFolderBookmarksKey = "grantedFolderBookmarks";
inline constexpr const char* desktopAccessBookmarkKey = "desktopAccessBookmark";
inline constexpr const char* defaultExtractionAccessBookmarkKey = "defaultExtractionAccessBookmark";

bool isSandboxed();

// Starts access to the folder once per process; does nothing outside the sandbox. A failed
// start (the folder is gone) is tried again by a later call.
void beginAccess(const QString& path);

// Stores a grant for a folder the user has just chosen (replacing an older one for the same
// path) and starts access to it. Nothing is stored when no bookmark can be made.
void saveFolderGrant(const QString& path);

// Makes the item readable from a stored grant of one of its 32 nearest enclosing folders.
// True when the item is readable, or outside the sandbox. Grants that no longer resolve are
// removed as they are met.
bool restoreAccess(const QString& path);

// The folder named by the bookmark under `key`; starts no access. Undecodable or unresolvable
// data removes the key; a stale bookmark is refreshed in place.
std::optional<QString> resolvePath(const QString& key);

// Inside the sandbox the folder of "desktopAccessBookmark"; outside, physicalDesktopPath().
std::optional<QString> authorizedDesktopPath();
// The user's Desktop folder (XDG user directory), else "Desktop" in the home folder.
QString physicalDesktopPath();

// Removes `key` from the shared preferences.
void clear(const QString& key);

// Bookmark blobs.
std::optional<QByteArray> makeBookmark(const QString& path);
struct ResolvedBookmark {
    QString path;
    bool isStale = false; // another item now stands at the bookmarked path
};
// Nothing when the data is not a bookmark or no item exists at its path.
std::optional<ResolvedBookmark> resolveBookmark(const QByteArray& data);

// The folders whose access has been started, sorted (for diagnostics and tests).
QStringList activeScopes();

} // namespace SandboxFolderAccess
