#include "engines/ChosenItems.h"

#include "engines/EntryNames.h"
#include "engines/ExtractionCopy.h"
#include "engines/FileSystemFailure.h"
#include "engines/WorkFolder.h"
#include "platform/PrivateFiles.h"
#include "platform/UniqueFd.h"
#include "text/L10n.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::UniqueFd;

namespace {

bool isSpecial(mode_t mode) {
    return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

bool isSpecialType(unsigned char type) {
    return type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

bool isOwn(const std::vector<HeldFolder::Identity>& own, const struct stat& st) {
    for (const HeldFolder::Identity& folder : own) {
        if (folder.device == st.st_dev && folder.inode == st.st_ino)
            return true;
    }
    return false;
}

QByteArray joined(const QByteArray& folder, const char* name) {
    return folder + '/' + name;
}

QString shownBelow(const QString& folder, const char* name) {
    return folder + QLatin1Char('/') + QFile::decodeName(name);
}

// A folder to list, never reached through a link.
UniqueFd openFolder(int parent, const char* name) {
    return UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Whether nobody but the user or the administrator can change anything in the folder open at
// `folder`: none of the folders inside it, at any depth, may be written by others, so no name
// in it can be given to anything else while a tool reads it. The special files met are added to
// `inside` (by archived path, `member` being the folder's) and `insidePaths` (below `path`, the
// folder's way for the tool). Folders of `own` are not walked into.
bool closedInside(UniqueFd folder, const QByteArray& member, const QString& path,
                  const std::vector<HeldFolder::Identity>& own, QStringList& inside,
                  QStringList& insidePaths) {
    ExtractionCopy::FolderReader reader(std::move(folder));
    if (!reader.opened())
        return false;
    while (const dirent* entry = reader.next()) {
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(reader.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return false;
            type = IFTODT(st.st_mode);
        }
        if (isSpecialType(type)) {
            inside << EntryNames::fromBytes(joined(member, entry->d_name));
            insidePaths << path + QLatin1Char('/') + EntryNames::fromBytes(entry->d_name);
            continue;
        }
        if (type != DT_DIR)
            continue;
        UniqueFd below = openFolder(reader.fd(), entry->d_name);
        struct stat st;
        if (!below.valid() || ::fstat(below.get(), &st) != 0)
            return false;
        if (isOwn(own, st))
            continue;
        if (platform::PrivateFiles::othersMayWrite(st) ||
            !closedInside(std::move(below), joined(member, entry->d_name),
                          path + QLatin1Char('/') + EntryNames::fromBytes(entry->d_name), own,
                          inside, insidePaths))
            return false;
    }
    return reader.error() == 0;
}

// Copies the bytes of `in` to `out`: shared blocks where the file system can, else in the
// kernel, else through a buffer.
int copyData(int in, int out) {
    if (::ioctl(out, FICLONE, in) == 0)
        return 0;
    for (;;) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied == 0)
            return 0;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        break;
    }
    return platform::copyRest(in, out);
}

// Runs `work` for every name, on a few threads side by side: folders of one file system are
// filled and emptied in parallel far faster than one after another. The first failure is thrown
// once all have stopped.
void spreadOver(const std::vector<QByteArray>& names,
                const std::function<void(const QByteArray&)>& work) {
    const size_t cores = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    const size_t threads = std::min(names.size(), cores);
    std::atomic<size_t> next = 0;
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto run = [&] {
        for (size_t i = next++; i < names.size(); i = next++) {
            try {
                work(names[i]);
            } catch (...) {
                const std::lock_guard guard(failureLock);
                if (!failure)
                    failure = std::current_exception();
                next = names.size();
            }
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t)
        pool.emplace_back(run);
    run();
    for (std::thread& thread : pool)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

bool administrator() {
    static const bool is = ::geteuid() == 0;
    return is;
}

// Mirrors what the walk reached into a private folder: folders made anew, files linked (or
// copied), links made again, each with what the archive stores of it.
class Mirroring {
public:
    Mirroring(const std::vector<HeldFolder::Identity>& own, QStringList& leftOut)
        : m_own(own), m_leftOut(leftOut) {}

    // The chosen item `entry` as `entry.name` in the folder open at `to`.
    void item(const HeldFolder::Entry& entry, int to) {
        const char* name = entry.name.constData();
        if (S_ISDIR(entry.status.st_mode)) {
            UniqueFd from(::openat(entry.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!from.valid())
                failAt("cannot read folder", entry.shown, errno);
            folder(std::move(from), entry.status, to, name, entry.name, entry.shown, true);
            return;
        }
        // The very file or link the walk opened, whatever its name leads to by now.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(entry.fd.get());
        if (::linkat(AT_FDCWD, self.constData(), to, name, AT_SYMLINK_FOLLOW) == 0)
            return;
        const int error = S_ISLNK(entry.status.st_mode)
                              ? remakeLink(entry.fd.get(), "", entry.status, to, name)
                              : copyFile(AT_FDCWD, self.constData(), 0, entry.status, to, name);
        if (error != 0)
            failAt("cannot read", entry.shown, error);
    }

private:
    // The folder open at `from` (`st` what it is) as the new folder `name` in `to`, with
    // everything in it. `spread`: the first folders found side by side at or below it are
    // mirrored in parallel.
    void folder(UniqueFd from, const struct stat& st, int to, const char* name,
                const QByteArray& member, const QString& shown, bool spread = false) {
        if (::mkdirat(to, name, 0700) != 0)
            failAt("cannot mirror folder", shown, errno);
        const UniqueFd made = openFolder(to, name);
        if (!made.valid())
            failAt("cannot mirror folder", shown, errno);
        {
            ExtractionCopy::FolderReader reader(std::move(from));
            if (!reader.opened())
                failAt("cannot read folder", shown, errno);
            std::vector<QByteArray> folders;
            while (const dirent* found = reader.next()) {
                if (spread && found->d_type == DT_DIR)
                    folders.emplace_back(found->d_name);
                else
                    entry(reader.fd(), found->d_name, found->d_type, made.get(), member, shown);
            }
            if (reader.error() != 0)
                failAt("cannot read folder", shown, reader.error());
            if (folders.size() == 1) {
                entry(reader.fd(), folders.front().constData(), DT_DIR, made.get(), member, shown,
                      true);
            } else if (!folders.empty()) {
                spreadOver(folders, [&](const QByteArray& folder) {
                    entry(reader.fd(), folder.constData(), DT_DIR, made.get(), member, shown);
                });
            }
        }
        leaveOutSpecial(made.get(), member, shown);
        // Its owner, mode and times last: the mode may close it, every entry made changes the
        // times, and a new owner takes the set-group-ID bit away.
        giveOwner(made.get(), "", st, AT_EMPTY_PATH);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        if (::fchmod(made.get(), st.st_mode & 07777) != 0 || ::futimens(made.get(), times) != 0)
            failAt("cannot mirror folder", shown, errno);
    }

    // The entry `name` of the folder open at `from` into the folder open at `to`. `type` is what
    // the listing said it is, which it may no longer be.
    void entry(int from, const char* name, unsigned char type, int to, const QByteArray& member,
               const QString& shownFolder, bool spread = false) {
        if (isSpecialType(type)) {
            leaveOut(joined(member, name));
            return;
        }
        // Most entries are files: linked at once, by their name in the folder held. What was
        // linked is looked at once the folder is whole, in the mirror, where nothing changes.
        if (type != DT_DIR && ::linkat(from, name, to, name, 0) == 0)
            return;
        // A folder, or what cannot be linked. What a name is may change between the looks
        // (others may rename things here): each look is taken again, a few times.
        int error = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            struct stat st;
            if (::fstatat(from, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    return; // gone since the listing: not there to archive
                failAt("cannot read", shownBelow(shownFolder, name), errno);
            }
            if (isSpecial(st.st_mode)) {
                leaveOut(joined(member, name));
                return;
            }
            if (S_ISDIR(st.st_mode)) {
                UniqueFd below = openFolder(from, name);
                if (!below.valid() || ::fstat(below.get(), &st) != 0) {
                    error = errno;
                    if (error == ELOOP || error == ENOTDIR || error == ENOENT)
                        continue;
                    break;
                }
                if (isOwn(m_own, st))
                    return;
                folder(std::move(below), st, to, name, joined(member, name),
                       shownBelow(shownFolder, name), spread);
                return;
            }
            error = S_ISLNK(st.st_mode) ? remakeLink(from, name, st, to, name)
                                        : copyFile(from, name, O_NOFOLLOW, st, to, name);
            if (error != ELOOP && error != ENOENT && error != EAGAIN)
                break;
        }
        if (error != 0)
            failAt("cannot read", shownBelow(shownFolder, name), error);
    }

    // Takes out of the mirror folder open at `folder` what a name held by the time it was
    // linked, when that was a pipe, a socket or a device: no tool may be handed one.
    void leaveOutSpecial(int folder, const QByteArray& member, const QString& shown) {
        ExtractionCopy::FolderReader reader(
            UniqueFd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
        if (!reader.opened())
            failAt("cannot mirror folder", shown, errno);
        while (const dirent* found = reader.next()) {
            unsigned char type = found->d_type;
            struct stat st;
            if (type == DT_UNKNOWN) {
                if (::fstatat(folder, found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    failAt("cannot mirror", shownBelow(shown, found->d_name), errno);
                type = IFTODT(st.st_mode);
            }
            if (!isSpecialType(type))
                continue;
            if (::unlinkat(folder, found->d_name, 0) != 0)
                failAt("cannot mirror", shownBelow(shown, found->d_name), errno);
            leaveOut(joined(member, found->d_name));
        }
        if (reader.error() != 0)
            failAt("cannot mirror folder", shown, reader.error());
    }

    // The link `name` of `from` made again as `copy` in `to`: the user may not link another's.
    int remakeLink(int from, const char* name, const struct stat& st, int to, const char* copy) {
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlinkat(from, name, target.data(), size_t(target.size()));
        if (length < 0)
            return errno == EINVAL ? ELOOP : errno; // no link by now
        if (length >= target.size())
            return ENAMETOOLONG;
        target.truncate(length);
        if (::symlinkat(target.constData(), to, copy) != 0)
            return errno;
        giveOwner(to, copy, st, AT_SYMLINK_NOFOLLOW);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(to, copy, times, AT_SYMLINK_NOFOLLOW);
        return 0;
    }

    // A copy of the file at `name` of `from` as `copy` in `to`, where no link to it can be made
    // (another user's file the user may not write, another file system). Names one file has
    // several of stay one file in the mirror too.
    int copyFile(int from, const char* name, int flags, const struct stat& st, int to,
                 const char* copy) {
        // One copy at a time of a file with several names, which another thread may meet too.
        std::unique_lock several(m_lock, std::defer_lock);
        if (st.st_nlink > 1)
            several.lock();
        const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
        if (st.st_nlink > 1) {
            const auto it = m_copies.find(key);
            if (it != m_copies.end()) {
                const QByteArray earlier = "/proc/self/fd/" + QByteArray::number(it->second.get());
                if (::linkat(AT_FDCWD, earlier.constData(), to, copy, AT_SYMLINK_FOLLOW) == 0)
                    return 0;
            }
        }
        // Never waiting on what a pipe put at the name meanwhile would make of the open.
        const UniqueFd in(
            ::openat(from, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags));
        if (!in.valid())
            return errno;
        struct stat opened;
        if (::fstat(in.get(), &opened) != 0)
            return errno;
        if (!S_ISREG(opened.st_mode))
            return EAGAIN; // something else by now: looked at again
        const UniqueFd out(
            ::openat(to, copy, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid())
            return errno;
        if (const int error = copyData(in.get(), out.get()))
            return error;
        giveOwner(out.get(), "", opened, AT_EMPTY_PATH);
        const timespec times[2] = {opened.st_atim, opened.st_mtim};
        if (::fchmod(out.get(), opened.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0)
            return errno;
        if (opened.st_nlink > 1)
            m_copies.emplace(std::pair{opened.st_dev, opened.st_ino},
                             UniqueFd(::openat(to, copy, O_PATH | O_NOFOLLOW | O_CLOEXEC)));
        return 0;
    }

    // The owner and group `st` names, as far as the user may give them: all of it for the
    // administrator, else a group of hers.
    void giveOwner(int folder, const char* name, const struct stat& st, int flags) const {
        if (m_administrator) {
            ::fchownat(folder, name, st.st_uid, st.st_gid, flags);
            return;
        }
        struct stat now;
        if (::fstatat(folder, name, &now, flags) == 0 && now.st_gid != st.st_gid)
            ::fchownat(folder, name, uid_t(-1), st.st_gid, flags);
    }

    // A pipe, a socket or a device, by archived path: named to the user, never mirrored.
    void leaveOut(const QByteArray& member) {
        const std::lock_guard guard(m_lock);
        m_leftOut << EntryNames::fromBytes(member);
    }

    const std::vector<HeldFolder::Identity>& m_own;
    std::mutex m_lock; // for what threads filling folders side by side share
    QStringList& m_leftOut;
    const bool m_administrator = administrator();
    // The copies of files that have more names than one, by the original's identity.
    std::map<std::pair<dev_t, ino_t>, UniqueFd> m_copies;
};

// An item that cannot be reached, read or mirrored, in the program's words where it has them.
ArchiveEngineError unreadable(const std::filesystem::filesystem_error& error) {
    const QString shown =
        HeldFolder::shown(QFile::decodeName(QByteArray::fromStdString(error.path1().string())));
    if (error.code().value() == ENOENT)
        return ArchiveEngineError::compressionFailed(
            L10n::format(QStringLiteral("engine.archiveMissing"), shown));
    return ArchiveEngineError::compressionFailed(
        QString::fromLocal8Bit(error.code().message().c_str()) + QStringLiteral(": ") + shown);
}

} // namespace

// A private folder on one file system that items on it are mirrored in.
struct ChosenItems::Mirror {
    Mirror(dev_t device, const HeldFolder& besides)
        : device(device), folder(QStringLiteral("brimvale-items-"), besides) {}
    ~Mirror() {
        // What it holds may be given to other owners (the administrator's mirror keeps them), and
        // nobody else can reach inside it: it goes whoever owns it.
        struct stat st;
        if (::fstat(folder.descriptor(), &st) == 0)
            empty(folder.descriptor(), st.st_dev);
    }
    // Empties the mirror's folder open at `fd`: the first folders found side by side at or below
    // it in parallel, the rest after them.
    static void empty(int fd, dev_t device) {
        std::vector<QByteArray> folders;
        {
            ExtractionCopy::FolderReader reader(
                UniqueFd(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
            while (const dirent* found = reader.opened() ? reader.next() : nullptr) {
                if (found->d_type == DT_DIR)
                    folders.emplace_back(found->d_name);
            }
        }
        const auto removeFolder = [fd, device](const QByteArray& name, bool spread) {
            struct stat st;
            if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                st.st_dev != device)
                return;
            UniqueFd opened = platform::PrivateFiles::openFolderToEmpty(
                fd, name.constData(), st.st_dev, st.st_ino, false);
            if (!opened.valid())
                return;
            if (spread)
                empty(opened.get(), device);
            platform::PrivateFiles::removeContents(std::move(opened), device, false);
            platform::PrivateFiles::removeEmptyFolder(fd, name.constData(), st.st_dev, st.st_ino,
                                                      false);
        };
        if (folders.size() == 1)
            removeFolder(folders.front(), true);
        else if (folders.size() > 1)
            spreadOver(folders, [&](const QByteArray& name) { removeFolder(name, false); });
        platform::PrivateFiles::removeContents(
            UniqueFd(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), device, false);
    }
    dev_t device;
    WorkFolder folder;
};

ChosenItems::ChosenItems(const QStringList& sources, const WorkFolder& work) {
    struct stat st;
    if (::fstat(work.descriptor(), &st) == 0)
        m_own.push_back({st.st_dev, st.st_ino});
    for (const QString& source : sources) {
        try {
            take(source);
        } catch (const HeldFolder::Refusal& refusal) {
            // A link others may have put on the way leads where they chose: nothing of hers is
            // read through it.
            throw ArchiveEngineError::compressionFailed(
                L10n::format(QStringLiteral("compress.error.sourceLink"),
                             HeldFolder::shown(QFile::decodeName(
                                 QByteArray::fromStdString(refusal.path1().string())))));
        } catch (const std::filesystem::filesystem_error& error) {
            throw unreadable(error);
        }
    }
}

void ChosenItems::take(const QString& source) {
    const QString cleaned = QDir::cleanPath(
        QDir::isAbsolutePath(source) ? source : QDir::current().absoluteFilePath(source));
    const qsizetype slash = cleaned.lastIndexOf(QLatin1Char('/'));
    const QString above = slash <= 0 ? QStringLiteral("/") : cleaned.left(slash);
    const QByteArray last = QFile::encodeName(cleaned.mid(slash + 1));
    // Items picked side by side are reached through the one folder walked to for the first of
    // them: thousands of them cost one walk and hold one folder.
    const Walked* walked = m_walkedTo.value(above);
    const bool walkedBefore = walked && !last.isEmpty() && last != "..";
    if (walkedBefore && walked->closed) {
        // Where nobody else can rename anything, a file needs no more than a look.
        struct stat st;
        if (::fstatat(walked->folder->descriptor(), last.constData(), &st, AT_SYMLINK_NOFOLLOW) !=
            0)
            failAt("cannot open", HeldFolder::shownBelow(*walked->folder, last), errno);
        if (isSpecial(st.st_mode)) {
            m_special.chosen << source;
            return;
        }
        if (!S_ISDIR(st.st_mode)) {
            m_places << Place{walked->folder->path(), EntryNames::fromBytes(last)};
            return;
        }
    }
    if (walkedBefore && !walked->closed) {
        // Linked at once by its name in the folder held, and looked at in the mirror, where
        // nothing changes; a folder, or what cannot be linked, takes the longer way below.
        const MirrorFolder& mirror = mirrorFolder(*walked, walked->folder->identity().device);
        const int into = mirror.fd.get();
        if (::linkat(walked->folder->descriptor(), last.constData(), into, last.constData(), 0) ==
            0) {
            struct stat st;
            if (::fstatat(into, last.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                failAt("cannot mirror", HeldFolder::shownBelow(*walked->folder, last), errno);
            if (!isSpecial(st.st_mode)) {
                m_places << Place{mirror.path, EntryNames::fromBytes(last)};
                return;
            }
            ::unlinkat(into, last.constData(), 0);
            m_special.chosen << source;
            return;
        }
    }
    HeldFolder::Entry entry;
    if (walkedBefore) {
        entry.name = last;
        entry.shown = HeldFolder::shownBelow(*walked->folder, last);
        entry.fd.reset(::openat(walked->folder->descriptor(), last.constData(),
                                O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.fd.valid() || ::fstat(entry.fd.get(), &entry.status) != 0)
            failAt("cannot open", entry.shown, errno);
    } else {
        entry = HeldFolder::openEntry(source, HeldFolder::LastLink::kept);
        struct stat parent;
        if (::fstat(entry.folder.descriptor(), &parent) != 0)
            failAt("cannot open folder", entry.folder.shownPath(), errno);
        m_folders.push_back({std::make_unique<HeldFolder>(std::move(entry.folder)),
                             // Nobody but the user or the administrator may rename anything in it.
                             !platform::PrivateFiles::othersMayWrite(parent)});
        walked = &m_folders.back();
        m_walkedTo.insert(above, walked);
    }
    if (isSpecial(entry.status.st_mode)) {
        m_special.chosen << source;
        return;
    }
    const QString name = EntryNames::fromBytes(entry.name);
    const Place inPlace{walked->folder->path(), name};
    bool closed = walked->closed;
    QStringList inside, insidePaths;
    if (closed && S_ISDIR(entry.status.st_mode)) {
        closed = !platform::PrivateFiles::othersMayWrite(entry.status) &&
                 closedInside(
                     UniqueFd(::openat(entry.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                     entry.name, inPlace.path(), m_own, inside, insidePaths);
    }
    if (closed) {
        m_special.inside << inside;
        m_special.insidePaths << insidePaths;
        m_places << inPlace;
        if (S_ISDIR(entry.status.st_mode))
            m_foldersInPlace << inPlace.path();
        return;
    }
    const MirrorFolder& mirror = mirrorFolder(*walked, entry.status.st_dev);
    Mirroring(m_own, m_special.inside).item(entry, mirror.fd.get());
    m_places << Place{mirror.path, name};
}

// One folder in the mirror for each folder walked to: a mirror of thousands of items picked in
// folders side by side is emptied on several cores at once.
const ChosenItems::MirrorFolder& ChosenItems::mirrorFolder(const Walked& walked, dev_t device) {
    const std::pair<const Walked*, dev_t> key{&walked, device};
    if (const auto found = m_mirrorFolders.find(key); found != m_mirrorFolders.end())
        return found->second;
    Mirror& mirror = mirrorFor(device, *walked.folder);
    const QByteArray name = QByteArray::number(qulonglong(m_mirrorFolders.size()));
    if (::mkdirat(mirror.folder.descriptor(), name.constData(), 0700) != 0)
        failAt("cannot mirror", walked.folder->shownPath(), errno);
    UniqueFd made = openFolder(mirror.folder.descriptor(), name.constData());
    if (!made.valid())
        failAt("cannot mirror", walked.folder->shownPath(), errno);
    const QString path = mirror.folder.path() + QLatin1Char('/') + QString::fromLatin1(name);
    return m_mirrorFolders.emplace(key, MirrorFolder{std::move(made), path}).first->second;
}

ChosenItems::~ChosenItems() = default;

ChosenItems::Mirror& ChosenItems::mirrorFor(dev_t device, const HeldFolder& besides) {
    for (const std::unique_ptr<Mirror>& mirror : m_mirrors) {
        if (mirror->device == device)
            return *mirror;
    }
    m_mirrors.push_back(std::make_unique<Mirror>(device, besides));
    struct stat st;
    if (::fstat(m_mirrors.back()->folder.descriptor(), &st) == 0)
        m_own.push_back({st.st_dev, st.st_ino});
    return *m_mirrors.back();
}

QStringList ChosenItems::paths() const {
    QStringList paths;
    for (const Place& place : m_places)
        paths << place.path();
    return paths;
}

std::vector<int> ChosenItems::descriptors() const {
    std::vector<int> held;
    for (const Walked& walked : m_folders)
        held.push_back(walked.folder->descriptor());
    for (const std::unique_ptr<Mirror>& mirror : m_mirrors)
        held.push_back(mirror->folder.descriptor());
    return held;
}

QList<ArchivePlacement::OwnFolderInside>
ChosenItems::ownFoldersInside(const QString& ownFolder) const {
    if (m_foldersInPlace.isEmpty())
        return {};
    QList<ArchivePlacement::OwnFolderInside> found =
        ArchivePlacement::ownFolderInside(m_foldersInPlace, ownFolder);
    for (const std::unique_ptr<Mirror>& mirror : m_mirrors)
        found << ArchivePlacement::ownFolderInside(m_foldersInPlace, mirror->folder.path());
    return found;
}
