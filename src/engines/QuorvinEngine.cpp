#include "engines/QuorvinEngine.h"

#include "engines/ArchiveFileTypes.h"
#include "engines/ArchiveLibraryFallback.h"
#include "engines/DisguisedZipRepair.h"
#include "engines/EntryNames.h"
#include "engines/ToolProcess.h"
#include "platform/Locations.h"
#include "platform/UniqueFd.h"
#include "text/L10n.h"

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
#include <iterator>
#include <limits>
#include <poll.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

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
    ToolProcess::Launch launch;
    launch.program = toolPath(request.tool, request.operation);
    launch.arguments = request.arguments;
    launch.workingDirectory = request.workingDirectory;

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
    return result;
}

ArchiveEngineError QuorvinEngine::missingArchiveError(const QFileInfo& archive) {
    return ArchiveEngineError::extractionFailed(
        L10n::format(QStringLiteral("engine.archiveMissing"), archive.fileName()));
}

// ---------------------------------------------------------------------------------------------
// Listing

namespace {

// The listing of the archive. With a sink, members go to it while the tool is still listing and
// what is returned is the rest, for the caller to deliver; without one, everything is returned.
QList<ArchiveEntry> listing(const QString& archivePath, const std::optional<QString>& password,
                            const QuorvinEngine::EntrySink& sink) {
    const QFileInfo info(archivePath);
    // Given a folder, the tool would open every file inside it as an archive of its own; given
    // a FIFO or a device, it would wait for data forever.
    if (info.exists() && !info.isFile()) {
        throw ArchiveEngineError::extractionFailed(
            L10n::format(QStringLiteral("engine.notAFile"), info.fileName()));
    }
    if (!info.exists())
        throw QuorvinEngine::missingArchiveError(info);
    // An absolute path never reads as a switch. Any volume of a split set stands for the set,
    // which is read from its first volume.
    const QString absolutePath = ArchiveFileTypes::openingVolume(info.absoluteFilePath());
    if (ArchiveLibraryFallback::readsAsTar(absolutePath))
        return ArchiveLibraryFallback::listTar(absolutePath);

    const DisguisedZipRepair::Prepared prepared = DisguisedZipRepair::prepared(absolutePath);
    const auto removeRepairedCopy = qScopeGuard(prepared.cleanup);

    // Entries reach the sink while the tool is still listing; the archive itself and what it
    // is made of are described before the separator and never become entries.
    QuorvinEngine::ListingParser parser({}, sink);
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
    const ToolRunResult result = QuorvinEngine::run(request);
    // Records of an output without a separator reach the sink only from a successful run.
    QList<ArchiveEntry> undelivered =
        parser.finish(result.output.constData(), result.output.size());
    if (result.exitCode != 0) {
        const QString messages = ToolRunResult::messageText(result.errorOutput, parser.messages());
        // A format the tool does not know at all (RAR here) goes to the archive library.
        if (ArchiveLibraryFallback::applies(messages)) {
            return ArchiveLibraryFallback::listContents(
                absolutePath, password,
                QuorvinEngine::mapError(messages, absolutePath, prepared.path));
        }
        throw QuorvinEngine::mapError(messages, absolutePath, prepared.path);
    }
    // Members that a comment imitated have reached the sink and cannot be taken back.
    if (parser.misread())
        throw ArchiveEngineError::extractionFailed(L10n::s(QStringLiteral("status.readFailed")));
    return undelivered;
}

} // namespace

void QuorvinEngine::listContents(const QString& archivePath, const std::optional<QString>& password,
                                 const EntrySink& sink) {
    for (ArchiveEntry& entry : listing(archivePath, password, sink))
        sink(std::move(entry));
}

QList<ArchiveEntry> QuorvinEngine::listContents(const QString& archivePath,
                                                const std::optional<QString>& password) {
    // Without a sink the parser keeps what follows the last separator only.
    return listing(archivePath, password, {});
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

QuorvinEngine::ListingParser::ListingParser(QString singleStreamName, EntrySink sink)
    : m_singleStreamName(std::move(singleStreamName)), m_sink(std::move(sink)) {
    // Ids come from a generator of this listing, seeded once from the system's entropy: no
    // lock and no system call per entry.
    quint32 seed[8];
    QRandomGenerator::global()->fillRange(seed);
    m_random = QRandomGenerator(seed, qsizetype(std::size(seed)));
}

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

// "YYYY-MM-DD HH:MM:SS" with an optional fraction of up to nine digits, read as UTC (the tool
// runs with TZ=UTC0), as milliseconds since the epoch.
std::optional<qint64> utcMilliseconds(const char* text, qsizetype length) {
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

// The name the tool gives the one item of a compressed stream that its listing leaves
// unnamed, from the name of the container it was read from: "data.tar.xz" gives "data.tar",
// "x.txz" gives "x.tar", a name without an extension gets a "~".
QString defaultStreamName(const QString& containerName, const QByteArray& containerType) {
    static constexpr struct {
        const char* type;
        const char* extension;
        const char* added;
    } extensions[] = {
        {"xz", "xz", ""},       {"xz", "txz", ".tar"},     {"bzip2", "bz2", ""},
        {"bzip2", "bzip2", ""}, {"bzip2", "tbz2", ".tar"}, {"bzip2", "tbz", ".tar"},
        {"zstd", "zst", ""},    {"zstd", "zstd", ""},      {"zstd", "tzst", ".tar"},
        {"gzip", "gz", ""},     {"gzip", "tgz", ".tar"},   {"lzma", "lzma", ""},
    };
    for (const auto& e : extensions) {
        if (containerType != e.type)
            continue;
        const QString suffix = QLatin1Char('.') + QLatin1String(e.extension);
        if (containerName.size() > suffix.size() &&
            containerName.endsWith(suffix, Qt::CaseInsensitive))
            return containerName.left(containerName.size() - suffix.size()) +
                   QLatin1String(e.added);
    }
    const qsizetype dot = containerName.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        return containerName.left(dot);
    return containerName.isEmpty() ? QString() : containerName + QLatin1Char('~');
}

// The end of `path` from `from` on, sharing the path's storage instead of a copy of its own: an
// entry's name is the tail of its path, and a large listing holds one string per entry instead
// of two. A change to either string later copies it first, as for any shared string.
QString sharedTail(QString& path, qsizetype from) {
    if (from == 0)
        return path;
    QString::DataPointer& data = path.data_ptr();
    if (!data.d_ptr())
        return path.mid(from);
    data.d_ptr()->ref();
    return QString(QString::DataPointer(data.d_ptr(), data.data() + from, path.size() - from));
}

} // namespace

QUuid QuorvinEngine::ListingParser::newId() {
    quint32 words[4];
    m_random.fillRange(words);
    // A version-4 (random) UUID of the RFC 4122 variant.
    return QUuid(words[0], quint16(words[1]), quint16(((words[1] >> 16) & 0x0FFF) | 0x4000),
                 uchar((words[2] & 0x3F) | 0x80), uchar(words[2] >> 8), uchar(words[2] >> 16),
                 uchar(words[2] >> 24), uchar(words[3]), uchar(words[3] >> 8),
                 uchar(words[3] >> 16), uchar(words[3] >> 24));
}

void QuorvinEngine::ListingParser::line(const char* text, qsizetype length) {
    // A value of several lines (an archive's or a member's comment) comes as "Name = " with
    // nothing after it, then the lines between a "{" line and a "}" line. They are the value,
    // whatever they look like: a comment may hold a separator and "Path = " lines of its own.
    if (m_value != ValueState::none) [[unlikely]] {
        if (m_value == ValueState::inside) {
            if (length == 1 && text[0] == '}')
                m_value = ValueState::none;
            return;
        }
        m_value = length == 1 && text[0] == '{' ? ValueState::inside : ValueState::none;
        if (m_value == ValueState::inside)
            return;
    }
    static constexpr char pathPrefix[] = "Path = ";
    if (startsWith(text, length, pathPrefix, 7)) {
        if (m_record.any && m_record.hasPath)
            finishRecord();
        m_record.any = true;
        m_record.hasPath = true;
        // The name as the archive holds it, bytes that are not UTF-8 included: the tool prints
        // them as they are and takes them back the same way.
        m_record.path = EntryNames::fromBytes(QByteArrayView(text + 7, length - 7));
        if (length == 7)
            m_value = ValueState::mayFollow;
        return;
    }
    // The line that ends the description of the archive (and of the archives it is made of:
    // the parts of split volumes, an outer container): everything before it is about the
    // archive, not about its members. The tool prints it once. A second one means that a
    // comment held a "}" line, which the tool prints as it is, and so ended its value early:
    // what came between was the comment's text, and the members follow the last separator.
    // (The first byte is always there: a line of the output ends in a line feed, the last one
    // has at least one byte.)
    if (text[0] == '-' && length >= 10) {
        qsizetype i = 0;
        while (i < length && text[i] == '-')
            ++i;
        if (i == length) {
            finishRecord();
            m_entries.clear();
            m_misread = m_afterSeparator && m_sink;
            m_afterSeparator = true;
            return;
        }
    }
    const char* found = nullptr;
    for (const char* equals = text + 1; equals + 1 < text + length;) {
        equals =
            static_cast<const char*>(std::memchr(equals, '=', size_t(text + length - 1 - equals)));
        if (!equals)
            break;
        if (equals[-1] == ' ' && equals[1] == ' ') {
            found = equals - 1;
            break;
        }
        ++equals;
    }
    if (!found) {
        if (length == 0)
            return;
        m_messages.append(text, length);
        m_messages.append('\n');
        return;
    }
    const qsizetype nameLength = found - text;
    const char* value = text + nameLength + 3;
    const qsizetype valueLength = length - nameLength - 3;
    m_record.any = true;
    if (valueLength == 0)
        m_value = ValueState::mayFollow;
    switch (nameLength) {
    case 4:
        if (equals(text, nameLength, "Size")) {
            m_record.size = decimal(value, valueLength).value_or(0);
        } else if (equals(text, nameLength, "Mode")) {
            // Formats without a "Folder" field (xar) give the kind as a mode, "drwxr-xr-x".
            m_record.kindDirectory = m_record.kindDirectory || (valueLength > 0 && value[0] == 'd');
        } else if (equals(text, nameLength, "Type")) {
            // Before the separator, the archive's format; after it, an item's kind (xar).
            if (!m_afterSeparator)
                m_record.type = QByteArray(value, valueLength);
            else if (equals(value, valueLength, "directory"))
                m_record.kindDirectory = true;
        }
        break;
    case 6:
        if (equals(text, nameLength, "Folder")) {
            m_record.hasFolder = true;
            m_record.folderPlus = equals(value, valueLength, "+");
        }
        break;
    case 8:
        if (equals(text, nameLength, "Modified")) {
            const std::optional<qint64> msecs = utcMilliseconds(value, valueLength);
            m_record.hasModified = msecs.has_value();
            m_record.modifiedMsecs = msecs.value_or(0);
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

void QuorvinEngine::ListingParser::finishRecord() {
    Record record = std::move(m_record);
    m_record = Record{};
    if (!record.any)
        return;

    QString path;
    if (record.hasPath) {
        // The last container described before the separator is what a stream without a
        // name of its own is read from (the archive itself, or the data.tar.xz of a .deb).
        if (!m_afterSeparator) {
            m_containerName = QFileInfo(record.path).fileName();
            m_containerType = record.type;
        }
        if (record.path.isEmpty() || record.path == QLatin1String(".") ||
            record.path.startsWith(QLatin1String("----")))
            return;
        path = std::move(record.path);
    } else {
        // The one item of a compressed stream (.xz, .bz2, .zst) comes without a "Path" line:
        // it takes the name the tool gives it on extraction, so a selection of it is found.
        if (!m_afterSeparator)
            return;
        path = !m_singleStreamName.isEmpty() ? m_singleStreamName
                                             : defaultStreamName(m_containerName, m_containerType);
        if (path.isEmpty() || path == QLatin1String("."))
            return;
    }

    const bool endsWithSlash = path.endsWith(QLatin1Char('/'));
    const bool isDirectory = (record.hasFolder && record.folderPlus) || endsWithSlash ||
                             record.attributesDirectory ||
                             (!record.hasFolder && record.kindDirectory);

    // Last non-empty component, or the path itself when there is none.
    qsizetype last = path.size();
    while (last > 0 && path.at(last - 1) == QLatin1Char('/'))
        --last;
    QString name;
    if (last == 0) {
        name = path;
    } else {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), last - 1);
        name = last == path.size() ? sharedTail(path, slash + 1)
                                   : path.mid(slash + 1, last - slash - 1);
    }

    if (path.startsWith(QLatin1String("__MACOSX/")))
        return;
    if (name.contains(QLatin1Char('_')) &&
        name.contains(QLatin1String("apple_hfs"), Qt::CaseInsensitive) &&
        name.contains(QLatin1String("disk image"), Qt::CaseInsensitive))
        return;

    std::optional<QDateTime> modified;
    if (record.hasModified)
        modified = QDateTime::fromMSecsSinceEpoch(record.modifiedMsecs, Qt::UTC);
    ArchiveEntry entry{newId(),     std::move(name), std::move(path),
                       record.size, isDirectory,     std::move(modified)};
    if (m_sink && m_afterSeparator)
        m_sink(std::move(entry));
    else
        m_entries.append(std::move(entry));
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

// The tool's tallies at the end of a run ("Sub items Errors: 2", "Can't open as archive: 1")
// count what its own lines already said.
bool isCountingLine(const QString& line) {
    const qsizetype colon = line.lastIndexOf(QStringLiteral(": "));
    if (colon <= 0 || colon + 2 >= line.size())
        return false;
    for (qsizetype i = colon + 2; i < line.size(); ++i) {
        if (!line.at(i).isDigit())
            return false;
    }
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = line.at(i);
        if (!c.isLetter() && c != QLatin1Char(' ') && c != QLatin1Char('\''))
            return false;
    }
    return true;
}

bool isErrorLine(const QString& line) {
    if (isCountingLine(line))
        return false;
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

// What the tool itself says on its error lines and its password prompt, without the names it
// reports them for. An item's error reads "ERROR: <message> : <member name>", an archive's
// "ERROR: <archive> : <message>"; a member named "passwords.txt" is no evidence.
// `archiveNames` are the ways the archive itself may be named.
QStringList toolWords(const QString& text, const QStringList& archiveNames) {
    const QStringList lines = nonBlankLines(text);
    QStringList said = errorLines(lines);
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("Enter password")))
            said.append(line);
    }
    QStringList words;
    for (QString line : said) {
        for (const QLatin1String prefix : {QLatin1String("Open ERROR:"), QLatin1String("ERROR:")}) {
            if (line.startsWith(prefix)) {
                line.remove(0, prefix.size());
                break;
            }
        }
        QStringList parts;
        for (const QString& part : line.split(QStringLiteral(" : "))) {
            if (!part.trimmed().isEmpty())
                parts.append(part.trimmed());
        }
        if (parts.isEmpty())
            continue;
        const QString& first = parts.first();
        if (first.startsWith(QLatin1Char('/')) || archiveNames.contains(first))
            words += parts.mid(1); // the archive, then what the tool says about it
        else
            words.append(first); // what the tool says, then the member it says it about
    }
    return words;
}

bool saysPassword(const QString& text, const QStringList& archiveNames) {
    for (const QString& words : toolWords(text, archiveNames)) {
        if (words.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
            words.contains(QLatin1String("encrypted"), Qt::CaseInsensitive) ||
            words.contains(QStringLiteral("密码")))
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> QuorvinEngine::cleanedErrorMessage(const QString& text) {
    const QStringList lines = nonBlankLines(text);
    if (lines.isEmpty())
        return std::nullopt;
    const QStringList kept = errorLines(lines);
    if (!kept.isEmpty())
        return kept.join(QStringLiteral(" | "));
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!isCountingLine(*line))
            return *line;
    }
    return std::nullopt;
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

    if (saysPassword(searched, {archivePath, fileName})) {
        // Only the tool's error lines: the rest of its chatter means nothing to the user, and
        // an empty detail gives the standard text.
        return ArchiveEngineError::passwordRequired(
            errorLines(nonBlankLines(shown)).join(QStringLiteral(" | ")));
    }
    return ArchiveEngineError::extractionFailed(cleanedErrorMessage(shown).value_or(fileName));
}
