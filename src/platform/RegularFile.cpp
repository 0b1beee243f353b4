/*
 * Opens a path once, keeps the descriptor only when fstat finds a regular file, and serves bounded
 * reads from it. The size taken at opening caps each later read. After a failed open that size
 * stays 0, so read returns an empty vector, not nullopt, without using the descriptor.
 */
#include "platform/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

RegularFile::RegularFile(const QString& path, Links links) {
    m_fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                                                        (links == Links::refused ? O_NOFOLLOW : 0));
    if (m_fd < 0)
        return;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_size = quint64(st.st_size);
}

RegularFile::~RegularFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<std::vector<unsigned char>> RegularFile::read(quint64 offset, size_t count) const {
    std::vector<unsigned char> bytes;
    if (count == 0 || offset >= m_size)
        return bytes;
    const quint64 available = m_size - offset;
    // With size 10, offset 8 and count 5, only 2 bytes are asked for.
    bytes.resize(size_t(std::min<quint64>(count, available)));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(m_fd, bytes.data() + got, bytes.size() - got, off_t(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        // End of file came before the recorded size, as when the file shrank; what arrived is
        // still returned.
        if (n == 0)
            break;
        got += size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

} // namespace platform
