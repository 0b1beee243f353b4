#pragma once

#include <QByteArray>
#include <QString>

// Free names for extracted items whose name is already taken in the destination. An existing
// item is never replaced: the newcomer takes the first free numbered sibling name.
//
// For a folder the whole name is numbered ("Photos" -> "Photos 1", "Trip.Rome" -> "Trip.Rome 1");
// for a file the number goes before the last extension ("report.pdf" -> "report 1.pdf",
// "archive.tar.gz" -> "archive.tar 1.gz", "README" -> "README 1"). A leading dot does not start
// an extension (".profile" -> ".profile 1").

// The `n`-th numbered form of `name` (n >= 1).
QString numberedExtractionName(const QString& name, bool isDirectory, int n);

// The first numbered sibling of `takenPath` at which no item exists. Existence is checked
// without following symbolic links, so a dangling link counts as a taken name.
QString nextAvailableExtractionPath(const QString& takenPath, bool isDirectory);

// The same on names as the file system stores them: bytes in whatever encoding the archive
// used, never decoded, so a name that is not UTF-8 is numbered like any other.
namespace ExtractionNaming {

// The `n`-th numbered form of `name`, its base shortened (never inside a UTF-8 character) when
// the whole would pass the file system's limit of 255 bytes for one name.
QByteArray numberedName(const QByteArray& name, bool isDirectory, int n);

// The first numbered form of `name` that nothing in the folder open at `folderFd` holds.
QByteArray nextFreeName(int folderFd, const QByteArray& name, bool isDirectory);

} // namespace ExtractionNaming
