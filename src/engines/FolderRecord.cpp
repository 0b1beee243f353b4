#include "engines/FolderRecord.h"

#include "engines/HeldFolder.h"
#include "platform/Locations.h"
#include "platform/PrivateFiles.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::UniqueFd;

// Where folders that must not outlive their process are recorded: one file per folder, named by
// its UUID, holding its entries and locked by its process for as long as the folder exists.
// What a record names is removed by a later run: records are kept, and read, only in a folder
// of the user's own (made when missing), never where anyone else could have put one. Empty when
// there is none.
QString recordsFolder() {
    const QString state = platform::Locations::stateFolder();
    if (state.isEmpty())
        return {};
    return platform::PrivateFiles::ownFolder(state + QStringLiteral("/staging"), false)
        .value_or(QString());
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
// folders made to hold it, removed only while empty. (Records of older versions used other
// letters and named folders by device and inode alone: they are dropped, removing nothing.)
constexpr char kWithContents = 'D';
constexpr char kWhileEmpty = 'H';

// The empty file a run puts in its own folder, named by a secret of the record: no folder that
// took the recorded one's name or inode later has it.
constexpr char kMarkPrefix[] = ".brimvale-mark-";

struct RecordedFolder {
    char kind = 0;
    HeldFolder::Identity identity;
    std::optional<timespec> birth;
    QByteArray mark;
    QByteArray path;
};

QByteArray birthText(const std::optional<timespec>& birth) {
    if (!birth)
        return "-";
    return QByteArray::number(qlonglong(birth->tv_sec)) + '.' +
           QByteArray::number(qlonglong(birth->tv_nsec));
}

std::optional<std::optional<timespec>> parseBirth(const QByteArray& text) {
    if (text == "-")
        return std::optional<timespec>();
    const qsizetype dot = text.indexOf('.');
    bool secondsRead = false, nanosRead = false;
    const qlonglong seconds = text.left(dot).toLongLong(&secondsRead);
    const qlonglong nanos = dot < 0 ? -1 : text.mid(dot + 1).toLongLong(&nanosRead);
    if (!secondsRead || !nanosRead || nanos < 0 || nanos >= 1000000000)
        return std::nullopt;
    return std::optional<timespec>(timespec{time_t(seconds), long(nanos)});
}

bool isMark(const QByteArray& mark) {
    if (mark.size() != 32)
        return false;
    for (const char c : mark) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// One entry: kind, device, inode, birth ("-": not told), mark ("-": none), the absolute path,
// and a NUL, which no path holds.
QByteArray recordEntry(char kind, const HeldFolder& folder, const QByteArray& mark) {
    QByteArray entry;
    entry += kind;
    entry += ' ' + QByteArray::number(qulonglong(folder.identity().device)) + ' ' +
             QByteArray::number(qulonglong(folder.identity().inode)) + ' ' +
             birthText(folder.birth()) + ' ' + (mark.isEmpty() ? QByteArray("-") : mark) + ' ' +
             QFile::encodeName(folder.shownPath());
    entry += '\0';
    return entry;
}

// The folders the record `uuid` names, in the order they were made. None at all when any entry
// is not one this program writes: what such a record names could be anything by now.
std::optional<QList<RecordedFolder>> readRecord(const QByteArray& bytes, const QByteArray& uuid) {
    QList<RecordedFolder> folders;
    // Bytes after the last NUL are an entry its process died writing, and name nothing.
    for (qsizetype start = 0, end; (end = bytes.indexOf('\0', start)) >= 0; start = end + 1) {
        const QByteArray entry = bytes.mid(start, end - start);
        QList<QByteArray> fields;
        qsizetype at = 0;
        for (int i = 0; i < 5 && at >= 0; ++i) {
            const qsizetype space = entry.indexOf(' ', at);
            if (space < 0)
                return std::nullopt;
            fields << entry.mid(at, space - at);
            at = space + 1;
        }
        RecordedFolder folder;
        folder.path = entry.mid(at);
        if (fields.at(0).size() != 1)
            return std::nullopt;
        folder.kind = fields.at(0).at(0);
        bool deviceRead = false, inodeRead = false;
        folder.identity.device = dev_t(fields.at(1).toULongLong(&deviceRead));
        folder.identity.inode = ino_t(fields.at(2).toULongLong(&inodeRead));
        const auto birth = parseBirth(fields.at(3));
        if (fields.at(4) != "-")
            folder.mark = fields.at(4);
        const QByteArray name = folder.path.mid(folder.path.lastIndexOf('/') + 1);
        if (!deviceRead || !inodeRead || !birth || !folder.path.startsWith('/') || name.isEmpty() ||
            name == "." || name == ".." ||
            (folder.kind != kWithContents && folder.kind != kWhileEmpty) ||
            (folder.kind == kWithContents &&
             (uuid.isEmpty() || !name.endsWith('-' + uuid) || !isMark(folder.mark))))
            return std::nullopt;
        folder.birth = *birth;
        folders << folder;
    }
    return folders;
}

// Whether the folder open at `fd` was born when the record says (when it says).
bool bornAsRecorded(int fd, const RecordedFolder& folder) {
    if (!folder.birth)
        return true;
    struct statx sx;
    return ::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) &&
           sx.stx_btime.tv_sec == folder.birth->tv_sec &&
           sx.stx_btime.tv_nsec == folder.birth->tv_nsec;
}

bool holdsMark(int fd, const QByteArray& mark) {
    struct stat st;
    return ::fstatat(fd, (kMarkPrefix + mark).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// Removes a folder a record names, while it is still the folder the record's process made.
void removeRecordedFolder(const RecordedFolder& folder) {
    const qsizetype slash = folder.path.lastIndexOf('/');
    const QByteArray parent = slash == 0 ? QByteArray("/") : folder.path.left(slash);
    const QByteArray name = folder.path.mid(slash + 1);
    const UniqueFd parentFd(::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid())
        return;
    if (folder.kind == kWithContents) {
        UniqueFd opened =
            FolderRemoval::openOwnFolder(parentFd.get(), name.constData(), folder.identity);
        if (!opened.valid() || !bornAsRecorded(opened.get(), folder) ||
            !holdsMark(opened.get(), folder.mark))
            return;
        // Nobody but the run that made it could put anything in it (a folder closed to
        // others), so all it holds goes, whoever owns it by now: the administrator's mirror of
        // items to compress keeps their owners.
        platform::PrivateFiles::removeContents(std::move(opened), folder.identity.device, false);
    } else {
        // An empty folder carries no mark: only its birth tells it from one that took its
        // inode later, and without one it stays.
        const UniqueFd opened(::openat(parentFd.get(), name.constData(),
                                       O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.birth || !opened.valid() || !bornAsRecorded(opened.get(), folder))
            return;
    }
    FolderRemoval::removeOwnEmptyFolder(parentFd.get(), name.constData(), folder.identity);
}

QByteArray newMark() {
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
    return bytes.toHex();
}

} // namespace

FolderRecord::FolderRecord(const QString& folderPath, const QString& uuid) : m_folder(folderPath) {
    const QString folder = recordsFolder();
    if (folder.isEmpty())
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

void FolderRecord::made(const HeldFolder& folder) {
    if (m_fd < 0 || !folder.isHeld())
        return;
    const QByteArray mark = newMark();
    const UniqueFd markFile(::openat(folder.descriptor(), (kMarkPrefix + mark).constData(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Unmarked, the folder is never the sweep's to remove.
    if (markFile.valid())
        note(kWithContents, folder, mark);
}

void FolderRecord::madeToHold(const HeldFolder& folder) {
    note(kWhileEmpty, folder, {});
}

void FolderRecord::note(char kind, const HeldFolder& folder, const QByteArray& mark) {
    if (m_fd < 0 || !folder.isHeld())
        return;
    const QByteArray entry = recordEntry(kind, folder, mark);
    platform::writeAll(m_fd, entry.constData(), size_t(entry.size()));
}

void FolderRecord::forget() {
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_record).constData());
    ::close(m_fd);
    m_fd = -1;
}

void FolderRecord::removeAbandoned() {
    const QString records = recordsFolder();
    if (records.isEmpty())
        return;
    const int folderFd = ::open(QFile::encodeName(records).constData(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return;
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return;
    }
    // Every abandoned record is taken first: a folder one record made to hold another's (an
    // extraction's destination, made before its staging folder) empties only once the other's
    // folder is gone.
    struct Abandoned {
        QByteArray name;
        UniqueFd lock;
        QList<RecordedFolder> folders;
    };
    std::vector<Abandoned> abandoned;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        UniqueFd fd(::openat(folderFd, name.constData(),
                             O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        // Only a record this user wrote is obeyed.
        struct stat st;
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        // A record its process still holds is a folder in use.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        QByteArray bytes;
        std::optional<QList<RecordedFolder>> folders;
        if (readWhole(fd.get(), bytes))
            folders = readRecord(bytes, name);
        abandoned.push_back({name, std::move(fd), folders.value_or(QList<RecordedFolder>())});
    }
    // The folders with what they hold first, then, innermost first, the folders made to hold
    // them, as far as they are empty.
    for (const Abandoned& record : abandoned) {
        for (const RecordedFolder& folder : record.folders) {
            if (folder.kind == kWithContents)
                removeRecordedFolder(folder);
        }
    }
    for (const Abandoned& record : abandoned) {
        for (auto it = record.folders.crbegin(); it != record.folders.crend(); ++it) {
            if (it->kind == kWhileEmpty)
                removeRecordedFolder(*it);
        }
    }
    for (const Abandoned& record : abandoned)
        ::unlinkat(folderFd, record.name.constData(), 0);
    ::closedir(dir);
}
