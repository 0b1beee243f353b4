#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <ctime>

class ArchiveEngineError;

// Moves extracted items from a staging folder into the user's folder without ever replacing or
// writing through anything there. Symbolic links are never followed: a link in the destination
// is an existing item like any other, so a newcomer of the same name takes a numbered name.
//
// Names are handled as the file system stores them (bytes, whatever their encoding), folders
// are walked one entry at a time (memory follows the depth of a tree, not its size), and every
// step is taken relative to an open folder, so nothing renamed or swapped on the way can lead a
// move elsewhere. Errors name the item's place in the destination, never the staging folder:
// std::filesystem::filesystem_error for what the system refused, ArchiveEngineError
// (extractionFailed) for an item that could not be placed.
namespace ExtractionMerge {

// Moves every item of `staging` into `destination` (both existing folders). An existing real
// folder receives a staged folder's items, recursively by the same rules; anything else that
// exists there (a file, a link, a folder meeting a file) makes the newcomer take the next free
// numbered name (ExtractionNaming.h). Moves are renames that refuse to replace; where a
// destination folder is another file system's mount point the item is copied (links as links)
// under a hidden name and renamed into place only when complete. Returns only once `staging` is
// empty, and throws otherwise.
void mergeFolderContents(const QString& staging, const QString& destination);

// Moves the item at `member` (a contained relative path under `staging`, reached through real
// folders only) to `target` (a contained relative path under `destination`, whose missing
// folders are made, never through a link or over a file), by the rules above. False, with
// nothing moved, when the member is missing or either way is blocked. Placed shallower than it
// was staged, links in it that would then lead out of the destination are left out and named
// in `notPlaced`.
bool mergeMember(const QString& staging, const QString& member, const QString& destination,
                 const QString& target, QStringList& notPlaced);

// Removes the empty folders left in `staging`; anything else still there was never placed in
// `destination` and is reported (extractionFailed naming it) rather than deleted with the
// staging folder.
void requireNothingLeft(const QString& staging, const QString& destination);

// Whether a link in `folder` (its path below the top of the tree `root`) with `target` leads to a
// place inside the tree, going through the links already there as the system would. An absolute
// target, written or met through a link, never does. Names the walk meets that do not exist yet
// are taken by their names alone, but no ".." after one is allowed: an item made there later
// could turn it outward.
bool linkLeadsInside(int root, const QByteArrayList& folder, const QByteArray& target);

// Judges every symbolic link of `staging` (a finished tree, about to be placed in `placedAs`) by
// where it really leads through the tree, links in it included. A link that stays inside is
// kept as written; an absolute target below `stagedAs` (the tool aims the archive's absolute
// targets below its output folder) or `placedAs` names that place in the tree, and one below
// `stagedAs` is aimed at the same place below `placedAs`; a link that would lead out (or
// cannot be resolved inside) is taken out. Returns the staged paths of the links taken out.
// The folders that held changed links keep their times, and an aimed link keeps its own.
QStringList settleLinks(const QString& staging, const QByteArray& stagedAs,
                        const QByteArray& placedAs);

// Where the tool left an empty file in place of a link it would not make, makes the link at
// `member` (a contained relative path under `staging`, reached through real folders only) as
// stored, for settleLinks to judge with the others. False, with nothing changed, when there is
// no such empty file.
bool replacePlaceholderWithLink(const QString& staging, const QString& member,
                                const QByteArray& target);

// The times for utimensat/futimens that leave the access time alone and make the modification
// time `date`, a date before 1970 included.
void modificationTimes(const QDateTime& date, timespec (&times)[2]);

// Gives the link at `member` of `staging` (reached through real folders only) its own time,
// never its target's. Nothing happens where there is no such item.
void setStagedLinkTime(const QString& staging, const QString& member, const QDateTime& time);

// extractionFailed naming the first of the items that were not placed, `count` in all.
ArchiveEngineError notPlacedError(const QStringList& names, qint64 count);

// Throws for an outcome that is only partial: members left out (`notPlaced`, named), damaged
// stretches of the archive the reader passed over or an end it could not read (`damage`, the
// library bridge's lines, told with the archive's name).
// Returns when there are neither.
void requireWholeOutcome(const QString& archivePath, const QStringList& notPlaced,
                         const QStringList& damage);

// Whether anything (a link included, followed or not) is at `path`.
bool itemExists(const QString& path);
// Whether `path` is a real folder (a link to a folder is not).
bool isRealFolder(const QString& path);

// Whether a "/"-separated relative path is safe to join under a folder: not empty, not "." and
// free of ".." components, and not absolute.
bool isContainedRelativePath(const QString& path);

} // namespace ExtractionMerge
