#include "engines/QuorvinEngine.h"

#include "engines/ArchiveLibraryFallback.h"
#include "engines/DisguisedZipRepair.h"
#include "engines/L10n.h"
#include "platform/Locations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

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
    qsizetype start = 0;
    while (start < output.size()) {
        qsizetype end = output.indexOf('\n', start);
        if (end < 0)
            end = output.size();
        const QByteArrayView line(output.constData() + start, end - start);
        if (!line.contains(" = ")) {
            messages.append(line.data(), line.size());
            messages.append('\n');
        }
        start = end + 1;
    }
    return QString::fromUtf8(messages);
}

// ---------------------------------------------------------------------------------------------
// Finding and running a tool

QString QuorvinEngine::toolURL(const QString& name, ToolOperation operation) {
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

// Owns a file descriptor; closes it once.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

void makePipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    p.read.reset(fds[0]);
    p.write.reset(fds[1]);
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    posix_spawn_file_actions_t actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    posix_spawnattr_t attributes;
};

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

} // namespace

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

ToolRunResult QuorvinEngine::run(const ToolRunRequest& request) {
    const QByteArray program = QFile::encodeName(toolURL(request.tool, request.operation));

    std::vector<QByteArray> encoded;
    encoded.reserve(size_t(request.arguments.size()) + 1);
    encoded.push_back(program);
    for (const QString& argument : request.arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    argv.reserve(encoded.size() + 1);
    for (QByteArray& a : encoded)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    Pipe input, output, errors;
    makePipe(input);
    makePipe(output);
    makePipe(errors);
    // A roomy pipe lets the tool write on while this thread parses what it already has, and
    // lets both wake up less often (see the pause below).
    ::fcntl(output.read.get(), F_SETPIPE_SZ, 1 << 20);
    const int pipeSize = ::fcntl(output.read.get(), F_GETPIPE_SZ);

    SpawnActions actions;
    posix_spawn_file_actions_adddup2(&actions.actions, input.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions.actions, output.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions.actions, errors.write.get(), STDERR_FILENO);
    const QByteArray workingDirectory = QFile::encodeName(request.workingDirectory);
    if (!request.workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions.actions, workingDirectory.constData());

    // The child starts with no blocked signals and SIGPIPE at its default, whatever this
    // process has set up for itself.
    SpawnAttributes attributes;
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes.attributes, &empty);
    posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
    posix_spawnattr_setflags(&attributes.attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int spawnError = posix_spawn(&pid, program.constData(), &actions.actions,
                                       &attributes.attributes, argv.data(), environ);
    if (spawnError != 0)
        throw std::system_error(spawnError, std::generic_category(),
                                "cannot start " + request.tool.toStdString());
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
            if (outputOpen && pipeSize >= (1 << 20) && outputTotal >= (256 << 10) &&
                got < pipeSize / 4) {
                const timespec pause{0, 4'000'000};
                ::nanosleep(&pause, nullptr);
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

    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0)
        result.exitCode = -1;
    else if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Listing

namespace {

QString withoutLastExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

} // namespace

QList<ArchiveEntry> QuorvinEngine::listContents(const QString& archivePath,
                                                const std::optional<QString>& password) {
    const QFileInfo info(archivePath);
    // Given a folder, the tool would open every file inside it as an archive of its own; given
    // a FIFO or a device, it would wait for data forever.
    if (info.exists() && !info.isFile()) {
        throw ArchiveEngineError::extractionFailed(
            L10n::format(QStringLiteral("engine.notAFile"), info.fileName()));
    }
    // An absolute path never reads as a switch.
    const QString absolutePath = info.absoluteFilePath();
    if (ArchiveLibraryFallback::readsAsTar(absolutePath))
        return ArchiveLibraryFallback::listTar(absolutePath);

    const DisguisedZipRepair::Prepared prepared = DisguisedZipRepair::prepared(absolutePath);
    const auto removeRepairedCopy = qScopeGuard(prepared.cleanup);

    ListingParser parser(withoutLastExtension(info.fileName()));
    ToolRunRequest request;
    // -spd: the path is a file name, never a wildcard pattern ("a?.zip" must not also list
    // "ab.zip").
    request.arguments = {QStringLiteral("l"),         QStringLiteral("-slt"),
                         QStringLiteral("-sccUTF-8"), QStringLiteral("-spd"),
                         QStringLiteral("--"),        prepared.path};
    request.password = password;
    request.onOutput = [&parser](const char* data, qsizetype size) {
        return parser.consume(data, size);
    };
    const ToolRunResult result = run(request);
    QList<ArchiveEntry> entries = parser.finish(result.output.constData(), result.output.size());
    if (result.exitCode != 0) {
        const QString messages = ToolRunResult::messageText(result.errorOutput, parser.messages());
        // A format the tool does not know at all (RAR here) goes to the archive library.
        if (ArchiveLibraryFallback::applies(messages)) {
            return ArchiveLibraryFallback::listContents(
                absolutePath, password, mapError(messages, absolutePath, prepared.path));
        }
        throw mapError(messages, absolutePath, prepared.path);
    }
    entries.removeIf([&](const ArchiveEntry& e) {
        return e.path == absolutePath || e.path == prepared.path || e.path == archivePath;
    });
    return entries;
}

QList<ArchiveEntry> QuorvinEngine::parseListing(const QByteArray& output,
                                                const QString& singleStreamName) {
    ListingParser parser(singleStreamName);
    return parser.finish(output.constData(), output.size());
}

QList<ArchiveEntry> QuorvinEngine::parseListing(const QString& output,
                                                const QString& singleStreamName) {
    return parseListing(output.toUtf8(), singleStreamName);
}

QuorvinEngine::ListingParser::ListingParser(QString singleStreamName)
    : m_singleStreamName(std::move(singleStreamName)) {}

qsizetype QuorvinEngine::ListingParser::consume(const char* data, qsizetype size) {
    qsizetype position = 0;
    while (position < size) {
        const void* newline = std::memchr(data + position, '\n', size_t(size - position));
        if (!newline)
            break;
        const qsizetype end = static_cast<const char*>(newline) - data;
        line(data + position, end - position);
        position = end + 1;
    }
    return position;
}

QList<ArchiveEntry> QuorvinEngine::ListingParser::finish(const char* rest, qsizetype size) {
    const qsizetype used = rest ? consume(rest, size) : 0;
    if (used < size)
        line(rest + used, size - used);
    finishRecord();
    return std::move(m_entries);
}

namespace {

// The decimal number of `text` (optional sign, digits only); none otherwise.
std::optional<qint64> decimal(const char* text, qsizetype length) {
    qsizetype i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == length)
        return std::nullopt;
    quint64 value = 0;
    for (; i < length; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        if (value > (quint64(std::numeric_limits<qint64>::max()) - quint64(c - '0')) / 10)
            return std::nullopt;
        value = value * 10 + quint64(c - '0');
    }
    return negative ? -qint64(value) : qint64(value);
}

bool digits(const char* text, int count, int& out) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    out = value;
    return true;
}

// "YYYY-MM-DD HH:MM:SS" with an optional fraction of up to nine digits, as local wall-clock
// milliseconds since the epoch (no time zone applied yet).
std::optional<qint64> localWallClock(const char* text, qsizetype length) {
    if (length < 19)
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!digits(text, 4, year) || text[4] != '-' || !digits(text + 5, 2, month) || text[7] != '-' ||
        !digits(text + 8, 2, day) || text[10] != ' ' || !digits(text + 11, 2, hour) ||
        text[13] != ':' || !digits(text + 14, 2, minute) || text[16] != ':' ||
        !digits(text + 17, 2, second))
        return std::nullopt;
    int millis = 0;
    if (length > 19) {
        if (text[19] != '.' || length == 20 || length > 29)
            return std::nullopt;
        for (qsizetype i = 20; i < length; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            if (i < 23)
                millis = millis * 10 + (text[i] - '0');
        }
        for (qsizetype i = std::min<qsizetype>(length, 23); i < 23; ++i)
            millis *= 10;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    constexpr qint64 epochDay = 2440588; // Julian day of 1970-01-01
    return ((date.toJulianDay() - epochDay) * 86400 + hour * 3600 + minute * 60 + second) * 1000 +
           millis;
}

bool startsWith(const char* text, qsizetype length, const char* prefix, qsizetype prefixLength) {
    return length >= prefixLength && std::memcmp(text, prefix, size_t(prefixLength)) == 0;
}

bool equals(const char* text, qsizetype length, const char* word) {
    const qsizetype n = qsizetype(std::strlen(word));
    return length == n && std::memcmp(text, word, size_t(n)) == 0;
}

// A fresh random version-4 UUID. The process-wide generator is seeded from the system's
// entropy once; asking the system for every entry of a large listing costs a system call each.
QUuid randomUuid() {
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    QByteArray bytes(reinterpret_cast<const char*>(words), 16);
    bytes[6] = char((bytes[6] & 0x0F) | 0x40);
    bytes[8] = char((bytes[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(bytes);
}

} // namespace

void QuorvinEngine::ListingParser::line(const char* text, qsizetype length) {
    static constexpr char pathPrefix[] = "Path = ";
    if (startsWith(text, length, pathPrefix, 7)) {
        if (m_record.any && m_record.hasPath)
            finishRecord();
        m_record.any = true;
        m_record.hasPath = true;
        // Invalid UTF-8 (a Latin-1 name) is replaced in this one path only.
        m_record.path = QString::fromUtf8(text + 7, length - 7);
        if (!m_afterSeparator && m_archivePath.isEmpty())
            m_archivePath = m_record.path;
        return;
    }
    // The line that ends the description of the archive (and of the archives it is made of:
    // the parts of split volumes, an outer container): everything before it is about the
    // archive, not about its members.
    if (!m_afterSeparator && length >= 10 && text[0] == '-') {
        qsizetype i = 0;
        while (i < length && text[i] == '-')
            ++i;
        if (i == length) {
            m_record = Record{};
            m_entries.clear();
            m_afterSeparator = true;
            return;
        }
    }
    const void* found = nullptr;
    for (qsizetype i = 0; i + 3 <= length; ++i) {
        if (text[i] == ' ' && text[i + 1] == '=' && text[i + 2] == ' ') {
            found = text + i;
            break;
        }
    }
    if (!found) {
        if (length == 0)
            return;
        m_messages.append(text, length);
        m_messages.append('\n');
        return;
    }
    const qsizetype nameLength = static_cast<const char*>(found) - text;
    const char* value = text + nameLength + 3;
    const qsizetype valueLength = length - nameLength - 3;
    m_record.any = true;
    switch (nameLength) {
    case 4:
        if (equals(text, nameLength, "Size"))
            m_record.size = decimal(value, valueLength).value_or(0);
        break;
    case 6:
        if (equals(text, nameLength, "Folder")) {
            m_record.hasFolder = true;
            m_record.folderPlus = equals(value, valueLength, "+");
        }
        break;
    case 8:
        if (equals(text, nameLength, "Modified")) {
            const std::optional<qint64> wallClock = localWallClock(value, valueLength);
            m_record.hasModified = wallClock.has_value();
            m_record.modifiedLocalMsecs = wallClock.value_or(0);
        }
        break;
    case 10:
        if (equals(text, nameLength, "Attributes"))
            m_record.attributesDirectory = valueLength > 0 && value[0] == 'D';
        break;
    default:
        break;
    }
}

namespace {

qint64 floorDivide(qint64 a, qint64 b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The zone offset, in milliseconds, that the local wall-clock minute `localMinute` has.
qint64 offsetOfLocalMinute(qint64 localMinute) {
    constexpr qint64 epochDay = 2440588;
    const qint64 day = floorDivide(localMinute, 1440);
    const qint64 minuteOfDay = localMinute - day * 1440;
    // A wall-clock time inside a skipped hour is moved by Qt; the moved value's offset is used.
    const QDateTime probe(QDate::fromJulianDay(day + epochDay),
                          QTime(int(minuteOfDay / 60), int(minuteOfDay % 60)), Qt::LocalTime);
    return qint64(probe.offsetFromUtc()) * 1000;
}

} // namespace

QDateTime QuorvinEngine::ListingParser::localDateTime(qint64 localMsecs) {
    // The tool prints local wall-clock time. Converting each one through the C library is
    // slow, and zones change their offset on whole hours (rarely half hours): an hour whose
    // first and last minute have the same offset has it throughout and is looked up once.
    const qint64 minute = floorDivide(localMsecs, 60000);
    const qint64 hour = floorDivide(minute, 60);
    qint64 offset;
    if (hour == m_cachedHour) {
        offset = m_cachedOffsetMsecs;
    } else {
        const auto known = m_hourOffsets.constFind(hour);
        if (known != m_hourOffsets.cend()) {
            offset = *known;
        } else {
            const qint64 first = offsetOfLocalMinute(hour * 60);
            offset = first == offsetOfLocalMinute(hour * 60 + 59) ? first : mixedHour;
            m_hourOffsets.insert(hour, offset);
        }
        m_cachedHour = hour;
        m_cachedOffsetMsecs = offset;
    }
    if (offset == mixedHour)
        offset = offsetOfLocalMinute(minute);
    return QDateTime::fromMSecsSinceEpoch(localMsecs - offset, Qt::UTC);
}

void QuorvinEngine::ListingParser::finishRecord() {
    Record record = std::move(m_record);
    m_record = Record{};
    if (!record.any)
        return;

    QString path;
    if (record.hasPath) {
        if (record.path.isEmpty() || record.path == QLatin1String(".") ||
            record.path.startsWith(QLatin1String("----")))
            return;
        path = std::move(record.path);
    } else {
        // The one item of a single-stream archive (.xz, .gz without a stored name, .bz2)
        // comes without a "Path" line: name it after the archive.
        if (!m_afterSeparator)
            return;
        path = !m_singleStreamName.isEmpty()
                   ? m_singleStreamName
                   : withoutLastExtension(QFileInfo(m_archivePath).fileName());
        if (path.isEmpty())
            return;
    }

    const bool endsWithSlash = path.endsWith(QLatin1Char('/'));
    const bool isDirectory =
        (record.hasFolder && record.folderPlus) || endsWithSlash || record.attributesDirectory;

    // Last non-empty component, or the path itself when there is none.
    qsizetype last = path.size();
    while (last > 0 && path.at(last - 1) == QLatin1Char('/'))
        --last;
    QString name;
    if (last == 0) {
        name = path;
    } else {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), last - 1);
        // A top-level name shares the path's text instead of a copy of its own.
        name = slash < 0 && last == path.size() ? path : path.mid(slash + 1, last - slash - 1);
    }

    if (path.startsWith(QLatin1String("__MACOSX/")))
        return;
    if (name.contains(QLatin1Char('_')) &&
        name.contains(QLatin1String("apple_hfs"), Qt::CaseInsensitive) &&
        name.contains(QLatin1String("disk image"), Qt::CaseInsensitive))
        return;

    std::optional<QDateTime> modified;
    if (record.hasModified)
        modified = localDateTime(record.modifiedLocalMsecs);
    m_entries.append(ArchiveEntry{randomUuid(), std::move(name), std::move(path), record.size,
                                  isDirectory, std::move(modified)});
}

// ---------------------------------------------------------------------------------------------
// Error messages

namespace {

const QStringList& errorPrefixes() {
    static const QStringList prefixes{QStringLiteral("ERROR"),
                                      QStringLiteral("Open ERROR"),
                                      QStringLiteral("System ERROR"),
                                      QStringLiteral("Cannot "),
                                      QStringLiteral("Can't "),
                                      QStringLiteral("Wrong password"),
                                      QStringLiteral("No more files"),
                                      QStringLiteral("Sub items Errors"),
                                      QStringLiteral("Decompression Errors"),
                                      QStringLiteral("Unsupported"),
                                      QStringLiteral("Missing "),
                                      QStringLiteral("Data Error"),
                                      QStringLiteral("CRC Failed")};
    return prefixes;
}

bool isErrorLine(const QString& line) {
    for (const QString& prefix : errorPrefixes()) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

QString trimmedBlanks(const QString& line) {
    qsizetype begin = 0, end = line.size();
    while (begin < end &&
           (line.at(begin) == QLatin1Char(' ') || line.at(begin) == QLatin1Char('\t')))
        ++begin;
    while (end > begin &&
           (line.at(end - 1) == QLatin1Char(' ') || line.at(end - 1) == QLatin1Char('\t') ||
            line.at(end - 1) == QLatin1Char('\r')))
        --end;
    return line.mid(begin, end - begin);
}

// The lines of `text` that report errors, each once, in order.
QStringList errorLines(const QStringList& lines) {
    QStringList kept;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (!isErrorLine(line))
            continue;
        // A bare heading ("ERRORS:", "ERROR:") says nothing by itself: the tool puts the
        // reason on the next line. A system error keeps its heading with the reason
        // ("System ERROR: errno=28 : No space left on device").
        const bool systemError = line == QLatin1String("System ERROR:");
        if ((systemError ||
             (line.endsWith(QLatin1Char(':')) && !line.contains(QLatin1Char(' ')))) &&
            i + 1 < lines.size() && !isErrorLine(lines.at(i + 1))) {
            ++i;
            const QString reason =
                systemError ? line + QLatin1Char(' ') + lines.at(i) : lines.at(i);
            if (!kept.contains(reason))
                kept.append(reason);
            continue;
        }
        if (!kept.contains(line))
            kept.append(line);
    }
    return kept;
}

QStringList nonBlankLines(const QString& text) {
    QStringList lines;
    for (const QString& raw : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString line = trimmedBlanks(raw);
        if (!line.isEmpty())
            lines.append(std::move(line));
    }
    return lines;
}

} // namespace

std::optional<QString> QuorvinEngine::cleanedErrorMessage(const QString& text) {
    const QStringList lines = nonBlankLines(text);
    if (lines.isEmpty())
        return std::nullopt;
    const QStringList kept = errorLines(lines);
    if (!kept.isEmpty())
        return kept.join(QStringLiteral(" | "));
    return lines.last();
}

ArchiveEngineError QuorvinEngine::mapError(const QString& messages, const QString& archivePath,
                                           const QString& toolInputPath) {
    // The user's own paths are no evidence: "passwords.zip" failing to open is not locked.
    QStringList paths;
    for (const QString& p :
         {toolInputPath, archivePath, QFileInfo(archivePath).absoluteFilePath()}) {
        // Only whole absolute paths (the engine hands the tool absolute paths): removing a
        // bare name such as "s" would cut letters out of the tool's own words.
        if (p.startsWith(QLatin1Char('/')) && p.size() > 1 && !paths.contains(p))
            paths.append(p);
    }
    // Longest first, so a path is never half-removed by a shorter one it contains.
    std::sort(paths.begin(), paths.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    const QString fileName = QFileInfo(archivePath).fileName();
    // "ERROR: <archive> : <archive>" only repeats the name; the reason follows on its own line.
    QStringList messageLines = messages.split(QLatin1Char('\n'));
    messageLines.removeIf([&](const QString& line) {
        const QString trimmed = line.trimmed();
        for (const QString& p : paths) {
            if (trimmed == QStringLiteral("ERROR: ") + p + QStringLiteral(" : ") + p)
                return true;
        }
        return false;
    });
    QString searched = messageLines.join(QLatin1Char('\n'));
    QString shown = searched;
    for (const QString& p : paths) {
        searched.remove(p);
        // A repaired copy lives under a private folder with a generated name; show the
        // user's file instead.
        shown.replace(p, p == toolInputPath && p != archivePath ? fileName : p);
    }

    const QString lower = searched.toLower();
    if (lower.contains(QLatin1String("wrong password")) ||
        lower.contains(QLatin1String("encrypted")) || lower.contains(QLatin1String("password")) ||
        searched.contains(QStringLiteral("密码"))) {
        // Only the tool's error lines: the rest of its chatter means nothing to the user, and
        // an empty detail gives the standard text.
        return ArchiveEngineError::passwordRequired(
            errorLines(nonBlankLines(shown)).join(QStringLiteral(" | ")));
    }
    return ArchiveEngineError::extractionFailed(cleanedErrorMessage(shown).value_or(fileName));
}
