/*
 * Adds up file sizes with POSIX directory calls, either in one pass or by repeated measuring that
 * remembers earlier results. The one-pass functions open a folder and hand the descriptor to a
 * recursive sum, which closes it. The repeated measure keeps one cache entry per folder path, all
 * behind one lock. On each call it walks the tree from the root, compares each folder's
 * modification time with the cached one, and either reuses the listing or reads it anew. Folders
 * or files that cannot be read add 0, so a total can be too low but no error reaches the caller.
 */
#include "engines/FileByteCounting.h"

#include <QFile>

#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sums the regular files under an open folder. Entries are looked at without following links;
// a subfolder that cannot be opened is skipped, and so are the folder's own entries named in
// `skipped`.
qint64 sumFolder(int dirFd, const QList<QByteArray>& skipped = {}) {
    // On success the stream owns `dirFd` and closedir() closes it; on failure it is still ours to
    // close.
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    qint64 total = 0;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        // fromRawData wraps the name without copying it, which is enough for a comparison made
        // before the next readdir(). The recursive call passes no list, so a deeper entry of the
        // same name still counts.
        if (!skipped.isEmpty() &&
            skipped.contains(QByteArray::fromRawData(name, qsizetype(strlen(name)))))
            continue;
        unsigned char type = entry->d_type;
        struct stat st;
        // Some file systems do not report a type while listing, so the entry has to be examined to
        // learn it.
        if (type == DT_UNKNOWN) {
            if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISREG(st.st_mode)) {
                total += st.st_size;
                continue;
            }
            // DT_LNK stands here for anything neither file nor folder: no branch below takes it,
            // so it adds nothing.
            type = S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
        }
        if (type == DT_REG) {
            if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                total += st.st_size;
        } else if (type == DT_DIR) {
            // Opening relative to the stream's descriptor keeps the walk inside this folder even
            // if a parent is renamed, and O_NOFOLLOW refuses an entry swapped for a link since it
            // was listed.
            const int child =
                openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                total += sumFolder(child);
        }
    }
    closedir(dir);
    return total;
}

} // namespace

namespace FileByteCounting {

// Paths are summed independently: a folder of 10 bytes listed along with a 4-byte file inside it
// gives 14.
qint64 totalBytes(const QStringList& paths) {
    qint64 total = 0;
    for (const QString& path : paths) {
        struct stat st;
        const QByteArray native = QFile::encodeName(path);
        if (lstat(native.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            total += directoryBytes(path);
        else if (S_ISREG(st.st_mode))
            total += st.st_size;
    }
    return total;
}

qint64 directoryBytes(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // O_DIRECTORY makes the open fail for a regular file, which therefore gives 0 here.
    const int fd = open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    return sumFolder(fd);
}

qint64 fileBytes(const QString& path) {
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    if (lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return st.st_size;
}

qint64 directoryBytesLeavingOut(const QString& path, const QList<QByteArray>& entries) {
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? 0 : sumFolder(fd, entries);
}

// Measures a folder the tool is filling, again and again, at a cost that follows what changed
// rather than the size of the tree: a folder that has been quiet for a while keeps its listing,
// and a file the tool has finished (it then sets the stored modification time, so the file's
// modification and change times part) keeps its size.
class GrowingFolderMeasure::Impl {
public:
    explicit Impl(QString root) : m_root(QFile::encodeName(root).toStdString()) {}

    // The lock is held for the whole walk, as the cache and `m_now` are shared. The clock is read
    // before any folder is examined, so a folder changed during the walk looks newer than `m_now`
    // and is not taken as settled.
    qint64 measure() {
        std::lock_guard guard(m_lock);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        m_now = now;
        const int fd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        return walk(fd, m_root);
    }

private:
    // What the last listing found. `finishedBytes` is the sum of the sizes in `finished` and must
    // change along with it; files in `growing` are examined again on every walk.
    struct Folder {
        timespec mtime{};
        bool settled = false;
        qint64 finishedBytes = 0;
        std::unordered_map<std::string, qint64> finished;
        std::vector<std::string> growing;
        std::vector<std::string> folders;
    };

    static qint64 nanoseconds(const timespec& t) {
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    // Writing moves both times together; setting the modification time back to, say, last year
    // moves the change time to now, and the two differ.
    static bool finishedFile(const struct stat& st) {
        return st.st_mtim.tv_sec != st.st_ctim.tv_sec || st.st_mtim.tv_nsec != st.st_ctim.tv_nsec;
    }

    // Takes ownership of `fd`.
    qint64 walk(int fd, const std::string& path) {
        struct stat self;
        if (::fstat(fd, &self) != 0) {
            ::close(fd);
            return 0;
        }
        // A folder met for the first time gets an empty entry with `settled` false, so it is
        // listed.
        Folder& folder = m_folders[path];
        // The listing still holds when the folder's time has not moved since it was read, and
        // that time was already well in the past then: time stamps are coarse, so a folder
        // changed just before being read may change again without its time moving.
        const bool quiet = folder.settled && self.st_mtim.tv_sec == folder.mtime.tv_sec &&
                           self.st_mtim.tv_nsec == folder.mtime.tv_nsec;
        qint64 growingBytes = 0;
        // Writing to a file leaves its folder's time alone, so the names still hold but the
        // growing sizes must be read again.
        if (quiet) {
            std::vector<std::string> still;
            for (const std::string& name : folder.growing) {
                struct stat st;
                if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISREG(st.st_mode))
                    continue;
                if (finishedFile(st)) {
                    folder.finished.emplace(name, st.st_size);
                    folder.finishedBytes += st.st_size;
                } else {
                    growingBytes += st.st_size;
                    still.push_back(name);
                }
            }
            folder.growing.swap(still);
        } else {
            relist(fd, folder, growingBytes);
            // This is the time read before listing: an entry added meanwhile moves the folder's
            // time past it, and the next walk lists again.
            folder.mtime = self.st_mtim;
            // With a folder time of 10.00 s, a walk at 10.25 s settles it (250 ms); one at 10.05 s
            // does not, and the next walk lists it again.
            folder.settled = nanoseconds(m_now) - nanoseconds(self.st_mtim) > 100'000'000;
        }

        qint64 total = folder.finishedBytes + growingBytes;
        const std::vector<std::string> subfolders = folder.folders; // `folder` may move below
        // Subfolders are visited even when this folder is quiet, since a change deeper down does
        // not move its time.
        for (const std::string& name : subfolders) {
            const int child =
                ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                total += walk(child, path + '/' + name);
        }
        ::close(fd);
        return total;
    }

    void relist(int fd, Folder& folder, qint64& growingBytes) {
        // closedir() closes the descriptor it was given, while walk() still needs `fd` for the
        // subfolders, hence the duplicate.
        const int listFd = ::dup(fd);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0)
                ::close(listFd);
            return;
        }
        // Built afresh and swapped in at the end, so names that have gone from the folder drop out
        // of the cache and the sum.
        std::unordered_map<std::string, qint64> finished;
        std::vector<std::string> growing, folders;
        qint64 finishedBytes = 0;
        while (dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_DIR) {
                folders.emplace_back(name);
                continue;
            }
            if (type != DT_REG && type != DT_UNKNOWN)
                continue;
            if (type == DT_REG) {
                // A file already known as finished costs no fstatat().
                const auto known = folder.finished.find(name);
                if (known != folder.finished.end()) {
                    finishedBytes += known->second;
                    finished.insert(*known);
                    continue;
                }
            }
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                folders.emplace_back(name);
            } else if (S_ISREG(st.st_mode)) {
                if (finishedFile(st)) {
                    finished.emplace(name, st.st_size);
                    finishedBytes += st.st_size;
                } else {
                    growing.emplace_back(name);
                    growingBytes += st.st_size;
                }
            }
        }
        ::closedir(dir);
        folder.finished.swap(finished);
        folder.finishedBytes = finishedBytes;
        folder.growing.swap(growing);
        folder.folders.swap(folders);
    }

    std::mutex m_lock;
    const std::string m_root;
    std::unordered_map<std::string, Folder> m_folders;
    timespec m_now{};
};

GrowingFolderMeasure::GrowingFolderMeasure(const QString& root)
    : m_impl(std::make_unique<Impl>(root)) {}

// Defined here, where Impl is complete, because unique_ptr needs the whole type to delete it.
GrowingFolderMeasure::~GrowingFolderMeasure() = default;

qint64 GrowingFolderMeasure::measure() {
    return m_impl->measure();
}

} // namespace FileByteCounting
