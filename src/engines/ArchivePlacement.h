#pragma once

#include "engines/ArchiveEngine.h"

#include <QString>
#include <QStringList>

#include <optional>

// Checks and the final step shared by every way of writing a new archive.
namespace ArchivePlacement {

// The last path component a source is archived under ("." for the root folder).
QString archivedName(const QString& source);
// The first name that two sources would both be archived under; none when all differ.
std::optional<QString> duplicateName(const QStringList& sources);
// compressionFailed naming the clash.
ArchiveEngineError duplicateNameError(const QString& name);
// compressionFailed when `destination` is a folder (or a link to one); none otherwise.
std::optional<ArchiveEngineError> destinationFolderError(const QString& destination);
// Both checks above, before anything is written: throws the first that applies.
void checkSourcesAndDestination(const QStringList& sources, const QString& destination);

// Renames the finished `archive` over `destination` in one step, so an existing file there is
// replaced only by a complete archive. Across file systems the archive is first copied beside
// the destination under a hidden name, then renamed. Throws std::filesystem::filesystem_error.
void placeArchive(const QString& archive, const QString& destination);

} // namespace ArchivePlacement
