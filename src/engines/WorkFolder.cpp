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
            // Recorded before it exists, so that no folder is ever left unrecorded.
            m_record = std::make_unique<FolderRecord>(candidate, uuid);
            if (makePrivateFolder(candidate, error)) {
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
        if (bytes.size() > 65536)
            return false;
    }
}

// Whether `path` is a folder of ours that the record `uuid` may remove: a real folder of this
// user whose name ends with the record's own UUID, which no folder but the recorded one has.
bool isRecordedFolder(const QByteArray& path, const QByteArray& uuid) {
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    if (!path.startsWith('/') || uuid.isEmpty() || !name.endsWith('-' + uuid))
        return false;
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

} // namespace

StagingFolder::StagingFolder(const QString& prefix, const QString& destination) {
    removeAbandoned();
    const QString target = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());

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
        } else if (errno != EEXIST) {
            const int error = errno;
            removeMadeFolders();
            failAt("cannot create the destination", target, error);
        }
    }

    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_path = target + QStringLiteral("/.") + prefix + uuid;
    // Recorded before it exists, so that no folder is ever left unrecorded.
    m_record = FolderRecord(m_path, uuid);
    const QByteArray native = QFile::encodeName(m_path);
    if (::mkdir(native.constData(), 0700) != 0) {
        const int error = errno;
        m_record.forget();
        removeMadeFolders();
        failAt("cannot create a work folder", target, error);
    }
    // Private whatever a default access list of the destination says.
    ::chmod(native.constData(), 0700);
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

FolderRecord::FolderRecord(const QString& folderPath, const QString& uuid) {
    const QString folder = recordsFolder();
    if (!makePrivatePath(folder))
        return;
    const QByteArray nativeFolder = QFile::encodeName(folder);
    const QByteArray path = QFile::encodeName(folderPath);
    // Written and locked before it gets its name, so another process never finds the record
    // unlocked while this one runs.
    int fd = ::open(nativeFolder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const QByteArray named = nativeFolder + '/' + uuid.toLatin1();
        if (::flock(fd, LOCK_EX) != 0 ||
            !platform::writeAll(fd, path.constData(), size_t(path.size())) ||
            ::linkat(AT_FDCWD, ("/proc/self/fd/" + QByteArray::number(fd)).constData(), AT_FDCWD,
                     named.constData(), AT_SYMLINK_FOLLOW) != 0) {
            ::close(fd);
            return;
        }
        m_record = folder + QLatin1Char('/') + uuid;
        m_fd = fd;
        return;
    }
    // A file system without unnamed files: a sweep may meet the record empty for a moment
    // and drop it, which costs only the clean-up after a crash.
    const QString named = folder + QLatin1Char('/') + uuid;
    fd = ::open(QFile::encodeName(named).constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX) != 0 ||
        !platform::writeAll(fd, path.constData(), size_t(path.size()))) {
        ::unlink(QFile::encodeName(named).constData());
        ::close(fd);
        return;
    }
    m_record = named;
    m_fd = fd;
}

FolderRecord::FolderRecord(FolderRecord&& other) noexcept
    : m_record(std::exchange(other.m_record, {})), m_fd(std::exchange(other.m_fd, -1)) {}

FolderRecord& FolderRecord::operator=(FolderRecord&& other) noexcept {
    if (this != &other) {
        forget();
        m_record = std::exchange(other.m_record, {});
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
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
        QByteArray path;
        if (readWhole(fd, path) && isRecordedFolder(path, name))
            WorkFolder::removeTree(path);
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
