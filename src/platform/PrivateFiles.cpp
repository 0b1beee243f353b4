#include "platform/PrivateFiles.h"

#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::PrivateFiles {

namespace {

bool ownedHere(const struct stat& st) {
    return st.st_uid == ::geteuid();
}

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Calls `look(buffer, size)` with a buffer that grows while the system says it is too small.
template <typename Look> bool withBuffer(Look look) {
    std::vector<char> buffer(4096);
    for (;;) {
        const int result = look(buffer.data(), buffer.size());
        if (result != ERANGE)
            return result == 0;
        if (buffer.size() >= (size_t(1) << 24))
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

// Whether `gid` is this user's own group: the user's group, named after the user, that lists no
// other member. Where every user has such a group, folders are often made group-writable (the
// umask 002 that goes with it); nobody else can write in them.
bool groupIsUsersAlone(gid_t gid) {
    static std::mutex lock;
    static QHash<gid_t, bool> known;
    const std::lock_guard guard(lock);
    if (const auto it = known.constFind(gid); it != known.cend())
        return *it;
    bool alone = false;
    if (gid == ::getegid()) {
        withBuffer([&](char* userBuffer, size_t userSize) {
            passwd user{};
            passwd* foundUser = nullptr;
            const int userResult =
                ::getpwuid_r(::geteuid(), &user, userBuffer, userSize, &foundUser);
            if (userResult != 0 || !foundUser)
                return userResult == ERANGE ? ERANGE : ENOENT;
            withBuffer([&](char* groupBuffer, size_t groupSize) {
                group found{};
                group* foundGroup = nullptr;
                const int groupResult =
                    ::getgrgid_r(gid, &found, groupBuffer, groupSize, &foundGroup);
                if (groupResult != 0 || !foundGroup)
                    return groupResult == ERANGE ? ERANGE : ENOENT;
                alone = std::strcmp(found.gr_name, user.pw_name) == 0;
                for (char** member = found.gr_mem; alone && member && *member; ++member)
                    alone = std::strcmp(*member, user.pw_name) == 0;
                return 0;
            });
            return 0;
        });
    }
    known.insert(gid, alone);
    return alone;
}

} // namespace

void pushNamesReversed(QByteArrayList& pending, const QByteArray& path) {
    const QByteArrayList parts = path.split('/');
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
        if (!it->isEmpty() && *it != ".")
            pending.append(*it);
    }
}

std::optional<QByteArray> linkTarget(int linkFd) {
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlinkat(linkFd, "", target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size())
        return std::nullopt;
    target.truncate(length);
    return target;
}

bool othersMayWrite(const struct stat& folder) {
    if (!ownedHere(folder) && folder.st_uid != 0)
        return true;
    if ((folder.st_mode & S_IWOTH) != 0)
        return true;
    return (folder.st_mode & S_IWGRP) != 0 && !groupIsUsersAlone(folder.st_gid);
}

bool linkIsTrusted(const struct stat& folder, const struct stat& link) {
    if (!othersMayWrite(folder))
        return true;
    // The kernel's own rule for sticky folders: there, only the link's owner, the folder's and
    // the administrator may rename or remove it.
    const bool folderOwnOrRoot = ownedHere(folder) || folder.st_uid == 0;
    const bool linkOwnOrRoot = ownedHere(link) || link.st_uid == 0;
    return (folder.st_mode & S_ISVTX) != 0 && folderOwnOrRoot && linkOwnOrRoot;
}

namespace {

// Whether someone other than this user and the administrator may put entries in the folder
// `st` describes (one above the program's own), or rename or remove those there. A sticky bit on
// a folder of this user's or the administrator's is enough: others may then add entries, but
// never move or remove what is not theirs.
bool othersMayChange(const struct stat& st) {
    if (!ownedHere(st) && st.st_uid != 0)
        return true;
    if ((st.st_mode & S_ISVTX) != 0)
        return false;
    return othersMayWrite(st);
}

QByteArray joined(const QByteArray& folder, const QByteArray& name) {
    return folder == "/" ? "/" + name : folder + '/' + name;
}

// A folder reached from the root through folders nobody else can change, and its path.
struct Reached {
    UniqueFd fd; // O_PATH
    QByteArray path;
};

std::nullopt_t refuse(QString* problem, const QByteArray& where, const QString& why) {
    if (problem)
        *problem = QFile::decodeName(where) + QStringLiteral(": ") + why;
    return std::nullopt;
}

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;

// The folder `path` (absolute), reached from the root one name at a time, each opened without
// following a link and judged, so that what is reached is what was judged and no name on the way
// is looked at twice. A link on the way is followed only where nobody but the user or the
// administrator can have put it (linkIsTrusted): in a folder others may change it could be
// anyone's choice of place, whoever owns it. Missing folders are made (0700) when `make`. The
// path given back is the folder's own, the links on the way resolved.
std::optional<Reached> reach(const QByteArray& path, bool make, QString* problem) {
    // The folders walked through, the root first: ".." goes back one, as the kernel's lookup
    // does, to the folder the last one was reached from (a link's target's parent, not the
    // link's).
    std::vector<Reached> chain;
    chain.push_back({UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/"});
    struct stat st {};
    if (!chain.back().fd.valid() || ::fstat(chain.back().fd.get(), &st) != 0 || othersMayChange(st))
        return refuse(problem, "/", QStringLiteral("others may change what it holds"));
    QByteArrayList pending;
    pushNamesReversed(pending, path);
    int hops = 0;
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeLast();
        if (name == "..") {
            if (chain.size() > 1)
                chain.pop_back();
            continue;
        }
        const Reached& at = chain.back();
        const QByteArray here = joined(at.path, name);
        UniqueFd fd(::openat(at.fd.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid() && errno == ENOENT && make) {
            if (::mkdirat(at.fd.get(), name.constData(), 0700) != 0 && errno != EEXIST)
                return refuse(problem, here, errorText(errno));
            fd.reset(::openat(at.fd.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
            return refuse(problem, here, errorText(errno));
        if (S_ISLNK(st.st_mode)) {
            // The link and where it leads are read from the one link opened, the folder it sits
            // in from the folder held: no other link put at the name meanwhile is followed.
            struct stat folder {};
            if (::fstat(at.fd.get(), &folder) != 0)
                return refuse(problem, at.path, errorText(errno));
            if (!linkIsTrusted(folder, st))
                return refuse(problem, here,
                              QStringLiteral("a link in a folder others may change"));
            const std::optional<QByteArray> target = linkTarget(fd.get());
            if (++hops > kMaxLinkHops || !target)
                return refuse(problem, here, errorText(ELOOP));
            if (target->startsWith('/'))
                chain.resize(1);
            pushNamesReversed(pending, *target);
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return refuse(problem, here, errorText(ENOTDIR));
        if (othersMayChange(st))
            return refuse(problem, here, QStringLiteral("others may change what it holds"));
        chain.push_back({std::move(fd), here});
    }
    return std::move(chain.back());
}

} // namespace

std::optional<QString> ownFolder(const QString& path, bool makeAbove, bool narrow,
                                 QString* problem) {
    const QString cleaned = QDir::cleanPath(path);
    const QByteArray native = QFile::encodeName(cleaned);
    if (!QDir::isAbsolutePath(cleaned) || native == "/")
        return refuse(problem, native, QStringLiteral("not the absolute path of a folder"));
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray name = native.mid(slash + 1);
    const std::optional<Reached> above =
        reach(slash == 0 ? QByteArray("/") : native.left(slash), makeAbove, problem);
    if (!above)
        return std::nullopt;
    const QByteArray shown = joined(above->path, name);
    if (::mkdirat(above->fd.get(), name.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(problem, shown, errorText(errno));
    // Judged through a descriptor of the folder itself, so a swap after the look changes
    // nothing: O_NOFOLLOW refuses a link, O_DIRECTORY anything but a folder.
    const UniqueFd fd(
        ::openat(above->fd.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        const int error = errno;
        struct stat there {};
        const bool link =
            ::fstatat(above->fd.get(), name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(there.st_mode);
        return refuse(problem, shown,
                      link               ? QStringLiteral("a link, not a folder")
                      : error == ENOTDIR ? QStringLiteral("not a folder")
                                         : errorText(error));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return refuse(problem, shown, errorText(errno));
    if (!ownedHere(st))
        return refuse(problem, shown, QStringLiteral("another user's folder"));
    // What the program keeps is judged by the folder alone: writable by the owner only.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return refuse(problem, shown, QStringLiteral("others may write in it"));
    if (narrow && (st.st_mode & 077) != 0) {
        // Through the descriptor: the name may lead elsewhere by now.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd.get());
        if (::chmod(self.constData(), st.st_mode & 0700) != 0)
            return refuse(problem, shown, errorText(errno));
    }
    return QFile::decodeName(shown);
}

std::optional<QString> sharedParent(const QString& path, QString* problem) {
    const QString cleaned = QDir::cleanPath(path);
    if (!QDir::isAbsolutePath(cleaned))
        return refuse(problem, QFile::encodeName(path), QStringLiteral("not an absolute path"));
    std::optional<Reached> reached = reach(QFile::encodeName(cleaned), true, problem);
    if (!reached)
        return std::nullopt;
    return QFile::decodeName(reached->path);
}

bool makeFolder(const QString& path, bool narrowExisting) {
    return ownFolder(path, true, narrowExisting).has_value();
}

bool makeOwnFolder(const QString& path) {
    return ownFolder(path, false).has_value();
}

bool isUsersOwn(const QString& folder, const QString& file) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (!ownedHere(st) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    const QByteArray native = QFile::encodeName(file);
    if (::lstat(native.constData(), &st) != 0)
        return errno == ENOENT;
    if (!ownedHere(st))
        return false;
    if (!S_ISLNK(st.st_mode))
        return true;
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT;
    return ownedHere(st);
}

namespace {

mode_t modeOf(QFileDevice::Permissions permissions) {
    struct Bit {
        QFileDevice::Permissions from;
        mode_t to;
    };
    static const Bit bits[] = {
        {QFileDevice::ReadOwner | QFileDevice::ReadUser, S_IRUSR},
        {QFileDevice::WriteOwner | QFileDevice::WriteUser, S_IWUSR},
        {QFileDevice::ExeOwner | QFileDevice::ExeUser, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP},
        {QFileDevice::WriteGroup, S_IWGRP},
        {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH},
        {QFileDevice::WriteOther, S_IWOTH},
        {QFileDevice::ExeOther, S_IXOTH},
    };
    mode_t mode = 0;
    for (const Bit& bit : bits) {
        if (permissions & bit.from)
            mode |= bit.to;
    }
    return mode;
}

} // namespace

bool write(const QString& path, const QByteArray& bytes) {
    return write(path, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool write(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
           QString* error) {
    auto failed = [&](int code) {
        if (error)
            *error = errorText(code);
        return false;
    };
    const QByteArray native = QFile::encodeName(path);
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray name = native.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return failed(EISDIR);
    const UniqueFd folder(::open(slash < 0    ? "."
                                 : slash == 0 ? "/"
                                              : native.left(slash).constData(),
                                 O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return failed(errno);
    // The new content goes to a file of its own, made here and never a link, and replaces the
    // old one only once it is whole on the disk.
    QByteArray temporary;
    UniqueFd out;
    for (int attempt = 0; attempt < 100 && !out.valid(); ++attempt) {
        temporary =
            ".brimvale-write-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        out.reset(::openat(folder.get(), temporary.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid() && errno != EEXIST)
            return failed(errno);
    }
    if (!out.valid())
        return failed(EEXIST);
    int problem = 0;
    if (::fchmod(out.get(), modeOf(permissions)) != 0 ||
        !writeAll(out.get(), bytes.constData(), size_t(bytes.size())) ||
        ::fdatasync(out.get()) != 0)
        problem = errno ? errno : EIO;
    if (::close(out.release()) != 0 && problem == 0)
        problem = errno;
    // A rename replaces what is at the name, a link included, and never writes through it.
    if (problem == 0 &&
        ::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) != 0)
        problem = errno;
    if (problem != 0) {
        ::unlinkat(folder.get(), temporary.constData(), 0);
        return failed(problem);
    }
    return true;
}

bool append(const QString& path, const QByteArray& bytes) {
    const UniqueFd fd(::open(
        QFile::encodeName(path).constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !ownedHere(st))
        return false;
    if ((st.st_mode & 077) != 0)
        ::fchmod(fd.get(), st.st_mode & 0600);
    return writeAll(fd.get(), bytes.constData(), size_t(bytes.size()));
}

int renameNoReplace(int fromDir, const QByteArray& name, int toDir, const QByteArray& newName) {
    if (::renameat2(fromDir, name.constData(), toDir, newName.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error == EINVAL || error == ENOSYS)
        return renameCheckingFirst(fromDir, name, toDir, newName);
    return error;
}

int renameCheckingFirst(int fromDir, const QByteArray& name, int toDir, const QByteArray& newName) {
    struct stat st {};
    if (::fstatat(toDir, newName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromDir, name.constData(), toDir, newName.constData()) == 0 ? 0 : errno;
}

namespace {

bool isFolderToRemove(const struct stat& st, dev_t device, ino_t inode, bool onlyOwn) {
    return S_ISDIR(st.st_mode) && st.st_dev == device && st.st_ino == inode &&
           (!onlyOwn || ownedHere(st));
}

} // namespace

UniqueFd openFolderToEmpty(int parentFd, const char* name, dev_t device, ino_t inode,
                           bool onlyOwn) {
    const UniqueFd held(::openat(parentFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!held.valid() || ::fstat(held.get(), &st) != 0 ||
        !isFolderToRemove(st, device, inode, onlyOwn))
        return {};
    if ((st.st_mode & S_IRWXU) != S_IRWXU) {
        // Through the descriptor: the name may lead elsewhere by now.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(held.get());
        ::chmod(self.constData(), (st.st_mode & 07777) | S_IRWXU);
    }
    return UniqueFd(::openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool removeEmptyFolder(int parentFd, const char* name, dev_t device, ino_t inode, bool onlyOwn) {
    struct stat st {};
    return ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           isFolderToRemove(st, device, inode, onlyOwn) &&
           ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

void removeContents(UniqueFd folder, dev_t device, bool onlyOwn) {
    // The listing reads through the folder's own descriptor: one per level of depth.
    DIR* dir = folder.valid() ? ::fdopendir(folder.get()) : nullptr;
    if (!dir)
        return;
    const int folderFd = folder.release();
    // Entries removed while a listing runs may hide others from it: it runs again until a pass
    // removes nothing.
    for (bool removedAny = true; removedAny;) {
        removedAny = false;
        ::rewinddir(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (isDotOrDotDot(name))
                continue;
            // What the listing says is no folder is removed without a look: unlinking never
            // takes a folder away, so one put at the name meanwhile only fails this attempt.
            if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN &&
                ::unlinkat(folderFd, name, 0) == 0) {
                removedAny = true;
                continue;
            }
            struct stat st {};
            if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (!S_ISDIR(st.st_mode)) {
                removedAny |= ::unlinkat(folderFd, name, 0) == 0;
                continue;
            }
            // A file system mounted here stays as it is.
            if (st.st_dev != device)
                continue;
            UniqueFd opened = openFolderToEmpty(folderFd, name, st.st_dev, st.st_ino, onlyOwn);
            if (!opened.valid())
                continue;
            removeContents(std::move(opened), device, onlyOwn);
            removedAny |= removeEmptyFolder(folderFd, name, st.st_dev, st.st_ino, onlyOwn);
        }
    }
    ::closedir(dir);
}

void removeTree(const QString& path) {
    removeTree(QFile::encodeName(path));
}

void removeTree(const QByteArray& nativePath) {
    QByteArray path = nativePath;
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    if (name.isEmpty() || isDotOrDotDot(name.constData()))
        return;
    const UniqueFd parent(::open(slash < 0    ? "."
                                 : slash == 0 ? "/"
                                              : path.left(slash).constData(),
                                 O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!parent.valid() || ::fstatat(parent.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    // A link at the root is removed itself, never followed (one that cannot be removed, as
    // those the system keeps, stays).
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(parent.get(), name.constData(), 0);
        return;
    }
    removeContents(openFolderToEmpty(parent.get(), name.constData(), st.st_dev, st.st_ino, false),
                   st.st_dev, false);
    removeEmptyFolder(parent.get(), name.constData(), st.st_dev, st.st_ino, false);
}

} // namespace platform::PrivateFiles
