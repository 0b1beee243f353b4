#include "engines/HeldFolder.h"

#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using platform::UniqueFd;
using platform::PrivateFiles::isDotOrDotDot;

namespace {

constexpr char kProcPrefix[] = "/proc/self/fd/";

// Where each held folder was made or opened, by descriptor, to name places below it to the user.
struct Places {
    std::mutex lock;
    QHash<int, QByteArray> shown;
    // What entries of a held folder lead to, by the folder's descriptor.
    QHash<int, std::vector<int>> along;
};

Places& places() {
    static Places* const instance = new Places;
    return *instance;
}

[[noreturn]] void failAt(const char* what, const QString& shown, int error) {
    throw std::filesystem::filesystem_error(
        what, std::filesystem::path(QFile::encodeName(shown).toStdString()),
        std::error_code(error, std::generic_category()));
}

bool isEmptyFolder(int fd) {
    // A listing of its own, so the held descriptor keeps no position.
    const int reading = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (reading < 0)
        return false;
    DIR* dir = ::fdopendir(reading);
    if (!dir) {
        ::close(reading);
        return false;
    }
    bool empty = true;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isDotOrDotDot(entry->d_name)) {
            empty = false;
            break;
        }
    }
    const bool listed = errno == 0;
    ::closedir(dir);
    return empty && listed;
}

// The digits of a "/proc/self/fd/N..." path and where they end.
std::optional<std::pair<int, qsizetype>> procDescriptor(const QByteArray& path) {
    if (!path.startsWith(kProcPrefix))
        return std::nullopt;
    const qsizetype start = qsizetype(sizeof kProcPrefix - 1);
    qsizetype end = start;
    while (end < path.size() && path.at(end) >= '0' && path.at(end) <= '9')
        ++end;
    if (end == start || end - start > 9 || (end < path.size() && path.at(end) != '/'))
        return std::nullopt;
    return std::pair{path.mid(start, end - start).toInt(), end};
}

} // namespace

HeldFolder::HeldFolder(UniqueFd fd, UniqueFd parent, QByteArray name, QString shown)
    : m_fd(std::move(fd)), m_parent(std::move(parent)), m_name(std::move(name)),
      m_shown(std::move(shown)) {
    // A tool's standard streams take 0 to 2: a folder it is handed must not be among them (a
    // process started with one of them closed gets such a number first).
    if (m_fd.valid() && m_fd.get() <= 2)
        m_fd = UniqueFd(::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 3));
    struct stat st;
    if (::fstat(m_fd.get(), &st) == 0)
        m_identity = {st.st_dev, st.st_ino};
    struct statx sx;
    if (::statx(m_fd.get(), "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME))
        m_birth = timespec{time_t(sx.stx_btime.tv_sec), long(sx.stx_btime.tv_nsec)};
    track();
}

HeldFolder::~HeldFolder() {
    close();
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : m_fd(std::move(other.m_fd)), m_parent(std::move(other.m_parent)),
      m_name(std::exchange(other.m_name, {})), m_shown(std::exchange(other.m_shown, {})),
      m_identity(other.m_identity), m_birth(std::exchange(other.m_birth, std::nullopt)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = std::move(other.m_fd);
        m_parent = std::move(other.m_parent);
        m_name = std::exchange(other.m_name, {});
        m_shown = std::exchange(other.m_shown, {});
        m_identity = other.m_identity;
        m_birth = std::exchange(other.m_birth, std::nullopt);
    }
    return *this;
}

void HeldFolder::close() {
    if (!m_fd.valid())
        return;
    untrack();
    m_fd.reset();
    m_parent.reset();
}

void HeldFolder::track() {
    if (!m_fd.valid())
        return;
    Places& p = places();
    const std::lock_guard guard(p.lock);
    p.shown.insert(m_fd.get(), QFile::encodeName(m_shown));
}

void HeldFolder::untrack() {
    Places& p = places();
    const std::lock_guard guard(p.lock);
    p.shown.remove(m_fd.get());
    p.along.remove(m_fd.get());
}

void HeldFolder::reachesAlso(const std::vector<int>& descriptors) {
    if (!m_fd.valid())
        return;
    Places& p = places();
    const std::lock_guard guard(p.lock);
    std::vector<int>& along = p.along[m_fd.get()];
    along.insert(along.end(), descriptors.cbegin(), descriptors.cend());
}

void HeldFolder::showAs(const QString& shown) {
    m_shown = shown;
    if (!m_fd.valid())
        return;
    Places& p = places();
    const std::lock_guard guard(p.lock);
    p.shown.insert(m_fd.get(), QFile::encodeName(m_shown));
}

HeldFolder HeldFolder::openExisting(const QString& path) {
    const QString cleaned =
        QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    // Without reading rights: a folder the user may write in but not list still takes work.
    UniqueFd fd(::open(QFile::encodeName(cleaned).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        failAt("cannot open folder", cleaned, errno);
    return HeldFolder(std::move(fd), {}, {}, cleaned);
}

QString HeldFolder::shownBelow(const HeldFolder& parent, const QByteArray& name) {
    return parent.m_shown +
           (parent.m_shown.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
           QFile::decodeName(name);
}

HeldFolder HeldFolder::make(const HeldFolder& parent, const QByteArray& name, mode_t mode,
                            Access access, bool takeOwnExisting) {
    const QString shown = shownBelow(parent, name);
    timespec started{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &started);
    bool existed = false;
    if (::mkdirat(parent.descriptor(), name.constData(), mode) != 0) {
        if (errno != EEXIST || !takeOwnExisting)
            failAt("cannot create folder", shown, errno);
        existed = true;
    }
    return takeMade(parent, name, shown, access, existed, started);
}

HeldFolder HeldFolder::takeMade(const HeldFolder& parent, const QByteArray& name,
                                const QString& shown, Access access, bool existed,
                                const timespec& makingStarted) {
    UniqueFd fd(::openat(parent.descriptor(), name.constData(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        // A link or a file in its place: someone else's doing, not a folder to work in.
        failAt("cannot open folder", shown, errno == ELOOP || errno == ENOTDIR ? EEXIST : errno);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        failAt("cannot open folder", shown, errno);
    // Anything but what was just made (or, where allowed, a folder of this user's own) could
    // hold what is not the program's to move or remove.
    const bool own = S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    const bool closed = access != Access::privateToUser || (st.st_mode & 077) == 0;
    if (!own || !closed || (!existed && !isEmptyFolder(fd.get())))
        failAt("cannot create folder", shown, EEXIST);
    // An empty folder of the user's, renamed to the name between the making and the opening,
    // is older than the making: a destination must be the folder made now. The margin leaves
    // room for file systems that keep times in whole seconds.
    struct statx sx;
    if (!existed && access == Access::asMade &&
        ::statx(fd.get(), "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec + 2 < makingStarted.tv_sec)
        failAt("cannot create folder", shown, EEXIST);
    // Only a folder made here is this run's to remove again, by its name in `parent`.
    UniqueFd madeIn;
    if (!existed) {
        madeIn.reset(::fcntl(parent.descriptor(), F_DUPFD_CLOEXEC, 3));
        if (!madeIn.valid())
            failAt("cannot open folder", parent.m_shown, errno);
    }
    return HeldFolder(std::move(fd), std::move(madeIn), name, shown);
}

QString HeldFolder::path() const {
    return QLatin1String(kProcPrefix) + QString::number(m_fd.get());
}

void HeldFolder::emptyOut() const {
    if (!m_fd.valid())
        return;
    FolderRemoval::removeContents(
        UniqueFd(::openat(m_fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), m_identity.device);
}

bool HeldFolder::removeIfEmpty() const {
    // While the descriptor is held the inode cannot be reused: the same device and inode at
    // the name are this folder.
    return m_fd.valid() && m_parent.valid() &&
           FolderRemoval::removeOwnEmptyFolder(m_parent.get(), m_name.constData(), m_identity);
}

void HeldFolder::remove() const {
    emptyOut();
    removeIfEmpty();
}

QByteArray HeldFolder::shown(const QByteArray& nativePath) {
    const auto held = procDescriptor(nativePath);
    if (!held)
        return nativePath;
    Places& p = places();
    const std::lock_guard guard(p.lock);
    const auto it = p.shown.constFind(held->first);
    if (it == p.shown.cend())
        return nativePath;
    return *it + nativePath.mid(held->second);
}

QString HeldFolder::shown(const QString& path) {
    if (!path.startsWith(QLatin1String(kProcPrefix)))
        return path;
    return QFile::decodeName(shown(QFile::encodeName(path)));
}

std::optional<int> HeldFolder::descriptorOf(const QString& path) {
    const auto held = procDescriptor(QFile::encodeName(path));
    if (!held)
        return std::nullopt;
    Places& p = places();
    const std::lock_guard guard(p.lock);
    if (!p.shown.contains(held->first))
        return std::nullopt;
    return held->first;
}

void HeldFolder::addDescriptorsFor(const QString& path, std::vector<int>& into) {
    const std::optional<int> held = descriptorOf(path);
    if (!held)
        return;
    std::vector<int> all{*held};
    {
        Places& p = places();
        const std::lock_guard guard(p.lock);
        const auto along = p.along.constFind(*held);
        if (along != p.along.cend())
            all.insert(all.end(), along->cbegin(), along->cend());
    }
    for (const int fd : all) {
        if (std::find(into.cbegin(), into.cend(), fd) == into.cend())
            into.push_back(fd);
    }
}

// ---------------------------------------------------------------------------------------------

namespace FolderRemoval {

UniqueFd openOwnFolder(int parentFd, const char* name, const HeldFolder::Identity& expected) {
    return platform::PrivateFiles::openFolderToEmpty(parentFd, name, expected.device,
                                                     expected.inode, true);
}

bool removeOwnEmptyFolder(int parentFd, const char* name, const HeldFolder::Identity& expected) {
    return platform::PrivateFiles::removeEmptyFolder(parentFd, name, expected.device,
                                                     expected.inode, true);
}

void removeContents(UniqueFd folder, dev_t device) {
    platform::PrivateFiles::removeContents(std::move(folder), device, true);
}

} // namespace FolderRemoval

bool HeldFolder::isEmpty() const {
    return m_fd.valid() && isEmptyFolder(m_fd.get());
}
