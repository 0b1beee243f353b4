#include "engines/ArchiveEngine.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QTimeZone>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::UniqueFd;

// The visible names of the folder open at `fd`, in the order the file system gives them. A
// folder that cannot be read gives what was read before the fault.
std::vector<std::string> visibleNames(int fd) {
    std::vector<std::string> names;
    const int readFd = ::dup(fd);
    if (readFd < 0)
        return names;
    DIR* dir = ::fdopendir(readFd);
    if (!dir) {
        ::close(readFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        // Also drops "." and "..".
        if (entry->d_name[0] == '.')
            continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

struct Frame {
    UniqueFd fd;
    QString prefix; // relative path of the folder, "" for the root, else ending in "/"
    std::string hostPrefix;
    std::vector<std::string> names;
    size_t next = 0;
};

QDateTime modificationTime(const struct stat& st) {
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

} // namespace

QList<ArchiveEntry> archiveEntriesInMountedDirectory(const QString& root) {
    const std::string rootPath = QFile::encodeName(root).toStdString();
    // The root is the folder the user picked, so a link there is taken; below it, nothing is.
    UniqueFd rootFd(::open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0)
        return {};

    QList<ArchiveEntry> entries;
    std::vector<Frame> stack;
    {
        Frame frame;
        frame.names = visibleNames(rootFd.get());
        frame.fd = std::move(rootFd);
        frame.hostPrefix = rootPath.empty() || rootPath.back() == '/' ? rootPath : rootPath + '/';
        stack.push_back(std::move(frame));
    }

    // Depth first, each folder's entry before its contents. Items are looked at relative to
    // their open parent folder and never through a link, so neither a link nor a folder swapped
    // for a link mid-walk leads outside the volume.
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.names.size()) {
            stack.pop_back();
            continue;
        }
        const std::string& hostName = frame.names[frame.next++];
        struct stat st {};
        if (::fstatat(frame.fd.get(), hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            throw std::filesystem::filesystem_error(
                "cannot read the item's attributes",
                std::filesystem::path(frame.hostPrefix + hostName),
                std::error_code(error, std::generic_category()));
        }
        const bool isDirectory = S_ISDIR(st.st_mode);
        const QString name = QFile::decodeName(QByteArray::fromStdString(hostName));
        const QString path = frame.prefix + name + (isDirectory ? QStringLiteral("/") : QString());
        entries.append(ArchiveEntry::make(name, path, isDirectory ? 0 : qint64(st.st_size),
                                          isDirectory, modificationTime(st)));
        if (!isDirectory)
            continue;

        UniqueFd child(::openat(frame.fd.get(), hostName.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child.get() < 0) {
            const int error = errno;
            // Out of descriptors is a fault of the walk, not of the folder: a silently shorter
            // list would pass for the whole volume.
            if (error == EMFILE || error == ENFILE || error == ENOMEM)
                throw std::filesystem::filesystem_error(
                    "cannot open the folder", std::filesystem::path(frame.hostPrefix + hostName),
                    std::error_code(error, std::generic_category()));
            // A folder that cannot be opened is listed without its contents.
            continue;
        }
        Frame next;
        next.names = visibleNames(child.get());
        next.fd = std::move(child);
        next.prefix = path;
        next.hostPrefix = frame.hostPrefix + hostName + '/';
        stack.push_back(std::move(next)); // `frame` is not used after this
    }
    return entries;
}
