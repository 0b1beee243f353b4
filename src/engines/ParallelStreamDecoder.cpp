#include "engines/ParallelStreamDecoder.h"

#include "engines/ToolProcess.h"
#include "platform/UniqueFd.h"
#include "text/L10n.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::UniqueFd;

constexpr size_t kPieceSize = 1024 * 1024;
// What a failing program says is kept up to this size; more says nothing new.
constexpr qsizetype kMaxMessages = 64 * 1024;
// A bzip2 stream holds blocks of at most 900 kB of input; a file larger than one such block
// compressed has at least two.
constexpr qint64 kBzip2TwoBlocks = 1024 * 1024;

// The programs are called by their fixed place, never looked up on a search path.
const char* const kXzProgram = "/usr/bin/xz";
const char* const kBzip2Program = "/usr/bin/lbzip2";

// An xz multibyte integer at `*at`, advancing it; nothing when it runs past `end` or is too long.
std::optional<quint64> xzInteger(const uchar*& at, const uchar* end) {
    quint64 value = 0;
    for (int i = 0; i < 9 && at < end; ++i) {
        const uchar byte = *at++;
        value |= quint64(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80))
            return value;
    }
    return std::nullopt;
}

// The number of blocks the last stream of an xz file lists in its index, read from the stream
// footer backwards; 0 when the file does not end like an xz stream.
quint64 xzBlockCount(QFile& file) {
    const qint64 size = file.size();
    // The end of the file, where stream padding (zero bytes in groups of four) may follow the
    // footer.
    constexpr qint64 window = 64 * 1024;
    const qint64 start = std::max<qint64>(0, size - window);
    if (!file.seek(start))
        return 0;
    QByteArray tail = file.read(size - start);
    while (tail.size() >= 4 && tail.endsWith(QByteArray(4, '\0')))
        tail.chop(4);
    if (tail.size() < 12 || !tail.endsWith("YZ"))
        return 0;
    const auto* footer = reinterpret_cast<const uchar*>(tail.constData()) + tail.size() - 12;
    const quint64 backwardSize = (quint64(footer[4]) | quint64(footer[5]) << 8 |
                                  quint64(footer[6]) << 16 | quint64(footer[7]) << 24) +
                                 1;
    const quint64 indexSize = backwardSize * 4;
    const qint64 indexStart = start + (tail.size() - 12) - qint64(indexSize);
    if (indexStart < 12)
        return 0;
    QByteArray index;
    if (indexStart >= start) {
        index = tail.mid(indexStart - start, 16);
    } else {
        if (!file.seek(indexStart))
            return 0;
        index = file.read(16);
    }
    const auto* at = reinterpret_cast<const uchar*>(index.constData());
    const uchar* end = at + index.size();
    if (at == end || *at++ != 0) // the index indicator
        return 0;
    return xzInteger(at, end).value_or(0);
}

} // namespace

int ParallelStreamDecoder::usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
}

ParallelStreamDecoder::Kind ParallelStreamDecoder::parallelKind(const QString& path) {
    // Opening a pipe would wait for a writer; nothing but a regular file is worth a look.
    if (!QFileInfo(path).isFile())
        return Kind::none;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Kind::none;
    const QByteArray head = file.read(6);
    if (head == QByteArray("\xfd"
                           "7zXZ\0",
                           6))
        return xzBlockCount(file) > 1 ? Kind::xz : Kind::none;
    if (head.startsWith("BZh") && file.size() > kBzip2TwoBlocks)
        return Kind::bzip2;
    return Kind::none;
}

std::unique_ptr<ParallelStreamDecoder> ParallelStreamDecoder::startFor(const QString& path) {
    const int cores = usableCores();
    if (cores < 2)
        return nullptr;
    const Kind kind = parallelKind(path);
    if (kind == Kind::none)
        return nullptr;
    const QString program = QString::fromLatin1(kind == Kind::xz ? kXzProgram : kBzip2Program);
    const QFileInfo programInfo(program);
    if (!programInfo.isFile() || !programInfo.isExecutable())
        return nullptr;

    // The file read is the file checked: a regular one, opened without waiting on anything.
    const UniqueFd input(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!input.valid() || ::fstat(input.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    int outputFds[2], errorFds[2];
    if (::pipe2(outputFds, O_CLOEXEC) != 0)
        return nullptr;
    UniqueFd outputRead(outputFds[0]), outputWrite(outputFds[1]);
    if (::pipe2(errorFds, O_CLOEXEC) != 0)
        return nullptr;
    UniqueFd errorRead(errorFds[0]), errorWrite(errorFds[1]);
    // Fewer wake-ups on both sides of a fast stream.
    ::fcntl(outputRead.get(), F_SETPIPE_SZ, 1 << 20);

    ToolProcess::Launch launch;
    launch.program = program;
    const QString threads = QString::number(cores);
    // The archive comes on standard input, so no name of the user's can be read as an option.
    if (kind == Kind::xz)
        launch.arguments = {QStringLiteral("--decompress"), QStringLiteral("--stdout"),
                            QStringLiteral("--format=xz"), QStringLiteral("--threads=") + threads};
    else
        launch.arguments = {QStringLiteral("-d"), QStringLiteral("-c"), QStringLiteral("-n"),
                            threads};
    launch.standardInput = input.get();
    launch.standardOutput = outputWrite.get();
    launch.standardError = errorWrite.get();
    pid_t pid = -1;
    try {
        pid = ToolProcess::start(launch);
    } catch (const std::system_error&) {
        return nullptr; // the library decodes it itself, as it always could
    }
    return std::unique_ptr<ParallelStreamDecoder>(
        new ParallelStreamDecoder(pid, outputRead.release(), errorRead.release(), program));
}

ParallelStreamDecoder::ParallelStreamDecoder(pid_t pid, int output, int errors, QString path)
    : m_tool(pid), m_output(output), m_errors(errors), m_path(std::move(path)),
      m_program(QFileInfo(m_path).fileName()), m_buffer(kPieceSize) {}

ParallelStreamDecoder::~ParallelStreamDecoder() {
    if (m_output >= 0)
        ::close(m_output);
    if (m_errors >= 0)
        ::close(m_errors);
    // Nobody reads what it decodes any more (an early stop, or reading its output failed): it
    // is killed at once, without the grace a tool writing files gets, as it has nothing of its
    // own to clean up. One that end() already waited for is left alone.
    m_tool.end(std::chrono::milliseconds(0));
}

void ParallelStreamDecoder::fail(const QString& text) {
    m_failure = text.isEmpty() ? L10n::s(QStringLiteral("xad.error.libraryFailure")) : text;
}

ssize_t ParallelStreamDecoder::read(const void** data) {
    if (m_finished)
        return m_failure.isEmpty() ? 0 : -1;
    for (;;) {
        pollfd fds[2] = {{m_output, POLLIN, 0}, {m_errors, POLLIN, 0}};
        const nfds_t count = m_errors >= 0 ? 2 : 1;
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            fail(QString::fromLocal8Bit(std::strerror(errno)));
            return end();
        }
        if (count == 2 && fds[1].revents) {
            char text[4096];
            const ssize_t n = ::read(m_errors, text, sizeof text);
            if (n > 0 && m_messages.size() < kMaxMessages)
                m_messages.append(text, n);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                ::close(m_errors);
                m_errors = -1;
            }
        }
        if (fds[0].revents) {
            const ssize_t n = ::read(m_output, m_buffer.data(), m_buffer.size());
            if (n > 0) {
                *data = m_buffer.data();
                return n;
            }
            if (n == 0)
                return end();
            if (errno != EINTR && errno != EAGAIN) {
                fail(QString::fromLocal8Bit(std::strerror(errno)));
                return end();
            }
        }
    }
}

// The stream ended (or reading it failed): what the program said, and how it ended.
ssize_t ParallelStreamDecoder::end() {
    m_finished = true;
    ::close(m_output);
    m_output = -1;
    if (m_failure.isEmpty()) {
        // It has closed its output, so it is ending: whatever it still says comes now.
        while (m_errors >= 0) {
            char text[4096];
            const ssize_t n = ::read(m_errors, text, sizeof text);
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0 && m_messages.size() < kMaxMessages)
                m_messages.append(text, n);
            if (n <= 0) {
                ::close(m_errors);
                m_errors = -1;
            }
        }
        const int status = m_tool.wait();
        if (status != 0) {
            QString said = QString::fromUtf8(m_messages).trimmed();
            // "xz: (stdin): Compressed data is corrupt": the archive is not the program's
            // standard input to the user.
            said.replace(QStringLiteral(": (stdin): "), QStringLiteral(": "));
            said.replace(m_path + QLatin1Char(':'), m_program + QLatin1Char(':'));
            fail(said.isEmpty() ? m_program + QStringLiteral(": ") + QString::number(status)
                                : said);
        }
    }
    return m_failure.isEmpty() ? 0 : -1;
}

bool ParallelStreamDecoder::finish() {
    const void* data = nullptr;
    while (read(&data) > 0) {
    }
    return m_failure.isEmpty();
}
