#include "engines/ExtractionMerge.h"

#include "engines/ArchiveEngine.h"
#include "engines/EntryNames.h"
#include "engines/ExtractionCopy.h"
#include "engines/ExtractionNaming.h"
#include "engines/FileSystemFailure.h"
#include "engines/LibarchiveBridge.h"
#include "platform/PrivateFiles.h"
#include "platform/UniqueFd.h"
#include "text/L10n.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ExtractionMerge {

namespace {

namespace fs = std::filesystem;

// Member names may hold bytes that are not UTF-8 (EntryNames.h); other paths encode as always.
QByteArray native(const QString& path) {
    return EntryNames::toBytes(path);
}

QByteArray joined(const QByteArray& folder, const QByteArray& name) {
    if (folder.isEmpty())
        return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

using platform::UniqueFd;

// Lets this process change the entries of a staged folder (its own, about to be emptied or
// holding a link to mend); returns the mode to put back, if it had to change it.
std::optional<mode_t> allowChanges(int folder) {
    struct stat st;
    constexpr mode_t needed = S_IWUSR | S_IXUSR;
    if (::fstat(folder, &st) != 0 || (st.st_mode & needed) == needed)
        return std::nullopt;
    ::fchmod(folder, (st.st_mode & 07777) | needed);
    return st.st_mode & 07777;
}

// A destination folder, for placing items in it: opened without reading rights (a folder the
// user may write but not list still receives items) and never through a link.
UniqueFd openPlacingFolder(int parent, const char* name) {
    return UniqueFd(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool isFolderEntry(int parent, const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_DIR;
    struct stat st;
    return ::fstatat(parent, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Renames `name` from `from` into `to`, under `wanted` or, while that is taken, its next free
// numbered form; never replaces anything. False when the two folders are on different file
// systems (nothing moved). Throws what else the system refuses.
bool renameIntoFreeName(int from, const QByteArray& name, int to, const QByteArray& wanted,
                        bool isFolder, const QByteArray& shownFolder) {
    QByteArray candidate = wanted;
    for (;;) {
        const int error = platform::PrivateFiles::renameNoReplace(from, name, to, candidate);
        if (error == 0)
            return true;
        if (error == EXDEV)
            return false;
        if (error != EEXIST)
            failAt("cannot move", joined(shownFolder, candidate), error);
        // Another program may take the free name between the check and the move: the move never
        // replaces, it tries the next name instead.
        candidate = ExtractionNaming::nextFreeName(to, wanted, isFolder);
    }
}

// Across file systems: a copy under a hidden name beside the target, renamed into place only
// once complete, so a copy that fails (a full disk) leaves no partial item behind. The copy goes
// by descriptors, and a folder's copy is the user's alone until it is renamed: in a destination
// others may write in, nothing they put at its name or inside it is written through.
void copyAcross(int from, const QByteArray& name, int to, const QByteArray& wanted, bool isFolder,
                const QByteArray& shownFolder) {
    const QByteArray hidden =
        ".brimvale-part-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    struct stat staged;
    if (::fstatat(from, name.constData(), &staged, AT_SYMLINK_NOFOLLOW) != 0)
        failAt("cannot read item", joined(shownFolder, wanted), errno);
    HeldFolder::Identity copy;
    int error = ExtractionCopy::copyItem(from, name, to, hidden, copy);
    if (error == 0) {
        try {
            if (renameIntoFreeName(to, hidden, to, wanted, isFolder, shownFolder)) {
                // The staged original must go: the merge counts on every item it met leaving.
                ExtractionCopy::removeItem(from, name, {staged.st_dev, staged.st_ino});
                struct stat st;
                if (::fstatat(from, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    failAt("cannot remove a staged item", joined(shownFolder, wanted), EEXIST);
                return;
            }
        } catch (...) {
            ExtractionCopy::removeItem(to, hidden, copy);
            throw;
        }
        ExtractionCopy::removeItem(to, hidden, copy);
        error = EXDEV;
    }
    failAt("cannot copy", joined(shownFolder, wanted), error);
}

void mergeContents(UniqueFd staged, int placing, const QByteArray& shownFolder);

// Moves `name` of the staged folder `from` to `wanted` in the destination folder `to`. Nothing is
// allocated on the way of an item that is simply renamed: a large folder costs no memory.
void mergeItem(int from, const QByteArray& name, int to, const QByteArray& wanted,
               const QByteArray& shownFolder) {
    auto shown = [&] { return joined(shownFolder, wanted); };
    struct stat st;
    if (::fstatat(from, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        failAt("cannot read item", shown(), errno);
    const bool isFolder = S_ISDIR(st.st_mode);
    if (isFolder) {
        UniqueFd existing = openPlacingFolder(to, wanted.constData());
        if (existing.valid()) {
            UniqueFd staged = ExtractionCopy::openStagedFolder(from, name.constData());
            if (!staged.valid())
                failAt("cannot read item", shown(), errno);
            allowChanges(staged.get()); // emptied and removed below
            mergeContents(std::move(staged), existing.get(), shown());
            if (::unlinkat(from, name.constData(), AT_REMOVEDIR) != 0)
                failAt("cannot remove a staged folder", shown(), errno);
            return;
        }
        // Anything but a missing name or a non-folder (a file, a link) is a real failure.
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
            failAt("cannot open folder", shown(), errno);
    }
    if (!renameIntoFreeName(from, name, to, wanted, isFolder, shownFolder))
        copyAcross(from, name, to, wanted, isFolder, shownFolder);
}

// Moves every entry of `staged` into `placing`. Each pass reads the folder from its start and
// moves (or merges and removes) every entry it meets, so the folder shrinks with every pass:
// a second pass only finds entries a file system's listing skipped while others left.
void mergeContents(UniqueFd staged, int placing, const QByteArray& shownFolder) {
    ExtractionCopy::FolderReader reader(std::move(staged));
    if (!reader.opened())
        failAt("cannot list folder", shownFolder, errno);
    for (;;) {
        reader.rewind();
        bool any = false;
        while (const dirent* entry = reader.next()) {
            any = true;
            // The entry's own bytes, valid until the next read of this folder.
            const QByteArray name =
                QByteArray::fromRawData(entry->d_name, qsizetype(std::strlen(entry->d_name)));
            mergeItem(reader.fd(), name, placing, name, shownFolder);
        }
        if (reader.error() != 0)
            failAt("cannot list folder", shownFolder, reader.error());
        if (!any)
            return;
    }
}

// Walks the folders below `folder`, depth first, one entry at a time.
template <typename Visit>
void walk(UniqueFd folder, const QByteArray& relative, const QByteArray& shown, Visit&& visit) {
    ExtractionCopy::FolderReader reader(std::move(folder));
    if (!reader.opened())
        failAt("cannot list folder", shown, errno);
    while (const dirent* entry = reader.next()) {
        const QByteArray name(entry->d_name);
        const bool isFolder = isFolderEntry(reader.fd(), entry);
        const unsigned char type = entry->d_type;
        if (isFolder) {
            std::optional<mode_t> restore;
            UniqueFd child =
                ExtractionCopy::openStagedFolder(reader.fd(), name.constData(), &restore);
            if (!child.valid())
                failAt("cannot list folder", joined(shown, name), errno);
            walk(std::move(child), joined(relative, name), joined(shown, name), visit);
            if (restore)
                ::fchmodat(reader.fd(), name.constData(), *restore, 0);
        }
        visit(reader.fd(), name, joined(relative, name), isFolder, type);
    }
    if (reader.error() != 0)
        failAt("cannot list folder", shown, reader.error());
}

// Whether a link target read in a folder `depth` levels below the destination stays in it.
// Absolute targets do not depend on the link's place (retargetAbsoluteLinks aims them).
bool staysInside(const QByteArray& target, qsizetype depth) {
    if (target.startsWith('/'))
        return true;
    for (const QByteArray& part : target.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        depth += part == ".." ? -1 : 1;
        if (depth < 0)
            return false;
    }
    return true;
}

std::optional<QByteArray> linkTargetAt(int folder, const char* name) {
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t size = ::readlinkat(folder, name, target.data(), size_t(target.size()));
    if (size < 0 || size >= target.size())
        return std::nullopt;
    target.resize(size);
    return target;
}

// Before the staged item `name` of `folder` is placed `depth` levels below the destination
// (shallower than it was staged, by a selection), takes out the links in it that would lead out
// of the destination from there, naming each (below `member`) in `notPlaced`.
void holdBackEscapingLinks(int folder, const QByteArray& name, qsizetype depth,
                           const QString& member, QStringList& notPlaced) {
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISLNK(st.st_mode)) {
        const std::optional<QByteArray> target = linkTargetAt(folder, name.constData());
        if (target && !staysInside(*target, depth)) {
            allowChanges(folder);
            if (::unlinkat(folder, name.constData(), 0) == 0)
                notPlaced << member;
        }
        return;
    }
    if (!S_ISDIR(st.st_mode))
        return;
    UniqueFd item = ExtractionCopy::openStagedFolder(folder, name.constData());
    if (!item.valid())
        return; // placing it reports why
    walk(std::move(item), {}, {},
         [&](int inner, const QByteArray& entry, const QByteArray& relative, bool isFolder,
             unsigned char type) {
             if (isFolder || (type != DT_LNK && type != DT_UNKNOWN))
                 return;
             const std::optional<QByteArray> target = linkTargetAt(inner, entry.constData());
             if (!target || staysInside(*target, depth + 1 + relative.count('/')))
                 return;
             const std::optional<mode_t> restore = allowChanges(inner);
             if (::unlinkat(inner, entry.constData(), 0) == 0)
                 notPlaced << member + QLatin1Char('/') + EntryNames::fromBytes(relative);
             if (restore)
                 ::fchmod(inner, *restore);
         });
}

// Links followed while judging where one link leads, as the system's own limit.
constexpr int maxLinkHops = 40;

// Where the archive's absolute link targets are staged and where they are placed: a target
// below either names a place in the tree itself.
struct AbsoluteTargets {
    QByteArray stagedAs;
    QByteArray placedAs;

    // The part of an absolute `target` below the top of the tree ("" for the top itself), or
    // nothing for a target elsewhere.
    std::optional<QByteArray> belowTop(const QByteArray& target) const {
        for (const QByteArray* top : {&stagedAs, &placedAs}) {
            if (top->isEmpty())
                continue;
            if (target == *top)
                return QByteArray();
            if (target.startsWith(*top) && target.at(top->size()) == '/')
                return target.mid(top->size() + 1);
        }
        return std::nullopt;
    }
};

void pushReversed(QByteArrayList& pending, const QByteArray& path) {
    const QByteArrayList parts = path.split('/');
    for (auto it = parts.crbegin(); it != parts.crend(); ++it)
        pending.append(*it);
}

// Whether a link in `position` (its folder below the top of the tree `root`) with `target` leads
// to a place inside the tree, going through the links in it as the system would. Where the walk
// meets a name that does not exist, or a file, it goes on by the names alone but refuses any
// ".." after it: an item of that name already in the destination (a link of the user's) could
// turn that ".." into a way out.
bool leadsInside(int root, QByteArrayList position, const QByteArray& target,
                 const AbsoluteTargets& absolute) {
    QByteArrayList pending; // components still to walk, the next one last
    auto follow = [&](const QByteArray& next) {
        if (next.startsWith('/')) {
            const std::optional<QByteArray> below = absolute.belowTop(next);
            if (!below)
                return false;
            position.clear();
            pushReversed(pending, *below);
        } else {
            pushReversed(pending, next);
        }
        return true;
    };
    if (target.isEmpty() || !follow(target))
        return false;
    bool unknown = false;
    int hops = 0;
    while (!pending.isEmpty()) {
        const QByteArray part = pending.takeLast();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (unknown || position.isEmpty())
                return false;
            position.removeLast();
            continue;
        }
        position.append(part);
        if (unknown)
            continue;
        const QByteArray relative = position.join('/');
        struct stat st;
        if (::fstatat(root, relative.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            unknown = true;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            const std::optional<QByteArray> next = linkTargetAt(root, relative.constData());
            if (++hops > maxLinkHops || !next || next->isEmpty())
                return false;
            position.removeLast();
            if (!follow(*next))
                return false;
            continue;
        }
        unknown = !S_ISDIR(st.st_mode);
    }
    return true;
}

// The staged folder at `relative` below `root`, reached through real folders only.
UniqueFd openStagedPath(int root, const QByteArrayList& relative) {
    UniqueFd folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (const QByteArray& part : relative) {
        if (!folder.valid())
            break;
        folder = ExtractionCopy::openStagedFolder(folder.get(), part.constData());
    }
    return folder;
}

UniqueFd openRoot(const QString& path, bool forPlacing) {
    UniqueFd fd(::open(native(path).constData(),
                       (forPlacing ? O_PATH : O_RDONLY) | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        failAt("cannot open folder", native(path), errno);
    return fd;
}

QByteArrayList components(const QString& relative) {
    QByteArrayList parts;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part != QLatin1String("."))
            parts << native(part);
    }
    return parts;
}

} // namespace

bool linkLeadsInside(int root, const QByteArrayList& folder, const QByteArray& target) {
    return leadsInside(root, folder, target, AbsoluteTargets{});
}

void mergeFolderContents(const QString& staging, const QString& destination) {
    UniqueFd staged = openRoot(staging, false);
    const UniqueFd placing = openRoot(destination, true);
    mergeContents(std::move(staged), placing.get(), native(destination));
}

bool mergeMember(const QString& staging, const QString& member, const QString& destination,
                 const QString& target, QStringList& notPlaced) {
    QByteArrayList from = components(member);
    QByteArrayList to = components(target);
    if (from.isEmpty() || to.isEmpty())
        return false;
    const QByteArray name = from.takeLast();
    const QByteArray wanted = to.takeLast();

    UniqueFd staged = openRoot(staging, false);
    for (const QByteArray& part : from) {
        staged = ExtractionCopy::openStagedFolder(staged.get(), part.constData());
        if (!staged.valid())
            return false;
    }
    struct stat st;
    if (::fstatat(staged.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    allowChanges(staged.get()); // the member leaves it
    // A link that stayed in the staging folder may climb out of the destination from a
    // shallower place.
    if (to.size() < from.size()) {
        holdBackEscapingLinks(staged.get(), name, to.size(), member, notPlaced);
        // The member was such a link itself: it is named, and nothing is left to place.
        if (::fstatat(staged.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return true;
    }

    QByteArray shown = native(destination);
    UniqueFd placing = openRoot(destination, true);
    for (const QByteArray& part : to) {
        shown = joined(shown, part);
        UniqueFd next = openPlacingFolder(placing.get(), part.constData());
        bool madeNow = false;
        if (!next.valid() && errno == ENOENT) {
            madeNow = ::mkdirat(placing.get(), part.constData(), 0777) == 0;
            if (!madeNow && errno != EEXIST)
                failAt("cannot create folder", shown, errno);
            next = openPlacingFolder(placing.get(), part.constData());
        }
        if (!next.valid()) {
            if (errno == ENOTDIR || errno == ELOOP)
                return false; // a file or a link in the way
            failAt("cannot open folder", shown, errno);
        }
        // A folder just made that is not the user's by the time it is opened was put there by
        // someone else: nothing goes into it.
        struct stat opened;
        if (madeNow && (::fstat(next.get(), &opened) != 0 || opened.st_uid != ::geteuid()))
            return false;
        placing = std::move(next);
    }
    mergeItem(staged.get(), name, placing.get(), wanted, shown);
    return true;
}

void requireNothingLeft(const QString& staging, const QString& destination) {
    UniqueFd root = openRoot(staging, false);
    constexpr int named = 3;
    QStringList left;
    qint64 count = 0;
    walk(std::move(root), {}, native(destination),
         [&](int folder, const QByteArray& name, const QByteArray& relative, bool isFolder,
             unsigned char) {
             // A folder is left behind only with what it still holds, which is named instead.
             if (isFolder && ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0)
                 return;
             if (isFolder && errno == ENOTEMPTY)
                 return;
             if (++count <= named)
                 left << EntryNames::fromBytes(relative);
         });
    if (count > 0)
        throw notPlacedError(left, count);
}

ArchiveEngineError notPlacedError(const QStringList& names, qint64 count) {
    // Names as a person reads them, bytes that are not UTF-8 shown as letters.
    QString shown = EntryNames::readable(names.join(QStringLiteral(", ")));
    if (count > names.size())
        shown += QStringLiteral(", …");
    return ArchiveEngineError::extractionFailed(
        L10n::format(QStringLiteral("extract.error.notPlaced"), shown));
}

void requireWholeOutcome(const QString& archivePath, const QStringList& notPlaced,
                         const QStringList& damage) {
    if (damage.isEmpty()) {
        if (!notPlaced.isEmpty())
            throw notPlacedError(notPlaced.mid(0, 3), notPlaced.size());
        return;
    }
    const QString archive = EntryNames::readable(QFileInfo(archivePath).fileName());
    // Stretches passed over and an end that could not be read are told apart: after the end,
    // nothing more of the archive was read.
    const bool unreadableEnd = damage.contains(QLatin1String(LibarchiveUnreadableEnd));
    QStringList texts;
    if (damage.size() > (unreadableEnd ? 1 : 0))
        texts << L10n::format(QStringLiteral("extract.error.damageSkipped"), archive);
    if (unreadableEnd)
        texts << L10n::format(QStringLiteral("xad.error.unreadableEnd"), archive);
    QString text = texts.join(QLatin1Char('\n'));
    if (!notPlaced.isEmpty())
        text += QLatin1Char('\n') + notPlacedError(notPlaced.mid(0, 3), notPlaced.size()).detail();
    throw ArchiveEngineError::extractionFailed(text);
}

QStringList settleLinks(const QString& staging, const QByteArray& stagedAs,
                        const QByteArray& placedAs) {
    struct Link {
        QByteArray relative;
        QByteArray target;
        bool inside = false;
    };
    // Every link is judged against the same finished tree first: taking one out before the
    // others are judged would change where they lead.
    std::vector<Link> links;
    UniqueFd root = openRoot(staging, false);
    walk(UniqueFd(::fcntl(root.get(), F_DUPFD_CLOEXEC, 0)), {}, QFile::encodeName(staging),
         [&](int folder, const QByteArray& name, const QByteArray& relative, bool isFolder,
             unsigned char type) {
             if (isFolder || (type != DT_LNK && type != DT_UNKNOWN))
                 return;
             if (std::optional<QByteArray> target = linkTargetAt(folder, name.constData()))
                 links.push_back(Link{relative, std::move(*target)});
         });
    const AbsoluteTargets absolute{stagedAs, placedAs};
    for (Link& link : links) {
        QByteArrayList folder = link.relative.split('/');
        folder.removeLast();
        link.inside = leadsInside(root.get(), folder, link.target, absolute);
    }

    QStringList takenOut;
    const AbsoluteTargets staged{stagedAs, {}};
    for (const Link& link : links) {
        // Only what changes: a link that leads out goes, and one the tool aimed below its
        // staging folder is aimed at the same place below the destination.
        const std::optional<QByteArray> below =
            link.target.startsWith('/') ? staged.belowTop(link.target) : std::nullopt;
        if (link.inside && !below)
            continue;
        QByteArrayList parts = link.relative.split('/');
        const QByteArray name = parts.takeLast();
        const UniqueFd folder = openStagedPath(root.get(), parts);
        struct stat folderStat, linkStat;
        if (!folder.valid() || ::fstat(folder.get(), &folderStat) != 0 ||
            ::fstatat(folder.get(), name.constData(), &linkStat, AT_SYMLINK_NOFOLLOW) != 0)
            failAt("cannot read item", joined(placedAs, link.relative), errno);
        const std::optional<mode_t> restore = allowChanges(folder.get());
        bool done = ::unlinkat(folder.get(), name.constData(), 0) == 0;
        if (done && link.inside) {
            const QByteArray aimed = below->isEmpty() ? placedAs : placedAs + '/' + *below;
            done = ::symlinkat(aimed.constData(), folder.get(), name.constData()) == 0;
            const timespec times[2] = {linkStat.st_atim, linkStat.st_mtim};
            if (done)
                ::utimensat(folder.get(), name.constData(), times, AT_SYMLINK_NOFOLLOW);
        }
        const int error = errno;
        if (restore)
            ::fchmod(folder.get(), *restore);
        // The folder keeps the time the archive gave it.
        const timespec folderTimes[2] = {folderStat.st_atim, folderStat.st_mtim};
        ::futimens(folder.get(), folderTimes);
        if (!done)
            failAt(link.inside ? "cannot create link" : "cannot remove link",
                   joined(placedAs, link.relative), error);
        if (!link.inside)
            takenOut << EntryNames::fromBytes(link.relative);
    }
    takenOut.sort();
    return takenOut;
}

bool replacePlaceholderWithLink(const QString& staging, const QString& member,
                                const QByteArray& target) {
    if (!isContainedRelativePath(member) || target.isEmpty())
        return false;
    QByteArrayList parts = components(member);
    const QByteArray name = parts.takeLast();
    const UniqueFd root = openRoot(staging, false);
    const UniqueFd folder = openStagedPath(root.get(), parts);
    struct stat folderStat, placeholder;
    if (!folder.valid() || ::fstat(folder.get(), &folderStat) != 0 ||
        ::fstatat(folder.get(), name.constData(), &placeholder, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(placeholder.st_mode) || placeholder.st_size != 0)
        return false;
    const std::optional<mode_t> restore = allowChanges(folder.get());
    const bool done = ::unlinkat(folder.get(), name.constData(), 0) == 0 &&
                      ::symlinkat(target.constData(), folder.get(), name.constData()) == 0;
    if (restore)
        ::fchmod(folder.get(), *restore);
    const timespec folderTimes[2] = {folderStat.st_atim, folderStat.st_mtim};
    ::futimens(folder.get(), folderTimes);
    return done;
}

void modificationTimes(const QDateTime& date, timespec (&times)[2]) {
    const qint64 ms = date.toMSecsSinceEpoch();
    const qint64 seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    times[0] = {0, UTIME_OMIT};
    times[1] = {time_t(seconds), long(ms - seconds * 1000) * 1000000};
}

void setStagedLinkTime(const QString& staging, const QString& member, const QDateTime& time) {
    if (!isContainedRelativePath(member))
        return;
    QByteArrayList parts = components(member);
    const QByteArray name = parts.takeLast();
    const UniqueFd root = openRoot(staging, false);
    const UniqueFd folder = openStagedPath(root.get(), parts);
    if (!folder.valid())
        return;
    timespec times[2];
    modificationTimes(time, times);
    ::utimensat(folder.get(), name.constData(), times, AT_SYMLINK_NOFOLLOW);
}

bool itemExists(const QString& path) {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

bool isRealFolder(const QString& path) {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isContainedRelativePath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    bool anyName = false;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return false;
        if (!part.isEmpty() && part != QLatin1String("."))
            anyName = true;
    }
    return anyName;
}

} // namespace ExtractionMerge
