#include "engines/LibarchiveWriter.h"

#include "engines/ExtractionMerge.h"

#include <ctime>

namespace libarchive {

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

// The merge's own walk judges the link, by the names as the archive holds them.
bool linkStaysInside(int rootFd, const QStringList& linkFolder, const QString& target) {
    QByteArrayList folder;
    for (const QString& part : linkFolder)
        folder << EntryNames::toBytes(part);
    return ExtractionMerge::linkLeadsInside(rootFd, folder, EntryNames::toBytes(target));
}

void setModificationTime(int fd, const QDateTime& date) {
    timespec times[2];
    ExtractionMerge::modificationTimes(date, times);
    ::futimens(fd, times); // a date that cannot be set is not worth failing over
}

// The time of the item `name` of `folder` itself: a link's own, never its target's.
void setModificationTimeAt(int folder, const QByteArray& name, const QDateTime& date) {
    timespec times[2];
    ExtractionMerge::modificationTimes(date, times);
    ::utimensat(folder, name.constData(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace libarchive
