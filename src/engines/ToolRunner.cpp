#include "engines/QuorvinEngine.h"

#include "engines/HeldFolder.h"
#include "engines/ToolProcess.h"
#include "platform/Locations.h"
#include "platform/UniqueFd.h"
#include "text/L10n.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <system_error>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// Tool run results

QString ToolRunResult::outputText() const {
    // Invalid sequences are replaced one by one; a line feed is never part of a multi-byte
    // sequence, so each line decodes on its own and one Latin-1 name spoils only itself.
    return QString::fromUtf8(output);
}

QString ToolRunResult::errorText() const {
    return QString::fromUtf8(errorOutput);
}

QString ToolRunResult::messageText() const {
    return messageText(errorOutput, output);
}

QString ToolRunResult::messageText(const QByteArray& errorOutput, const QByteArray& output) {
    QByteArray messages = errorOutput;
    if (!messages.isEmpty() && !messages.endsWith('\n'))
        messages.append('\n');
    messages += QuorvinEngine::ownLines(output);
    return QString::fromUtf8(messages);
}

// ---------------------------------------------------------------------------------------------
// Finding and running a tool

QString QuorvinEngine::toolPath(const QString& name, ToolOperation operation) {
    const QString root = platform::Locations::resourceRoot();
    for (const char* folder : {"Tools/bin", "Assets/Tools/bin"}) {
        const QString candidate =
            root + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/') + name;
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    const QString detail = L10n::format(QStringLiteral("engine.toolMissing"), name);
    if (operation == ToolOperation::creating)
        throw ArchiveEngineError::compressionFailed(detail);
    throw ArchiveEngineError::extractionFailed(detail);
}

namespace {

using platform::UniqueFd;

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

void makePipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    p.read.reset(fds[0]);
    p.write.reset(fds[1]);
}

// Writes to a pipe whose reader may already be gone without raising SIGPIPE in this process:
// the signal is blocked on this thread, and a pending one is taken back before unblocking.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
    sigset_t pipeSet, previous;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
    ssize_t written;
    do {
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    const int savedErrno = errno;
    if (written < 0 && savedErrno == EPIPE) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = savedErrno;
    return written;
}

// Reads what is available from `fd` into `buffer`. False at end-of-file or on an error.
bool readAvailable(int fd, QByteArray& buffer) {
    constexpr qsizetype chunk = 1024 * 1024;
    const qsizetype old = buffer.size();
    if (buffer.capacity() - old < chunk)
        buffer.reserve(std::max<qsizetype>(buffer.capacity() * 2, old + chunk));
    buffer.resize(old + chunk);
    ssize_t n;
    do {
        n = ::read(fd, buffer.data() + old, chunk);
    } while (n < 0 && errno == EINTR);
    buffer.resize(old + std::max<ssize_t>(n, 0));
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    return n > 0;
}

std::mutex toolRunHookLock;
std::function<void(const ToolRunRequest&, QuorvinEngine::ToolRunMoment)> toolRunHook;
// Read first, so a run with no hook set (every run but a test's) takes no lock.
std::atomic<bool> toolRunHookSet{false};

void tellToolRunHook(const ToolRunRequest& request, QuorvinEngine::ToolRunMoment moment) {
    if (!toolRunHookSet.load(std::memory_order_acquire))
        return;
    std::function<void(const ToolRunRequest&, QuorvinEngine::ToolRunMoment)> hook;
    {
        const std::lock_guard guard(toolRunHookLock);
        hook = toolRunHook;
    }
    if (hook)
        hook(request, moment);
}

} // namespace

void QuorvinEngine::setToolRunHook(std::function<void(const ToolRunRequest&, ToolRunMoment)> hook) {
    const std::lock_guard guard(toolRunHookLock);
    toolRunHookSet.store(bool(hook), std::memory_order_release);
    toolRunHook = std::move(hook);
}

ToolRunResult QuorvinEngine::run(const QStringList& arguments,
                                 const std::optional<QString>& password,
                                 const QString& workingDirectory, const QString& tool) {
    ToolRunRequest request;
    request.arguments = arguments;
    request.password = password;
    request.workingDirectory = workingDirectory;
    request.tool = tool;
    return run(request);
}

std::optional<QString> QuorvinEngine::repeatedSwitch(const QStringList& arguments) {
    // The tool tells a switch by the letters after its dash ("-scsUTF-8" is -scs with the value
    // "UTF-8", "-mx9" is -m); the first argument is the command.
    QSet<QString> seen;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (argument.size() < 2 || argument.at(0) != QLatin1Char('-'))
            continue;
        qsizetype end = 1;
        while (end < argument.size() && argument.at(end) >= QLatin1Char('a') &&
               argument.at(end) <= QLatin1Char('z'))
            ++end;
        const QString name = argument.mid(1, end - 1);
        static const QStringList manyTimes{
            QStringLiteral("i"), QStringLiteral("x"),  QStringLiteral("m"), QStringLiteral("v"),
            QStringLiteral("u"), QStringLiteral("ai"), QStringLiteral("ax")};
        if (std::any_of(manyTimes.cbegin(), manyTimes.cend(),
                        [&](const QString& many) { return name.startsWith(many); }))
            continue;
        if (seen.contains(name))
            return argument;
        seen.insert(name);
    }
    return std::nullopt;
}

ToolRunResult QuorvinEngine::run(const ToolRunRequest& request) {
    // A switch given twice is a fault in how the command was built: the tool refuses the whole
    // command line for it, so it is caught here, whichever tool version is installed.
    if (request.tool == QLatin1String("7zz")) {
        if (const std::optional<QString> repeated = repeatedSwitch(request.arguments)) {
            const QString detail = QStringLiteral("Command Line Error: Multiple instances for "
                                                  "switch: ") +
                                   *repeated;
            if (request.operation == ToolOperation::creating)
                throw ArchiveEngineError::compressionFailed(detail);
            throw ArchiveEngineError::extractionFailed(detail);
        }
    }
    ToolProcess::Launch launch;
    launch.program = toolPath(request.tool, request.operation);
    launch.arguments = request.arguments;
    launch.workingDirectory = request.workingDirectory;
    launch.inherited = request.heldFolders;
    // A held folder an argument reaches through (a repaired copy's, an archive's view among
    // them) goes with the tool whoever built the request, and so do the held files its entries
    // lead to: the path leads nowhere, or elsewhere, without them.
    for (const QString& argument : request.arguments)
        HeldFolder::addDescriptorsFor(argument, launch.inherited);

    Pipe input, output, errors;
    makePipe(input);
    makePipe(output);
    makePipe(errors);
    // A roomy pipe lets the tool write on while this thread parses what it already has, and
    // lets both wake up less often (see the pause below).
    ::fcntl(output.read.get(), F_SETPIPE_SZ, 1 << 20);
    const int pipeSize = ::fcntl(output.read.get(), F_GETPIPE_SZ);

    launch.standardInput = input.read.get();
    launch.standardOutput = output.write.get();
    launch.standardError = errors.write.get();
    tellToolRunHook(request, ToolRunMoment::starting);
    ToolProcess::Running tool(ToolProcess::start(launch));
    input.read.reset();
    output.write.reset();
    errors.write.reset();

    // The password and its line feed; nothing at all when there is none, so the tool reads
    // end-of-file at its prompt.
    QByteArray toWrite;
    if (request.password && !request.password->isEmpty())
        toWrite = request.password->toUtf8() + '\n';
    qsizetype written = 0;
    if (toWrite.isEmpty())
        input.write.reset();
    else
        ::fcntl(input.write.get(), F_SETFL, ::fcntl(input.write.get(), F_GETFL) | O_NONBLOCK);

    ToolRunResult result;
    qint64 outputTotal = 0;
    bool outputOpen = true;
    bool errorsOpen = true;
    while (outputOpen || errorsOpen) {
        pollfd fds[3];
        nfds_t count = 0;
        int outputIndex = -1, errorsIndex = -1, inputIndex = -1;
        if (outputOpen) {
            outputIndex = int(count);
            fds[count++] = pollfd{output.read.get(), POLLIN, 0};
        }
        if (errorsOpen) {
            errorsIndex = int(count);
            fds[count++] = pollfd{errors.read.get(), POLLIN, 0};
        }
        if (input.write.get() >= 0) {
            inputIndex = int(count);
            fds[count++] = pollfd{input.write.get(), POLLOUT, 0};
        }
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (inputIndex >= 0 && fds[inputIndex].revents != 0) {
            const ssize_t n = writeWithoutSigpipe(input.write.get(), toWrite.constData() + written,
                                                  size_t(toWrite.size() - written));
            if (n > 0)
                written += n;
            if ((n < 0 && errno != EAGAIN) || written >= toWrite.size() ||
                (fds[inputIndex].revents & (POLLERR | POLLHUP))) {
                input.write.reset();
            }
        }
        if (outputIndex >= 0 && fds[outputIndex].revents != 0) {
            QByteArray& out = result.output;
            const qsizetype before = out.size();
            outputOpen = readAvailable(output.read.get(), out);
            const qsizetype got = out.size() - before;
            outputTotal += got;
            // A tool writes its output a few KiB at a time; waking for each piece costs both
            // processes a switch per piece (thousands for a large listing, more than the
            // parsing itself). Once the output proves large, let it gather for a moment: a
            // 1 MiB pipe takes far longer than the pause to fill, so the tool never waits.
            // The pause ends early when the tool ends (its error pipe closes), and none is
            // taken once the output pipe has closed, so a short run never waits at its end.
            const bool outputClosed = fds[outputIndex].revents & POLLHUP;
            if (outputOpen && !outputClosed && pipeSize >= (1 << 20) &&
                outputTotal >= (256 << 10) && got < pipeSize / 4) {
                constexpr int pauseMs = 4;
                if (errorsOpen) {
                    pollfd end{errors.read.get(), POLLIN, 0};
                    ::poll(&end, 1, pauseMs);
                } else {
                    const timespec pause{0, pauseMs * 1'000'000};
                    ::nanosleep(&pause, nullptr);
                }
            }
            if (request.onOutput && out.size() > before) {
                const qsizetype taken = std::clamp<qsizetype>(
                    request.onOutput(out.constData(), out.size()), 0, out.size());
                if (taken > 0) {
                    // Keep only what was not taken, at the front of the same buffer.
                    std::memmove(out.data(), out.constData() + taken, size_t(out.size() - taken));
                    out.resize(out.size() - taken);
                }
            }
        }
        if (errorsIndex >= 0 && fds[errorsIndex].revents != 0)
            errorsOpen = readAvailable(errors.read.get(), result.errorOutput);
    }
    // Wipe our copy of the password.
    if (!toWrite.isEmpty())
        std::memset(toWrite.data(), 0, size_t(toWrite.size()));
    input.write.reset();

    result.exitCode = tool.wait();
    tellToolRunHook(request, ToolRunMoment::ended);
    return result;
}
