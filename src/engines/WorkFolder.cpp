#include "engines/WorkFolder.h"

#include "engines/FileByteCounting.h"
#include "engines/FileSystemFailure.h"
#include "platform/Locations.h"
#include "platform/PrivateFiles.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMultiHash>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool makePrivateFolder(const QString& path, std::error_code& error) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0) {
        error.clear();
        return true;
    }
    error = std::error_code(errno, std::generic_category());
    return false;
}

} // namespace

WorkFolder::WorkFolder(const QString& prefix, const QString& resultsGoTo) {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString temp = QDir::tempPath();
    std::error_code error;

    if (!resultsGoTo.isEmpty()) {
        const QString target = QFileInfo(resultsGoTo).absoluteFilePath();
        const QString beside = nearestExistingFolder(QFileInfo(target).absolutePath());
        if (!sameFileSystem(temp, beside)) {
            const QString candidate =
                beside + (beside.endsWith('/') ? "" : "/") + QLatin1Char('.') + prefix + uuid;
            // The record comes first and learns what the folder is the moment it exists.
            m_record = std::make_unique<FolderRecord>(candidate, uuid);
            if (makePrivateFolder(candidate, error)) {
                m_record->made();
                m_path = candidate;
                return;
            }
            m_record->forget();
            // Not writable there: the temporary directory still works, only slower.
        }
    }

    QDir().mkpath(temp);
    const QString candidate = temp + QLatin1Char('/') + prefix + uuid;
    m_record = std::make_unique<FolderRecord>(candidate, uuid);
    if (!makePrivateFolder(candidate, error)) {
        m_record->forget();
        failAt("cannot create a work folder", candidate, error.value());
    }
    m_record->made();
    m_path = candidate;
}

WorkFolder::~WorkFolder() {
    removeTree(m_path);
    if (m_record)
        m_record->forget();
}

QString WorkFolder::nearestExistingFolder(const QString& path) {
    QString current = QFileInfo(path).absoluteFilePath();
    while (true) {
        struct stat st;
        if (::stat(QFile::encodeName(current).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return current;
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            return QStringLiteral("/");
        current = parent;
    }
}

bool WorkFolder::sameFileSystem(const QString& a, const QString& b) {
    struct stat sa, sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev;
}

void WorkFolder::removeTree(const QString& path) {
    platform::PrivateFiles::removeTree(path);
}

void WorkFolder::removeTree(const QByteArray& nativePath) {
    platform::PrivateFiles::removeTree(nativePath);
}

// ---------------------------------------------------------------------------------------------
// StagingFolder

namespace {

// Where folders that must not outlive their process are recorded: one file per folder, named by
// its UUID, holding its path and locked by its process for as long as the folder exists.
QString recordsFolder() {
    return platform::Locations::stateFolder() + QStringLiteral("/staging");
}

// Makes `path` and its missing parents private to the user.
bool makePrivatePath(const QString& path) {
    const QString absolute = QDir::cleanPath(path);
    QString current;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(current).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// A record holds a path per folder made, a destination's missing parents among them; this is
// far beyond what the deepest path gives and keeps a damaged record from taking the memory.
constexpr qsizetype kLargestRecord = 16 * 1024 * 1024;

bool readWhole(int fd, QByteArray& bytes) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buffer, n);
        if (bytes.size() > kLargestRecord)
            return false;
    }
}

// The kinds of folder a record names: the recorded folder, removed with all it holds, and the
// folders made to hold it, removed only while empty.
constexpr char kWithContents = 'T';
constexpr char kWhileEmpty = 'E';

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
};

struct RecordedFolder {
    char kind = 0;
    Identity identity;
    QByteArray path;
};

// One entry: the kind, the device and inode, the absolute path, and a NUL, which no path holds.
QByteArray recordEntry(char kind, const struct stat& st, const QByteArray& path) {
    QByteArray entry;
    entry += kind;
    entry += ' ' + QByteArray::number(qulonglong(st.st_dev)) + ' ' +
             QByteArray::number(qulonglong(st.st_ino)) + ' ' + path;
    entry += '\0';
    return entry;
}

// The folders the record `uuid` names, in the order they were made. None at all when any entry
// is not one this program writes, as a record of an older version (a bare path, no identity)
// is not: what such a record names could be anything by now.
std::optional<QList<RecordedFolder>> readRecord(const QByteArray& bytes, const QByteArray& uuid) {
    QList<RecordedFolder> folders;
    // Bytes after the last NUL are an entry its process died writing, and name nothing.
    for (qsizetype start = 0, end; (end = bytes.indexOf('\0', start)) >= 0; start = end + 1) {
        const QByteArray entry = bytes.mid(start, end - start);
        const qsizetype deviceEnd = entry.indexOf(' ', 2);
        const qsizetype inodeEnd = deviceEnd < 0 ? -1 : entry.indexOf(' ', deviceEnd + 1);
        if (entry.size() < 2 || entry.at(1) != ' ' || inodeEnd < 0)
            return std::nullopt;
        RecordedFolder folder;
        folder.kind = entry.at(0);
        bool deviceRead = false, inodeRead = false;
        folder.identity.device = dev_t(entry.mid(2, deviceEnd - 2).toULongLong(&deviceRead));
        folder.identity.inode =
            ino_t(entry.mid(deviceEnd + 1, inodeEnd - deviceEnd - 1).toULongLong(&inodeRead));
        folder.path = entry.mid(inodeEnd + 1);
        const QByteArray name = folder.path.mid(folder.path.lastIndexOf('/') + 1);
        if (!deviceRead || !inodeRead || !folder.path.startsWith('/') || name.isEmpty() ||
            name == "." || name == ".." ||
            (folder.kind != kWithContents && folder.kind != kWhileEmpty) ||
            (folder.kind == kWithContents && (uuid.isEmpty() || !name.endsWith('-' + uuid))))
            return std::nullopt;
        folders << folder;
    }
    return folders;
}

bool isFolder(const struct stat& st, const Identity& identity) {
    return S_ISDIR(st.st_mode) && st.st_dev == identity.device && st.st_ino == identity.inode &&
           st.st_uid == ::geteuid();
}

// The folder `name` in the folder open at `parentFd`, opened without following a link, when it
// is `expected`, a real folder of this user. One an archive made read-only is opened up first,
// or what it holds could not go.
platform::UniqueFd openFolder(int parentFd, const char* name, const Identity& expected) {
    const platform::UniqueFd held(
        ::openat(parentFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!held.valid() || ::fstat(held.get(), &st) != 0 || !isFolder(st, expected))
        return {};
    if ((st.st_mode & S_IRWXU) != S_IRWXU) {
        // Through the descriptor: the name may lead elsewhere by now.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(held.get());
        ::chmod(self.constData(), (st.st_mode & 07777) | S_IRWXU);
    }
    return platform::UniqueFd(::openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Removes the empty folder `name` from the folder open at `parentFd`, while it is `expected`.
bool removeEmptyFolder(int parentFd, const char* name, const Identity& expected) {
    struct stat st;
    return ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && isFolder(st, expected) &&
           ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

// Removes what the folder open at `folderFd` holds, going into folders only by descriptor, so
// that a link or a folder put in place of one meanwhile is never followed. A file system
// mounted inside (not on `device`) is left alone. What cannot go stays.
void removeContents(platform::UniqueFd folder, dev_t device) {
    // The listing reads through the folder's own descriptor: one per level of depth.
    DIR* dir = ::fdopendir(folder.get());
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
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            struct stat st;
            if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (!S_ISDIR(st.st_mode)) {
                removedAny |= ::unlinkat(folderFd, name, 0) == 0;
                continue;
            }
            if (st.st_dev != device)
                continue;
            const Identity inside{st.st_dev, st.st_ino};
            platform::UniqueFd opened = openFolder(folderFd, name, inside);
            if (!opened.valid())
                continue;
            removeContents(std::move(opened), device);
            removedAny |= removeEmptyFolder(folderFd, name, inside);
        }
    }
    ::closedir(dir);
}

// Removes a folder a record names, while it is still the folder the record's process made.
void removeRecordedFolder(const RecordedFolder& folder) {
    const qsizetype slash = folder.path.lastIndexOf('/');
    const QByteArray parent = slash == 0 ? QByteArray("/") : folder.path.left(slash);
    const QByteArray name = folder.path.mid(slash + 1);
    const platform::UniqueFd parentFd(
        ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid())
        return;
    if (folder.kind == kWithContents) {
        platform::UniqueFd opened = openFolder(parentFd.get(), name.constData(), folder.identity);
        if (!opened.valid())
            return;
        removeContents(std::move(opened), folder.identity.device);
    }
    removeEmptyFolder(parentFd.get(), name.constData(), folder.identity);
}

} // namespace

StagingFolder::StagingFolder(const QString& prefix, const QString& destination) {
    removeAbandoned();
    const QString target = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_path = target + QStringLiteral("/.") + prefix + uuid;
    // Started before anything is made, so that each folder is noted as soon as it exists.
    m_record = FolderRecord(m_path, uuid);
    const QByteArray native = QFile::encodeName(m_path);
    for (int attempt = 1;; ++attempt) {
        makeDestination(target);
        if (::mkdir(native.constData(), 0700) == 0)
            break;
        const int error = errno;
        // Another process's sweep may just have removed an empty destination folder that a
        // dead run had made: it is made again.
        if (error == ENOENT && attempt < 3)
            continue;
        m_record.forget();
        removeMadeFolders();
        failAt("cannot create a work folder", target, error);
    }
    m_record.made();
    // Private whatever a default access list of the destination says.
    ::chmod(native.constData(), 0700);
}

void StagingFolder::makeDestination(const QString& target) {
    QStringList missing;
    for (QString current = target;;) {
        struct stat st;
        if (::stat(QFile::encodeName(current).constData(), &st) == 0)
            break;
        missing.prepend(current);
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& folder : missing) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0) {
            m_madeFolders << folder;
            m_record.madeToHold(folder);
        } else if (errno != EEXIST) {
            const int error = errno;
            m_record.forget();
            removeMadeFolders();
            failAt("cannot create the destination", target, error);
        }
    }
}

StagingFolder::~StagingFolder() {
    WorkFolder::removeTree(m_path);
    m_record.forget();
    if (!m_keepDestination)
        removeMadeFolders();
}

void StagingFolder::removeMadeFolders() {
    for (auto it = m_madeFolders.crbegin(); it != m_madeFolders.crend(); ++it) {
        if (::rmdir(QFile::encodeName(*it).constData()) != 0)
            break;
    }
}

FolderRecord::FolderRecord(const QString& folderPath, const QString& uuid) : m_folder(folderPath) {
    const QString folder = recordsFolder();
    if (!makePrivatePath(folder))
        return;
    const QByteArray nativeFolder = QFile::encodeName(folder);
    // Locked before it gets its name, so another process never finds the record unlocked while
    // this one runs.
    int fd = ::open(nativeFolder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const QByteArray named = nativeFolder + '/' + uuid.toLatin1();
        if (::flock(fd, LOCK_EX) != 0 ||
            ::linkat(AT_FDCWD, ("/proc/self/fd/" + QByteArray::number(fd)).constData(), AT_FDCWD,
                     named.constData(), AT_SYMLINK_FOLLOW) != 0) {
            ::close(fd);
            return;
        }
        m_record = folder + QLatin1Char('/') + uuid;
        m_fd = fd;
        return;
    }
    // A file system without unnamed files: a sweep may meet the record unlocked for a moment
    // and drop it, which costs only the clean-up after a crash.
    const QString named = folder + QLatin1Char('/') + uuid;
    fd = ::open(QFile::encodeName(named).constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX) != 0) {
        ::unlink(QFile::encodeName(named).constData());
        ::close(fd);
        return;
    }
    m_record = named;
    m_fd = fd;
}

FolderRecord::FolderRecord(FolderRecord&& other) noexcept
    : m_record(std::exchange(other.m_record, {})), m_folder(std::exchange(other.m_folder, {})),
      m_fd(std::exchange(other.m_fd, -1)) {}

FolderRecord& FolderRecord::operator=(FolderRecord&& other) noexcept {
    if (this != &other) {
        forget();
        m_record = std::exchange(other.m_record, {});
        m_folder = std::exchange(other.m_folder, {});
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void FolderRecord::made() {
    note(kWithContents, m_folder);
}

void FolderRecord::madeToHold(const QString& folder) {
    note(kWhileEmpty, folder);
}

void FolderRecord::note(char kind, const QString& folder) {
    if (m_fd < 0)
        return;
    const QByteArray path = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    struct stat st;
    // Taken from the folder just made; what is not a real folder of this user is no folder to
    // remove later.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return;
    const QByteArray entry = recordEntry(kind, st, path);
    platform::writeAll(m_fd, entry.constData(), size_t(entry.size()));
}

void FolderRecord::forget() {
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_record).constData());
    ::close(m_fd);
    m_fd = -1;
}

void StagingFolder::removeAbandoned() {
    const QByteArray folder = QFile::encodeName(recordsFolder());
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        const int fd = ::openat(folderFd, name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A record its process still holds is a folder in use.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        QByteArray bytes;
        if (readWhole(fd, bytes)) {
            if (const auto folders = readRecord(bytes, name)) {
                // The folder with what it holds first, then, innermost first, the folders made
                // to hold it, as far as they are empty.
                for (const RecordedFolder& folder : *folders) {
                    if (folder.kind == kWithContents)
                        removeRecordedFolder(folder);
                }
                for (auto it = folders->crbegin(); it != folders->crend(); ++it) {
                    if (it->kind == kWhileEmpty)
                        removeRecordedFolder(*it);
                }
            }
        }
        ::unlinkat(folderFd, name.constData(), 0);
        ::close(fd);
    }
    ::closedir(dir);
}

namespace ExtractionStaging {

namespace {

struct Running {
    QString staging;
    std::shared_ptr<FileByteCounting::GrowingFolderMeasure> measure;
    // The staging folder's entry in the destination itself, when it lies there: measured as
    // the staging folder, never a second time as part of the destination.
    QByteArray entryInDestination;
};

QByteArray entryInFolder(const QString& folder, const QString& path) {
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return {};
    return QFile::encodeName(path.mid(prefix.size()).section(QLatin1Char('/'), 0, 0));
}

struct Registry {
    std::mutex lock;
    QMultiHash<QString, Running> running;
    // The destination's own bytes, measured once while extractions into it run: they do not
    // change until the results are moved in.
    QHash<QString, qint64> destinationBytes;
};

Registry& registry() {
    static Registry r;
    return r;
}

QString key(const QString& destination) {
    return QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
}

} // namespace

Registration::Registration(const QString& destination, const QString& staging)
    : m_destination(key(destination)), m_staging(staging) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.running.insert(m_destination,
                     Running{m_staging,
                             std::make_shared<FileByteCounting::GrowingFolderMeasure>(m_staging),
                             entryInFolder(m_destination, key(m_staging))});
}

Registration::~Registration() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (auto it = r.running.find(m_destination);
         it != r.running.end() && it.key() == m_destination; ++it) {
        if (it->staging == m_staging) {
            r.running.erase(it);
            break;
        }
    }
    if (!r.running.contains(m_destination))
        r.destinationBytes.remove(m_destination);
}

QStringList foldersFor(const QString& destination) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    QStringList folders;
    for (const Running& running : r.running.values(key(destination)))
        folders << running.staging;
    return folders;
}

qint64 measure(const QString& destination) {
    const QString k = key(destination);
    Registry& r = registry();
    QList<Running> running;
    std::optional<qint64> destinationBytes;
    {
        std::lock_guard guard(r.lock);
        running = r.running.values(k);
        if (r.destinationBytes.contains(k))
            destinationBytes = r.destinationBytes.value(k);
    }
    if (running.isEmpty())
        return FileByteCounting::directoryBytes(destination);
    if (!destinationBytes) {
        QList<QByteArray> staged;
        for (const Running& one : running) {
            if (!one.entryInDestination.isEmpty())
                staged << one.entryInDestination;
        }
        destinationBytes = FileByteCounting::directoryBytesLeavingOut(destination, staged);
        std::lock_guard guard(r.lock);
        if (r.running.contains(k))
            r.destinationBytes.insert(k, *destinationBytes);
    }
    qint64 total = *destinationBytes;
    for (const Running& one : running)
        total += one.measure->measure();
    return total;
}

} // namespace ExtractionStaging
