#pragma once

#include <QString>

// Moves extracted items into the user's folder without ever replacing or writing through
// anything there. Symbolic links are never followed: a link in the destination is an existing
// item like any other, so a newcomer of the same name takes a numbered name.
namespace ExtractionMerge {

// Moves `source` (a file, folder or link) to `target`. An existing real folder at `target`
// receives a source folder's children, recursively by the same rules; anything else that
// exists there (a file, a link, a folder meeting a file) makes the newcomer take the next free
// numbered name (nextAvailableExtractionURL, ExtractionNaming.h). Moves are renames that refuse to
// replace; across file systems the item is copied (links as links) and the original removed. Throws
// std::filesystem::filesystem_error.
void mergeExtractedItem(const QString& source, const QString& target);

// Whether anything (a link included, followed or not) is at `path`.
bool itemExists(const QString& path);
// Whether `path` is a real folder (a link to a folder is not).
bool isRealFolder(const QString& path);

// Whether a "/"-separated relative path is safe to join under a folder: not empty, not "." and
// free of ".." components, and not absolute.
bool isContainedRelativePath(const QString& path);

} // namespace ExtractionMerge
