/*
 * Remembers folders by path plus device and inode, and decides whether a sandboxed process may
 * read an item. Two states meet here: bookmark blobs kept in the shared preferences, and an
 * in-process set of started folders guarded by a mutex. Saving a grant stores a blob and starts
 * access; restoring walks outwards from an item, resolves stored blobs and starts folders until
 * the item is readable. Paths are standardized before they are stored, looked up or compared,
 * because matching is purely textual.
 */
#include "engines/SandboxFolderAccess.h"

#include "platform/Locations.h"
#include "text/SharedDefaults.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QMap>
#include <QSet>
#include <QStandardPaths>

#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace SandboxFolderAccess {
namespace {

// Grants are walked from the item outwards through at most this many folders.
constexpr int kMaxCandidateFolders = 32;

// Bookmark blob: magic, format version, then the path and the folder's identity.
constexpr char kBookmarkMagic[] = "BVBM";
// Resolving refuses any other number, and callers then delete the blob, so raising it discards the
// grants already stored.
constexpr quint8 kBookmarkVersion = 1;

// Guards the set below. It is not recursive: code holding it must not call insideActiveScope() or
// beginAccess().
std::mutex& scopeLock() {
    static std::mutex lock;
    return lock;
}

QSet<QString>& activeScopesSet() {
    static QSet<QString> scopes;
    return scopes;
}

// Makes a path absolute and purely textually clean: "/a/b/../c/" becomes "/a/c", and symbolic
// links are not resolved. Empty input stays empty instead of turning into the current directory.
QString standardized(const QString& path) {
    if (path.isEmpty())
        return {};
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path
                                                      : QDir::current().absoluteFilePath(path));
}

// Follows symbolic links, so the identity recorded for a link is that of its target.
std::optional<struct stat> statOf(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

// Stand-in for starting security-scoped access: it holds while the folder exists.
bool startAccessing(const QString& path) {
    const auto st = statOf(path);
    return st && S_ISDIR(st->st_mode);
}

bool insideActiveScope(const QString& path) {
    std::lock_guard lock(scopeLock());
    for (const QString& scope : activeScopesSet()) {
        // The added slash keeps scope "/a/b" from covering "/a/bc". Root needs its own test, since
        // "/" plus a slash gives "//", which no cleaned path below it starts with.
        if (path == scope || scope == QLatin1String("/") ||
            path.startsWith(scope + QLatin1Char('/')))
            return true;
    }
    return false;
}

// What the file manager would report inside the sandbox: the system lets us read the item and
// it lies in a folder we were granted.
bool isReadable(const QString& path) {
    if (::access(QFile::encodeName(path).constData(), R_OK) != 0)
        return false;
    return insideActiveScope(path);
}

// "/a/b" gives "/a", "/a" gives "/", and "/" gives itself, which is how the walk in
// restoreAccess() knows it has reached the top.
QString removingLastComponent(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// A missing key, or anything but a dictionary of data values, reads as no grants.
QMap<QString, QByteArray> readGrants() {
    QMap<QString, QByteArray> grants;
    const auto stored = sharedDefaults().dictionary(QLatin1String(grantedFolderBookmarksKey));
    if (!stored)
        return grants;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        if (it.value().typeId() != QMetaType::QByteArray)
            return {};
        grants.insert(it.key(), it.value().toByteArray());
    }
    return grants;
}

// Replaces the whole dictionary, so callers start from readGrants() and pass back the entries they
// want to keep.
void writeGrants(const QMap<QString, QByteArray>& grants) {
    QVariantMap values;
    for (auto it = grants.cbegin(); it != grants.cend(); ++it)
        values.insert(it.key(), QVariant(it.value()));
    sharedDefaults().set(QLatin1String(grantedFolderBookmarksKey), values);
}

} // namespace

bool isSandboxed() {
    return qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID");
}

std::optional<QByteArray> makeBookmark(const QString& path) {
    const QString target = standardized(path);
    if (target.isEmpty())
        return std::nullopt;
    const auto st = statOf(target);
    if (!st)
        return std::nullopt;
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // Pinned to the version resolveBookmark() sets, so the encoding does not follow the Qt release
    // in use.
    out.setVersion(QDataStream::Qt_6_0);
    out.writeRawData(kBookmarkMagic, 4);
    out << kBookmarkVersion << target << quint64(st->st_dev) << quint64(st->st_ino);
    return data;
}

std::optional<ResolvedBookmark> resolveBookmark(const QByteArray& data) {
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_0);
    char magic[4];
    if (in.readRawData(magic, 4) != 4 || memcmp(magic, kBookmarkMagic, 4) != 0)
        return std::nullopt;
    quint8 version = 0;
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    in >> version >> path >> device >> inode;
    // Trailing bytes are refused as well as short data, and the path must already be in the
    // standardized form makeBookmark() writes.
    if (in.status() != QDataStream::Ok || !in.atEnd() || version != kBookmarkVersion ||
        !QDir::isAbsolutePath(path) || standardized(path) != path)
        return std::nullopt;
    const auto st = statOf(path);
    if (!st)
        return std::nullopt;
    return ResolvedBookmark{path, quint64(st->st_dev) != device || quint64(st->st_ino) != inode};
}

void beginAccess(const QString& path) {
    if (!isSandboxed())
        return;
    const QString target = standardized(path);
    if (target.isEmpty())
        return;
    // Held across the check and the insert, so two threads cannot both start the same folder.
    std::lock_guard lock(scopeLock());
    if (activeScopesSet().contains(target))
        return;
    if (startAccessing(target))
        activeScopesSet().insert(target);
}

void saveFolderGrant(const QString& path) {
    QMap<QString, QByteArray> grants = readGrants();
    const auto bookmark = makeBookmark(path);
    if (!bookmark)
        return;
    // Keyed by the standardized path, the form in which restoreAccess() looks up its candidates.
    grants.insert(standardized(path), *bookmark);
    writeGrants(grants);
    beginAccess(path);
}

bool restoreAccess(const QString& path) {
    if (!isSandboxed())
        return true;
    const QString item = standardized(path);
    if (item.isEmpty())
        return false;
    if (isReadable(item))
        return true;

    // For "/a/b/c.zip" the candidates are "/a/b", "/a" and "/", nearest first; the item's own path
    // is not among them.
    QStringList candidates;
    QString folder = removingLastComponent(item);
    candidates.append(folder);
    while (candidates.size() < kMaxCandidateFolders) {
        const QString outer = removingLastComponent(folder);
        if (outer == folder)
            break;
        candidates.append(outer);
        folder = outer;
    }

    QMap<QString, QByteArray> grants = readGrants();
    for (const QString& candidate : std::as_const(candidates)) {
        const auto it = grants.constFind(candidate);
        if (it == grants.cend())
            continue;
        const auto resolved = resolveBookmark(it.value());
        if (!resolved) {
            grants.remove(candidate);
            writeGrants(grants);
            continue;
        }
        beginAccess(resolved->path);
        // Starting may have failed, or the system may still refuse the item, so an outer grant
        // gets its turn.
        if (isReadable(item))
            return true;
    }
    return false;
}

std::optional<QString> resolvePath(const QString& key) {
    platform::PreferenceStore& store = sharedDefaults();
    const auto data = store.data(key);
    if (!data)
        return std::nullopt;
    const auto resolved = resolveBookmark(*data);
    if (!resolved) {
        store.remove(key);
        return std::nullopt;
    }
    // Staleness does not withhold the path: it is returned even when no fresh bookmark can be
    // made.
    if (resolved->isStale) {
        if (const auto fresh = makeBookmark(resolved->path))
            store.setData(key, *fresh);
    }
    return resolved->path;
}

std::optional<QString> authorizedDesktopPath() {
    if (isSandboxed())
        return resolvePath(QLatin1String(desktopAccessBookmarkKey));
    return physicalDesktopPath();
}

QString physicalDesktopPath() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty())
        return desktop;
    return platform::Locations::homeFolder() + QStringLiteral("/Desktop");
}

void clear(const QString& key) {
    platform::PreferenceStore& store = sharedDefaults();
    if (store.contains(key))
        store.remove(key);
}

QStringList activeScopes() {
    std::lock_guard lock(scopeLock());
    // Copied under the lock, then sorted because a QSet has no stable order.
    QStringList scopes(activeScopesSet().cbegin(), activeScopesSet().cend());
    scopes.sort();
    return scopes;
}

} // namespace SandboxFolderAccess
