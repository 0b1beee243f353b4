#pragma once

#include "engines/ArchiveEngine.h"

#include <QString>
#include <QStringList>

#include <optional>

// The 7zz shipped by the distribution has no RAR reader, so RAR archives (and a
// few formats such as lz4-compressed tar) are archives it "cannot open as any
// format it knows". For those, and only those, QuorvinEngine reads the archive
// through the archive-library bridge instead: same entries, same staging
// folder, same never-overwrite merge afterwards.
//
// A RAR archive the library cannot decrypt fails with its own text, never as a
// password failure: no password could make the library read it, so asking for
// one is pointless.
namespace ArchiveLibraryFallback {

// Whether a failed 7zz run's messages say that it cannot open the file as any
// archive format it knows, and nothing more: a password failure, or a read
// error of an archive whose format it did recognise, is no reason to try
// another reader.
bool applies(const QString& toolMessages);

// The archive's entries read through the library, as the tool listing would
// give them: the library's member paths with a folder's trailing "/" dropped,
// no entry for the archive's own
// "." folder. `toolError` is thrown when the library cannot open the file
// either.
QList<ArchiveEntry> listContents(const QString& archivePath, const std::optional<QString>& password,
                                 const ArchiveEngineError& toolError);

// Extracts the archive (empty `members`: all of it; otherwise those members and
// what lies below them) into `staging`, a fresh private folder the caller then
// merges from. Selected members the archive does not hold are not an error
// here: the caller's merge finds them missing.
void extractInto(const QString& archivePath, const QString& staging,
                 const std::optional<QString>& password, const QStringList& members,
                 const ArchiveEngineError& toolError);

// How many listings and extractions went to the library in this process. For
// tests that make sure an archive the tool reads never takes this road.
int libraryReadCount();

} // namespace ArchiveLibraryFallback
