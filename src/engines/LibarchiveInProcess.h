#pragma once

#include "engines/LibarchiveBridge.h"

#include <QByteArray>

#include <functional>
#include <optional>

// The bridge's reads as this process does them, with no ceiling of their own: what the library
// makes of a hostile archive (a stream that decodes to itself for ever, a disc image whose
// continuation records lead back to themselves) it does here, with this process's memory and
// time. The bridge's public functions run these in the reader helper (LibarchiveIsolation.h),
// under a memory ceiling and a deadline; only that helper calls them directly.
namespace libarchive::inProcess {

// With `sink`, each entry goes to it as its header is read, and the list given back is empty;
// on a failure the entries already given are not the archive's listing.
std::optional<QList<LibarchiveEntry>>
listArchive(const QStringList& volumes, const QString& password, LibarchiveError* error,
            const std::function<void(LibarchiveEntry&&)>& sink = {});

bool extractArchive(const QStringList& volumes, const QString& destination, const QString& password,
                    LibarchiveError* error, LibarchiveLinks links, QStringList* notRecreated,
                    QStringList* damage);

bool extractArchiveEntries(const QStringList& volumes, const QString& destination,
                           const QString& password, const QStringList& entries,
                           const std::optional<LibarchiveRenameMap>& map, LibarchiveError* error,
                           LibarchiveLinks links, QStringList* notRecreated, QStringList* damage);

std::optional<QString> archiveFormatName(const QString& path);

int archiveEncryptionStatus(const QString& path);

// How the file starts: with nothing a tar could be in, a tar header, or a compressed stream
// that may hold one. Reads the first block only, without the library.
enum class TarStart { none, plain, compressed };
TarStart tarStart(const QString& path);
// The same for bytes at hand.
TarStart tarStart(const QByteArray& head);

// The first bytes (at most `limit`) a gzip stream decodes to, decoded here without the library;
// nothing when the file is no gzip stream or nothing of it decodes. A member whose data fail
// their check (its CRC-32 or length, or data that do not decode) within `limit` ends the look:
// what it and the members before it gave is handed back, marked `damaged`. A header's own
// checksum is not checked here: a header that fails it is for the full read to tell.
struct GzipStart {
    QByteArray bytes;
    bool damaged = false;
};
std::optional<GzipStart> gzipStart(const QString& path, qsizetype limit);

// Whether the library's tar reader alone reads a first header from the start of a tar at hand
// (decoded already): no decoding, no more than the bytes given.
bool isTarStart(const QByteArray& bytes);

// Whether the library's tar reader, the only format reader enabled, reads a first header from
// the first few megabytes of the file; `decode`: through the library's decompression filters.
// Without them the library decodes nothing and reads one header's worth; with them, a stream
// may still decode for ever, which is why the bridge runs that check in the reader helper.
bool isTarArchive(const QString& path, bool decode);

} // namespace libarchive::inProcess
