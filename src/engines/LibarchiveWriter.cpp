#include "engines/LibarchiveWriter.h"

#include <ctime>

#include <limits.h>

namespace libarchive {

namespace {

// Links followed while judging where one link leads, as the system's own limit.
constexpr int kMaxLinkHops = 40;

} // namespace

// An absolute link target names a place in the archive's own tree, and the archive's absolute
// members land below the destination: the link points at that place there, said relative to
// the link's folder so that it holds wherever the tree is moved.
QString targetBelowDestination(qsizetype folderDepth, const QString& absoluteTarget) {
    qsizetype start = 0;
    while (start < absoluteTarget.size() && absoluteTarget.at(start) == QLatin1Char('/'))
        ++start;
    QStringList parts(folderDepth, QStringLiteral(".."));
    if (start < absoluteTarget.size())
        parts.append(absoluteTarget.mid(start));
    return parts.isEmpty() ? QStringLiteral(".") : parts.join(QLatin1Char('/'));
}

// Whether a link in `linkFolder` (its path below the destination as it is on disk) with the
// relative target `target` leads to a place inside the destination, going through the links
// already there as the system would. Where the walk meets a name that does not exist (yet) it
// goes on by the names alone, but refuses any ".." after it: a link made there later could turn
// that ".." into a way out.
bool linkStaysInside(int rootFd, const QStringList& linkFolder, const QString& target) {
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    QStringList position = linkFolder;
    // Components still to walk, the next one last.
    QStringList pending = target.split(QLatin1Char('/'));
    std::reverse(pending.begin(), pending.end());
    bool unknown = false;
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeLast();
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (unknown || position.isEmpty())
                return false;
            position.removeLast();
            continue;
        }
        position.append(part);
        if (unknown)
            continue;
        const QByteArray relative = EntryNames::toBytes(position.join(QLatin1Char('/')));
        struct stat st;
        if (::fstatat(rootFd, relative.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            unknown = true;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++hops > kMaxLinkHops)
                return false;
            QByteArray next(PATH_MAX, Qt::Uninitialized);
            const ssize_t n = ::readlinkat(rootFd, relative.constData(), next.data(), next.size());
            if (n <= 0 || n >= next.size() || next.at(0) == '/')
                return false;
            position.removeLast();
            QStringList more = EntryNames::fromBytes(next.left(n)).split(QLatin1Char('/'));
            std::reverse(more.begin(), more.end());
            pending.append(more);
            continue;
        }
        // Below a file there is nothing; a ".." after one is refused like after a missing name.
        unknown = !S_ISDIR(st.st_mode);
    }
    return true;
}

namespace {

// The access time left alone, the modification time `date`.
void modificationTimes(const QDateTime& date, timespec (&times)[2]) {
    const qint64 ms = date.toMSecsSinceEpoch();
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(ms / 1000);
    times[1].tv_nsec = long(ms % 1000) * 1000000;
    if (times[1].tv_nsec < 0) {
        times[1].tv_sec -= 1;
        times[1].tv_nsec += 1000000000;
    }
}

} // namespace

void setModificationTime(int fd, const QDateTime& date) {
    timespec times[2];
    modificationTimes(date, times);
    ::futimens(fd, times); // a date that cannot be set is not worth failing over
}

// The time of the item `name` of `folder` itself: a link's own, never its target's.
void setModificationTimeAt(int folder, const QByteArray& name, const QDateTime& date) {
    timespec times[2];
    modificationTimes(date, times);
    ::utimensat(folder, name.constData(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace libarchive
