#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Listing and extraction through the system's archive library (libarchive.so.13), loaded at run
// time with dlopen and never linked, so the program starts and works without it.
//
// Every read runs in the reader helper, under a memory ceiling and a deadline
// (LibarchiveIsolation.h); what it gives crosses back whole. The tar check alone runs in this
// process, and looks at no more than the first header.
//
// Every function takes an optional error out-parameter, filled only on failure. Errors carry
// the domain "Brimvale.XAD" and one of the codes below, with a localized description.
//
// The archive is read forwards only. Listing scans every header once (names, sizes, kinds,
// encryption flags, dates); extraction writes each entry as its header comes, in one pass. A
// single compressed file (a bare .gz, .xz, .bz2, ...) is read as one entry named after the file
// without its last extension. Names are read as UTF-8 whatever the process locale.
//
// Extraction never replaces or follows anything already in the destination: files are created
// exclusively without following links, a taken name gets the numbered name of the engine's
// merge ("name 1.ext", "name 2.ext"), and a folder whose name is taken by a file or a link gets
// a numbered folder that receives everything below it. Nothing is written outside the
// destination: names with ".." components are left out (and named, below) and leading "/" are
// stripped. A symbolic
// link is made only when it leads inside the destination, judged by where it really resolves
// through what is already on disk (links made earlier included); an absolute target points at
// the same place below the destination, where the archive's absolute members land too (see
// LibarchiveLinks). Folders and links get their stored times, folders once their contents are in.
// Files and folders get their stored permission bits without the set-user-ID, set-group-ID and
// sticky bits, under the umask; a folder always stays open to its owner.

inline constexpr const char* LibarchiveErrorDomain = "Brimvale.XAD";
// The domain of folder-creation failures; the code is the system's errno.
inline constexpr const char* LibarchivePosixErrorDomain = "POSIX";

enum LibarchiveErrorCode {
    LibarchiveErrorLibraryMissing = 1,
    LibarchiveErrorLibraryIncomplete = 2,
    LibarchiveErrorOpenException = 3,
    LibarchiveErrorCannotOpen = 4,
    LibarchiveErrorListException = 5,
    LibarchiveErrorUnreadableEntry = 6,
    LibarchiveErrorCannotCreateFile = 7,
    LibarchiveErrorCannotWriteFile = 8,
    LibarchiveErrorExtractException = 9,
    LibarchiveErrorPassword = 10,
    LibarchiveErrorSelectionNotFound = 11,
    // The reader helper was ended at its deadline, ran out of the memory it may use, stopped
    // unexpectedly, or is missing.
    LibarchiveErrorReaderStopped = 12,
};

struct LibarchiveError {
    QString domain;
    int code = 0;
    QString localizedDescription;
};

class LibarchiveEntry {
public:
    QString name;    // the entry's path as the library reports it
    qint64 size = 0; // bytes
    bool directory = false;
    bool encrypted = false;
    std::optional<QDateTime> modificationDate; // UTC, when the archive holds one
};
Q_DECLARE_TYPEINFO(LibarchiveEntry, Q_RELOCATABLE_TYPE);

// Normalized entry path -> output path relative to the destination.
using LibarchiveRenameMap = QMap<QString, QString>;

// Every function exists twice: for one archive file, and for a multi-volume archive given as
// its part files in order. An empty password means none.
std::optional<QList<LibarchiveEntry>> LibarchiveListArchive(const QString& path,
                                                            const QString& password,
                                                            LibarchiveError* error = nullptr);
std::optional<QList<LibarchiveEntry>> LibarchiveListArchive(const QStringList& volumes,
                                                            const QString& password,
                                                            LibarchiveError* error = nullptr);

// How extraction treats symbolic links. `onlyInside`: a link is made only where it leads inside
// the destination (above). `judgedByCaller`: every link is made as stored (an absolute target
// aimed at its place below the destination), for a caller that extracts into a private folder
// of its own and judges the links of the finished tree before anything leaves it. Nothing is
// ever written through a link either way.
enum class LibarchiveLinks { onlyInside, judgedByCaller };

// A member the extract functions below do not make is never passed over in silence: they name
// it (its entry path, in archive order) in `notRecreated` when it is given. These are devices,
// pipes and sockets, which are never made; names with ".." components; hard links to a file
// the archive does not hold (or holds under a name that is left out); and, with
// `onlyInside`, symbolic links that would lead out.
//
// Damaged stretches of the archive the reader passed over to read on (a damaged tar header:
// the members after it are still read) are told in `damage` when it is given, in the library's
// words, one line for each. A stream whose end could not be read (bytes after its last gzip
// member that make none) is told as the line LibarchiveUnreadableEnd: everything before that
// end is extracted, and a member it cuts short is named in `notRecreated`. Extraction then
// still succeeds with what it could read; the caller decides what such an outcome is.
inline constexpr const char* LibarchiveUnreadableEnd = "unreadable end of the stream";

bool LibarchiveExtractArchive(const QString& path, const QString& destination,
                              const QString& password, LibarchiveError* error = nullptr,
                              LibarchiveLinks links = LibarchiveLinks::onlyInside,
                              QStringList* notRecreated = nullptr,
                              QStringList* damage = nullptr);
bool LibarchiveExtractArchive(const QStringList& volumes, const QString& destination,
                              const QString& password, LibarchiveError* error = nullptr,
                              LibarchiveLinks links = LibarchiveLinks::onlyInside,
                              QStringList* notRecreated = nullptr,
                              QStringList* damage = nullptr);

// Extracts the entries whose normalized path equals a selected path or lies below one. A
// selected folder carries its contents: the longest key of `map` that is the entry's path or a
// folder above it gives the output path, and the rest of the entry's path is kept under it.
// An empty selection selects nothing (code 11).
bool LibarchiveExtractArchiveEntries(const QString& path, const QString& destination,
                                     const QString& password, const QStringList& entries,
                                     const std::optional<LibarchiveRenameMap>& map,
                                     LibarchiveError* error = nullptr,
                                     LibarchiveLinks links = LibarchiveLinks::onlyInside,
                                     QStringList* notRecreated = nullptr,
                                     QStringList* damage = nullptr);
bool LibarchiveExtractArchiveEntries(const QStringList& volumes, const QString& destination,
                                     const QString& password, const QStringList& entries,
                                     const std::optional<LibarchiveRenameMap>& map,
                                     LibarchiveError* error = nullptr,
                                     LibarchiveLinks links = LibarchiveLinks::onlyInside,
                                     QStringList* notRecreated = nullptr,
                                     QStringList* damage = nullptr);

// Whether the file is a tar archive, plain or inside a compressed stream (gzip, bzip2, xz, zstd,
// lz4, lzma, ...): the library's tar reader, and no other, reads its first header from the first
// few megabytes of the file, or finds a tar that holds no member (only a volume label, say).
// Cheap for files of other kinds, which are told apart by their first bytes.
bool LibarchiveIsTarArchive(const QString& path);

// Whether the file is a gzip stream whose first member fails its check (its data do not decode,
// or fail their CRC-32 or length) within the first blocks that the tar check decodes.
bool LibarchiveGzipStartIsDamaged(const QString& path);

// The library's name for the archive's format, or nothing when it cannot be opened.
std::optional<QString> LibarchiveArchiveFormatName(const QString& path);

// 0: undetermined (cannot be opened for a reason other than encryption, or no entries);
// 1: no entry is encrypted; 2: some entry is encrypted, or the headers themselves are.
int LibarchiveArchiveEncryptionStatus(const QString& path);

// Strips every leading "./", then every leading "/".
QString LibarchiveNormalizeEntryName(const QString& name);

// Loads the library once per process; false (and the recorded load error) when it cannot.
bool LibarchiveLoad(LibarchiveError* error = nullptr);

// Names the library to load instead of libarchive.so.13 and forgets an earlier load, so the
// next call loads afresh. For tests.
void LibarchiveSetLibraryName(const QString& libraryName);
