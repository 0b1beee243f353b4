#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// What an archive itself shows where the tool's report of it leaves the matter open.
namespace DamageEvidence {

// The outermost archive as the tool describes it at the start of a listing's or an
// extraction's standard output: the record that follows the first "--" line, read up to its end
// or to its first value of several lines (a comment), after which no line is surely the tool's.
// The tool reports what is wrong with the archive as a whole right after its type.
struct ArchiveRecord {
    QByteArray type;              // "zip", "Cpio", "Ar", "tar"
    QList<QByteArray> errors;     // the kinds under "ERRORS:"
    QList<QByteArray> warnings;   // the kinds under "WARNINGS:"
    std::optional<qint64> offset; // where in the file the archive starts, when not at 0
    std::optional<qint64> physicalSize;
    std::optional<qint64> tailSize; // the bytes after the archive's end
};
std::optional<ArchiveRecord> outerRecord(QByteArrayView output);

// Whether the tool stopped early in an archive of a format whose members lie end to end (tar,
// cpio, ar, and so a .deb): it warned only of data after the archive's end, and those bytes
// are not all zeros. Such formats have no directory to say what follows; a header it could not
// read ends its reading as an end marker would, and what lies behind it is the rest of the
// archive. Zero padding to a block size is no such rest. `path` is the file the tool read.
bool endLeftUnread(const QString& path, const ArchiveRecord& record);

} // namespace DamageEvidence
