#include "engines/CheckedGzipStream.h"

#include "text/L10n.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr size_t kInputSize = 64 * 1024;
constexpr size_t kOutputSize = 256 * 1024;

// The piece opened for reading when it is a regular file (a pipe would wait for a writer).
int openPiece(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

struct CheckedGzipStream::State {
    z_stream z{};
    bool ready = false;
    // A member has ended: another may follow, or the stream ends.
    bool betweenMembers = false;
};

std::unique_ptr<CheckedGzipStream> CheckedGzipStream::openFor(const QStringList& pieces) {
    if (pieces.isEmpty())
        return nullptr;
    const int fd = openPiece(pieces.constFirst());
    if (fd < 0)
        return nullptr;
    unsigned char head[3] = {};
    // A gzip member: its magic and deflate, the only method gzip defines.
    if (::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head) || head[0] != 0x1f ||
        head[1] != 0x8b || head[2] != 8) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<CheckedGzipStream>(new CheckedGzipStream(pieces, fd));
}

CheckedGzipStream::CheckedGzipStream(QStringList pieces, int firstFd)
    : m_pieces(std::move(pieces)), m_fd(firstFd), m_state(std::make_unique<State>()),
      m_input(kInputSize), m_output(kOutputSize) {
    // 16 + 15: a gzip wrapper (its header read, its CRC-32 and length checked), any window.
    m_state->ready = inflateInit2(&m_state->z, 16 + 15) == Z_OK;
}

CheckedGzipStream::~CheckedGzipStream() {
    if (m_state->ready)
        inflateEnd(&m_state->z);
    if (m_fd >= 0)
        ::close(m_fd);
}

ssize_t CheckedGzipStream::fail(const QString& key) {
    m_finished = true;
    m_failure = L10n::format(key, QFileInfo(m_pieces.constFirst()).fileName());
    return -1;
}

// More input into the empty input buffer, from the next piece once one is read through; false
// when reading fails.
bool CheckedGzipStream::refill() {
    while (m_fd >= 0) {
        const ssize_t n = ::read(m_fd, m_input.data(), m_input.size());
        if (n > 0) {
            m_state->z.next_in = m_input.data();
            m_state->z.avail_in = uInt(n);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        ::close(m_fd);
        m_fd = -1;
        if (m_next < m_pieces.size()) {
            m_fd = openPiece(m_pieces.at(m_next++));
            if (m_fd < 0)
                return false;
        }
    }
    m_inputEnded = true;
    return true;
}

ssize_t CheckedGzipStream::read(const void** data) {
    if (m_finished)
        return m_failure.isEmpty() ? 0 : -1;
    if (!m_state->ready)
        return fail(QStringLiteral(L10N_KEY("xad.error.damagedStream")));
    z_stream& z = m_state->z;
    z.next_out = m_output.data();
    z.avail_out = uInt(m_output.size());
    while (z.avail_out > 0) {
        if (z.avail_in == 0 && !m_inputEnded && !refill())
            return fail(QStringLiteral(L10N_KEY("xad.error.damagedStream")));
        if (m_state->betweenMembers) {
            // Another member starts with the magic's first byte; anything else after the last
            // member (the zero bytes of a tape's last block, say) is no gzip data.
            if (z.avail_in == 0 || *z.next_in != 0x1f) {
                m_finished = true;
                break;
            }
            inflateReset(&z);
            m_state->betweenMembers = false;
        }
        if (z.avail_in == 0) // the file ended inside a member
            return fail(QStringLiteral(L10N_KEY("xad.error.truncatedStream")));
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_STREAM_END)
            m_state->betweenMembers = true;
        else if (status != Z_OK && status != Z_BUF_ERROR)
            return fail(QStringLiteral(L10N_KEY("xad.error.damagedStream")));
    }
    const size_t produced = m_output.size() - z.avail_out;
    *data = m_output.data();
    return ssize_t(produced);
}

bool CheckedGzipStream::finish() {
    const void* data = nullptr;
    while (read(&data) > 0) {
    }
    return m_failure.isEmpty();
}
