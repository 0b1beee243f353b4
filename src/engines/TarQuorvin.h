#pragma once

#include "engines/ArchiveEngine.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Writes tar archives, compressed with xz or not, with the system's own /usr/bin/tar.
class TarQuorvin {
public:
    // Archives every source under its own name, side by side. The archive is written in a work
    // folder and only then renamed over the destination (ArchiveDestination), so an existing
    // file there is replaced in one step once the new archive is complete, and stays untouched
    // on any failure. Gives the path the archive was placed at.
    // Throws compressionFailed when the destination is a folder, when two sources share a name
    // (before anything is written) and when tar fails; file-system errors pass through.
    static QString createArchive(const QStringList& sources, const QString& destination,
                                 bool compressedWithXZ, const ArchiveProgressCallback& progress,
                                 const ArchiveCreationOptions& options = {});

    struct TarRun {
        int exitStatus = -1; // 128 + signal number when tar was killed
        QByteArray standardOutput;
        QByteArray standardError;
    };
    // Runs `program` (normally /usr/bin/tar) in the tools' own environment (ToolProcess) with
    // LANG and LC_ALL set to `locale`, reading its standard output and standard error side by
    // side so neither can fill up and stall it.
    // Throws std::system_error when it cannot be started.
    static TarRun runTool(const QString& program, const QStringList& arguments,
                          const QString& locale);

    // Runs tar with `tarArguments` (which write the archive to standard output), piped through xz
    // with `xzArguments` unless they are empty, and writes what comes out to the new file
    // `archive`. tar keeps the descriptors `held` (the held folders its arguments reach through
    // "/proc/self/fd/N"). A full disk is told as such, naming `destination`; other write errors
    // throw std::filesystem::filesystem_error naming it.
    static TarRun writeThroughTools(const QStringList& tarArguments, const QStringList& xzArguments,
                                    const QString& archive, const QString& destination,
                                    const std::vector<int>& held = {});

    // The error for a tar run that ended with a non-zero status.
    static ArchiveEngineError failureFor(const TarRun& run);
};
