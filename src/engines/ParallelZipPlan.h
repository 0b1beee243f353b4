#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How a zip's members are shared out between tool runs that extract side by side. Zip members
// are compressed one by one, so disjoint sets of them can be decoded at once; each run gets a
// stretch of the archive's own order, about as many bytes as every other run, and a final run
// makes the folders (empty ones included) with their stored dates once every file is in place.
//
// Only archives where every member is sure to be extracted exactly once, exactly as a single
// run extracts it, are shared out: any name the tool could match in more than one way, or
// change on the way to disk, leaves the whole archive to one run.
namespace ParallelZipPlan {

struct Plan {
    QList<QStringList> fileSets; // one per run, in archive order
    QStringList folders;         // folder members, for the final run
    QStringList files;           // every non-folder member, which the final run leaves out
};

// Whether an archive file of this size, whose first bytes are `head` and last bytes `tail`, may
// gain from runs side by side on `cores` cores: a zip of more than one member (as its directory's
// end record counts them), large enough that listing it first costs little beside extracting
// it. Decided before anything is run.
bool worthListing(const QByteArray& head, const QByteArray& tail, qint64 archiveBytes, int cores);

// How many of an archive's last bytes worthListing reads: its directory's end record with the
// longest comment.
inline constexpr qint64 kTailBytes = 22 + 65535;

// The plan for a zip from its technical listing ("7zz l -slt"), with at most `cores` runs;
// nothing when one run should do it all: not a zip, too little to share, fewer than two files,
// or a name that is not plainly one member.
std::optional<Plan> plan(const QByteArray& listing, int cores);

} // namespace ParallelZipPlan
