#pragma once

#include "engines/ArchiveEngine.h"

#include <QString>
#include <QStringList>

#include <optional>

// The 7zz shipped by the distribution has no RAR reader, so RAR archives (and a
// few formats such as lz4-compressed tar) are archives it "cannot open as any
// format it knows". For those, and only those, QuorvinEngine reads the archive
// through the archive-library bridge instead: same entries, same staging
// folder, same never-overwrite merge afterwards. The tar family goes to the
// library in the first place (readsAsTar below).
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
// here: the caller's merge finds them missing. Every symbolic link is made as
// stored (an absolute target aimed below the folder): the caller judges the
// links of the finished tree before anything is placed. Returns the members that were listed
// and not made (devices, pipes, sockets; names that climb out; hard links to a file the
// archive does not hold), for the caller to name with what it leaves out. Damaged stretches
// the reader passed over to read on are told in `damage`, one line each.
QStringList extractInto(const QString& archivePath, const QString& staging,
                        const std::optional<QString>& password, const QStringList& members,
                        const ArchiveEngineError& toolError, QStringList* damage = nullptr);

// Whether the archive is a tar, plain or compressed (.tar.gz, .tgz, .tar.bz2, .tar.xz,
// .tar.zst, ...), judged by its content. The engine reads these through the library, not the
// tool: the tool opens a compressed tar one layer at a time (giving the inner .tar) and hands out
// a pax sparse file as its map.
bool readsAsTar(const QString& archivePath);

// Whether the archive is named as a gzip-compressed tar (.tar.gz, .tgz) and its gzip data are
// damaged from the start, so that no tar can be read out of it: the tool would list it as the
// one .tar file it decodes to.
bool isCompressedTarDamagedFromTheStart(const QString& archivePath);

// The tar's entries, as listContents gives them. A tar has no encryption, so no failure here
// reads as a password failure.
QList<ArchiveEntry> listTar(const QString& archivePath);

// Extracts the tar (empty `members`: all of it) into `staging`, as extractInto does.
QStringList extractTarInto(const QString& archivePath, const QString& staging,
                           const QStringList& members, QStringList* damage = nullptr);

// How many listings and extractions went to the library in this process. For
// tests that make sure an archive the tool reads never takes this road.
int libraryReadCount();

} // namespace ArchiveLibraryFallback
