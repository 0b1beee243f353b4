#pragma once

#include "engines/ArchiveEngine.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Checks shared by every way of writing a new archive (ArchiveDestination places it).
namespace ArchivePlacement {

// The last path component a source is archived under ("." for the root folder).
QString archivedName(const QString& source);
// The first name that two sources would both be archived under; none when all differ.
std::optional<QString> duplicateName(const QStringList& sources);
// compressionFailed naming the clash.
ArchiveEngineError duplicateNameError(const QString& name);
// Before anything is written: throws duplicateNameError when two sources share a name.
void checkSources(const QStringList& sources);

// Pipes, sockets and devices among what a new archive would hold. No tool may be handed one:
// opening a pipe waits for a writer for good, a device may never end. They are left out of
// the archive and named to the user (ChosenItems finds them).
struct SpecialFiles {
    QStringList chosen; // chosen items that are one, as given
    // Those inside chosen folders, by archived path ("photos/fifo"), and those a tool meets by
    // path ("/proc/self/fd/N/photos/fifo"); names that are not UTF-8 stand for their bytes as
    // EntryNames holds them.
    QStringList inside;
    QStringList insidePaths;
    bool isEmpty() const { return chosen.isEmpty() && inside.isEmpty(); }
};
// compressionFailed naming the first few of them.
ArchiveEngineError specialFilesError(const SpecialFiles& found);

// Where a folder of the operation's own (the one the archive is being written in) lies inside
// the chosen items, as a tool walking them without following links meets it: once per chosen
// folder that holds it, by identity, so that links and bind mounts on the way change nothing.
struct OwnFolderInside {
    QString member; // its archived path: "proj/.brimvale-create-…"
    QString path;   // the chosen folder's path as the tool is given it, then the way down
};
QList<OwnFolderInside> ownFolderInside(const QStringList& sources, const QString& folder);

} // namespace ArchivePlacement
