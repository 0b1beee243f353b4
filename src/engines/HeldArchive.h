#pragma once

#include "engines/WorkFolder.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// An archive a job reads, opened once where the user chose it and read through what was opened
// from then on: whatever is renamed or put at its name meanwhile, every step of the job (the
// listing, the tool, the archive library and its helper, a repaired copy, a second pass after a
// password, an extraction after the listing) reads this very file.
//
// It is reached by the walk (HeldFolder::openEntry), so a link on the way, or at the end, is
// followed only where nobody but the user or the administrator can have put it. Only a regular
// file is taken, judged before it is opened for reading, so a pipe or a device at the name never
// holds a job up. Every volume of a split set is opened the same way, found beside the one the
// set is read from by the names the tools look for.
//
// The tools and the library find the volumes of a set by their names, so they are handed a view
// nobody else can change: a private folder of this user's (WorkFolder) holding, under each
// volume's name, a link to "/proc/self/fd/N" of that volume as it was opened. A tool handed a
// path in it is started with the folder and every volume (HeldFolder::addDescriptorsFor), so that
// the same path leads to the same files there; places in it are shown to the user as in the
// folder the archive was found in.
class HeldArchive {
public:
    // Opens the archive at `path` (any volume of a split set stands for the set). Throws
    // ArchiveEngineError (extractionFailed) in the program's words when nothing is there, when it
    // is no regular file, or when the way to it goes through a link in a folder others can
    // change; std::filesystem::filesystem_error when it cannot be opened for another reason.
    static std::shared_ptr<const HeldArchive> open(const QString& path);
    // The archive held already when `path` is a path in its view (its path(), or a volume's);
    // any other path is opened now (open).
    static std::shared_ptr<const HeldArchive> reach(const QString& path);

    ~HeldArchive();
    HeldArchive(const HeldArchive&) = delete;
    HeldArchive& operator=(const HeldArchive&) = delete;

    // The way to the volume the set is read from, in the view ("/proc/self/fd/M/name"): for the
    // tools, the library and this process alike.
    QString path() const;
    // Where the user finds it.
    QString shownPath() const;
    // The volumes held, the one the set is read from first.
    qsizetype volumeCount() const { return qsizetype(m_volumes.size()); }
    // The view's descriptor, then the volumes'.
    std::vector<int> descriptors() const;

    // Told on the opening thread as each archive has been opened, with every volume, for as long
    // as it is set (empty: nothing). Lets a test put something else at the archive's name right
    // after the job's one look at it, however fast the machine.
    static void setOpenedHook(std::function<void(const HeldArchive&)> hook);

private:
    HeldArchive() = default;

    std::vector<platform::UniqueFd> m_volumes;
    QByteArray m_name; // of the volume the set is read from, in the view
    // Goes first: nothing leads to the volumes once they are let go.
    std::optional<WorkFolder> m_view;
};
