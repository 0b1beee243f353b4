#include "engines/TarQuorvin.h"

#include "engines/ArchiveDestination.h"
#include "engines/ArchivePlacement.h"
#include "engines/ChosenItems.h"
#include "engines/CreationSwitches.h"
#include "engines/FileByteCounting.h"
#include "engines/FileSystemFailure.h"
#include "engines/ProgressSampling.h"
#include "engines/QuorvinEngine.h"
#include "engines/ToolProcess.h"
#include "engines/WorkFolder.h"
#include "platform/UniqueFd.h"
#include "text/L10n.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using platform::UniqueFd;

void makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
}

// Cancels the monitor, when there is one, on every path out.
struct MonitorGuard {
    std::shared_ptr<ProgressSamplingMonitor> monitor;
    ~MonitorGuard() {
        if (monitor)
            monitor->cancel();
    }
};

// Where xz is found on the tools' path; its usual place when it is not there, so that starting
// it names what is missing.
QString xzProgram() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("xz"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/xz") : found;
}

} // namespace

TarQuorvin::TarRun TarQuorvin::writeThroughTools(const QStringList& tarArguments,
                                                 const QStringList& xzArguments,
                                                 const QString& archive, const QString& destination,
                                                 const std::vector<int>& held) {
    const QByteArray nativeArchive = QFile::encodeName(archive);
    UniqueFd file(::open(nativeArchive.constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid())
        failAt("cannot create the archive", destination, errno);
    UniqueFd dataRead, dataWrite, errRead, errWrite;
    makePipe(dataRead, dataWrite);
    makePipe(errRead, errWrite);
    // Larger pieces per read; a pipe that cannot grow works as it is.
    ::fcntl(dataWrite.get(), F_SETPIPE_SZ, 1024 * 1024);

    // Each tool is a child of this process, killed with it (ToolProcess): no tool, and no
    // compressor a tool would have started through a shell, writes on after the operation died.
    std::optional<ToolProcess::Running> compressor;
    ToolProcess::Launch tar;
    tar.program = QStringLiteral("/usr/bin/tar");
    tar.arguments = tarArguments;
    tar.standardOutput = dataWrite.get();
    tar.standardError = errWrite.get();
    tar.locale = "zh_CN.UTF-8";
    tar.inherited = held;
    UniqueFd tarRead, tarWrite;
    if (!xzArguments.isEmpty()) {
        makePipe(tarRead, tarWrite);
        ToolProcess::Launch xz;
        xz.program = xzProgram();
        xz.arguments = xzArguments;
        xz.standardInput = tarRead.get();
        xz.standardOutput = dataWrite.get();
        xz.standardError = errWrite.get();
        compressor.emplace(ToolProcess::start(xz));
        tar.standardOutput = tarWrite.get();
    }
    ToolProcess::Running tool(ToolProcess::start(tar));
    tarRead.reset();
    tarWrite.reset();
    dataWrite.reset();
    errWrite.reset();

    TarRun run;
    pollfd fds[2] = {{dataRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    int open = 2;
    std::vector<char> buffer(1024 * 1024);
    int writeError = 0;
    while (open > 0 && writeError == 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2 && writeError == 0; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n =
                ::read(fds[i].fd, buffer.data(), i == 0 ? buffer.size() : size_t(65536));
            if (n > 0) {
                if (i == 1)
                    run.standardError.append(buffer.data(), n);
                else if (!platform::writeAll(file.get(), buffer.data(), size_t(n)))
                    writeError = errno != 0 ? errno : EIO;
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1; // its owner closes it
                --open;
            }
        }
    }
    if (writeError == 0 && ::close(file.release()) != 0)
        writeError = errno;
    if (writeError != 0) {
        // The tools are ended when their owners go; the half-written archive goes with the
        // work folder.
        if (writeError == ENOSPC || writeError == EDQUOT)
            throw ArchiveEngineError::compressionFailed(
                L10n::format(QStringLiteral("compress.error.noSpace"), destination));
        failAt("cannot write the archive", destination, writeError);
    }
    run.exitStatus = tool.wait();
    if (compressor) {
        const int compressorStatus = compressor->wait();
        if (run.exitStatus == 0)
            run.exitStatus = compressorStatus;
    }
    return run;
}

TarQuorvin::TarRun TarQuorvin::runTool(const QString& program, const QStringList& arguments,
                                       const QString& locale) {
    UniqueFd outRead, outWrite, errRead, errWrite;
    makePipe(outRead, outWrite);
    makePipe(errRead, errWrite);
    ToolProcess::Launch launch;
    launch.program = program;
    launch.arguments = arguments;
    launch.standardOutput = outWrite.get();
    launch.standardError = errWrite.get();
    launch.locale = locale.toUtf8();
    ToolProcess::Running tool(ToolProcess::start(launch));
    outWrite.reset();
    errWrite.reset();

    // Both pipes are read as data arrives, whichever comes first.
    TarRun run;
    pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    QByteArray* sinks[2] = {&run.standardOutput, &run.standardError};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, n);
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1; // its owner closes it
                --open;
            }
        }
    }

    run.exitStatus = tool.wait();
    return run;
}

ArchiveEngineError TarQuorvin::failureFor(const TarRun& run) {
    const QString message = QString::fromUtf8(run.standardError).trimmed();
    if (!message.isEmpty())
        return ArchiveEngineError::compressionFailed(QuorvinEngine::cappedDetail(message));
    return ArchiveEngineError::compressionFailed(QStringLiteral("tar exited with status ") +
                                                 QString::number(run.exitStatus));
}

QString TarQuorvin::createArchive(const QStringList& sources, const QString& destination,
                                  bool compressedWithXZ, const ArchiveProgressCallback& progress,
                                  const ArchiveCreationOptions& options) {
    if (progress)
        progress(ArchiveProgressPhase::preparing, std::nullopt);
    // Held from here on: the archive lands in this folder or nowhere.
    ArchiveDestination placing(destination,
                               compressedWithXZ ? CompressionFormat::xz : CompressionFormat::tar,
                               options.freeNameStem);
    ArchivePlacement::checkSources(sources);

    // The archive is written here, on the destination's file system, and renamed into place.
    WorkFolder root(QStringLiteral("brimvale-tar-"), placing.folder());
    // tar reads the items as the walk reached them as the job started, never by a path others
    // can lead elsewhere meanwhile.
    const ChosenItems chosen(sources, root);
    const ArchivePlacement::SpecialFiles& special = chosen.special();
    if (chosen.places().isEmpty())
        throw ArchivePlacement::specialFilesError(special);
    const QString archiveName = placing.fileName();
    const QString archive = root.path() + QLatin1Char('/') + archiveName;
    // The sources' bytes measure progress only without xz, whose output says nothing of how far
    // tar has read: only then is a second walk over them worth it.
    const qint64 planned = compressedWithXZ ? 0 : FileByteCounting::totalBytes(chosen.paths());

    if (progress) {
        const bool measured = !compressedWithXZ && planned > 0;
        progress(ArchiveProgressPhase::writing,
                 measured ? std::optional<double>(0.0) : std::optional<double>());
    }
    MonitorGuard guard;
    if (!compressedWithXZ && planned > 0) {
        guard.monitor = ProgressSamplingMonitor::create(
            QStringLiteral("com.tarnwick.lumera.compress-progress"), planned, false,
            [archive] { return FileByteCounting::fileBytes(archive); },
            [progress](double fraction) {
                if (progress)
                    progress(ArchiveProgressPhase::writing, fraction);
            });
        guard.monitor->start();
    }

    // tar reads every item in the folder the walk found it in (or its mirror), named
    // "./<name>" relative to it: a name that starts with "-" is never read as an option. It writes
    // to standard output, through xz when compressing; the archive's bytes are written to the file
    // here, so a write that fails (a full disk) is known as such whatever language the tools
    // speak.
    QStringList arguments = CreationSwitches::tar(options, QStringLiteral("-"));
    // The work folder, with the archive tar's output goes to, when it lies inside a chosen
    // folder: beside the archive, or where the temporary directory is.
    QStringList leftOut = special.inside;
    for (const ArchivePlacement::OwnFolderInside& own : chosen.ownFoldersInside(root.path()))
        leftOut << own.member;
    if (!leftOut.isEmpty()) {
        // Each by its whole member name, literally; these switches come after the filters'
        // patterns, which they would otherwise change.
        arguments << QStringLiteral("--anchored") << QStringLiteral("--no-wildcards");
        for (const QString& name : std::as_const(leftOut))
            arguments << QStringLiteral("--exclude=./") + name;
    }
    for (const ChosenItems::Place& place : chosen.places())
        arguments << QStringLiteral("--directory=") + place.folder
                  << QStringLiteral("./") + place.name;
    const TarRun run = writeThroughTools(
        arguments, compressedWithXZ ? CreationSwitches::xz(options) : QStringList(), archive,
        placing.shownPath(), chosen.descriptors());
    if (run.exitStatus != 0)
        throw failureFor(run);

    const QString placed = placing.place(root.descriptor(), QFile::encodeName(archiveName));
    if (!special.isEmpty())
        throw ArchivePlacement::specialFilesError(special);
    return placed;
}
