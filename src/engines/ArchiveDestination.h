#pragma once

#include "engines/ArchiveEngine.h"
#include "engines/HeldFolder.h"

#include <QByteArray>
#include <QString>

// Where a new archive goes: the folder the user chose, held from the moment the job starts, and
// the name the archive takes in it.
//
// In a folder others may rename things in (one a group shares, without the sticky bit), her
// folder can be moved aside while the archive is written and a link put in its place. Everything
// after the start goes through the folder opened then: the archive lands in the folder she chose,
// wherever it is by then, never behind what was put in its place.
//
// The name: when something stood at it at the start, the user agreed to replace it (the window
// asks first), and the finished archive replaces what is at that name by then. When it was free,
// nothing is ever replaced: should something take it while the archive is written, a name the
// program picked (ArchiveCreationOptions::freeNameStem) moves on to the next free numbered one,
// and a name the user chose fails the job.
class ArchiveDestination {
public:
    // Opens the folder of `destination` as it stands now, links followed where only she or the
    // system can have put them: that is the user's choice; a link in a folder others may change
    // is not (HeldFolder::openChosen). Throws compressionFailed for such a link or when a folder
    // (or a link to one) stands at the name the user chose, std::filesystem::filesystem_error when
    // the folder cannot be opened.
    ArchiveDestination(const QString& destination, CompressionFormat format,
                       const QString& freeNameStem = {});

    const HeldFolder& folder() const { return m_folder; }
    // The archive's name in the folder, as it stands now.
    QString fileName() const;
    // The destination as the user named it, for messages.
    const QString& shownPath() const { return m_shown; }

    // Puts the finished archive `name`, in the folder open at `workFolder`, in place: renamed
    // there, or across file systems copied under a hidden name in the held folder first. Gives
    // the path of the placed archive: the folder as the user named it, while that still leads to
    // it, else where it is by now. Throws compressionFailed when the name the user chose was
    // taken meanwhile or the folder is gone, std::filesystem::filesystem_error for what else the
    // system refuses; nothing is left behind then.
    QString place(int workFolder, const QByteArray& name);

private:
    // Renames `name` of `from` to the archive's name, replacing only what the user agreed to.
    int renameInto(int from, const QByteArray& name) const;
    // After a refused rename: moves on to the next free name where the program picked it;
    // throws otherwise.
    void refused(int error);
    void copyInto(int workFolder, const QByteArray& name);
    // The first free name after the numbers tried so far.
    QByteArray nextFreeName();
    QString folderNow() const;

    HeldFolder m_folder;
    QString m_givenFolder; // the folder's path as the user named it
    QString m_shown;
    QByteArray m_name;
    QString m_stem;
    QString m_extension; // with its dot
    int m_number = 1;    // the last number tried: 1 is the name without one
    bool m_replaces = false;
};
