#include "engines/TarQuorvin.h"

#include "engines/ArchivePlacement.h"
#include "engines/CreationSwitches.h"
#include "engines/FileByteCounting.h"
#include "engines/ProgressSampling.h"
#include "engines/QuorvinEngine.h"
#include "engines/ToolProcess.h"
#include "engines/WorkFolder.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <system_error>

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

} // namespace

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

void TarQuorvin::createArchive(const QStringList& sources, const QString& destination,
                               bool compressedWithXZ, const ArchiveProgressCallback& progress,
                               const ArchiveCreationOptions& options) {
    if (progress)
        progress(ArchiveProgressPhase::preparing, std::nullopt);
    ArchivePlacement::checkSourcesAndDestination(sources, destination);
    const ArchivePlacement::SpecialFiles special = ArchivePlacement::specialFiles(sources);
    const QStringList kept = ArchivePlacement::withoutSpecialFiles(sources, special);
    if (kept.isEmpty())
        throw ArchivePlacement::specialFilesError(special);

    // The archive is written here, on the destination's file system, and renamed into place.
    WorkFolder root(QStringLiteral("brimvale-tar-"), destination);
    const QString archive = root.path() + QLatin1Char('/') + QFileInfo(destination).fileName();
    // The sources' bytes measure progress only without xz, whose output says nothing of how far
    // tar has read: only then is a second walk over them worth it.
    const qint64 planned = compressedWithXZ ? 0 : FileByteCounting::totalBytes(kept);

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

    // tar reads every source where it is, named "./<name>" relative to its own folder: no
    // staging copy, and a name that starts with "-" is never read as an option.
    QStringList arguments = CreationSwitches::tar(options, compressedWithXZ, archive);
    if (!special.inside.isEmpty()) {
        // Each special file by its whole member name, literally; these switches come after the
        // filters' patterns, which they would otherwise change.
        arguments << QStringLiteral("--anchored") << QStringLiteral("--no-wildcards");
        for (const QString& name : special.inside)
            arguments << QStringLiteral("--exclude=./") + name;
    }
    for (const QString& source : kept) {
        const QString cleaned = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
        const QString name = ArchivePlacement::archivedName(cleaned);
        const QString parent =
            name == QLatin1String(".") ? cleaned : QFileInfo(cleaned).absolutePath();
        arguments << QStringLiteral("--directory=") + parent << QStringLiteral("./") + name;
    }
    const TarRun run =
        runTool(QStringLiteral("/usr/bin/tar"), arguments, QStringLiteral("zh_CN.UTF-8"));
    if (run.exitStatus != 0)
        throw failureFor(run);

    ArchivePlacement::placeArchive(archive, destination);
    if (!special.isEmpty())
        throw ArchivePlacement::specialFilesError(special);
}
