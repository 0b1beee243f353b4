#include "engines/CheckedGzipStream.h"

#include "engines/GzipCrc32.h"

#include "text/L10n.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr size_t kInputSize = 64 * 1024;
// From this compressed size on, the stream is decoded on a thread of its own.
constexpr off_t kThreadedSize = 4 * 1024 * 1024;

// The file opened for reading when it is a regular one (a pipe would wait for a writer).
int openRegular(const QString& path) {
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

class CheckedGzipStream::Inflater {
public:
    Inflater(QStringList files, int firstFd)
        : m_files(std::move(files)), m_fd(firstFd), m_input(kInputSize) {
        // zlib allocates its window at the first inflate, on the decoding thread, where the
        // C library would set up a memory arena of its own for it: the memory comes from here.
        m_z.opaque = this;
        m_z.zalloc = [](voidpf self, uInt items, uInt size) -> voidpf {
            return static_cast<Inflater*>(self)->allocate(size_t(items) * size);
        };
        m_z.zfree = [](voidpf self, voidpf block) { static_cast<Inflater*>(self)->release(block); };
        // Raw deflate: the gzip header and trailer are read here, and the data checked against
        // the trailer with a CRC-32 faster than zlib's own.
        m_ready = inflateInit2(&m_z, -15) == Z_OK;
    }
    ~Inflater() {
        if (m_ready)
            inflateEnd(&m_z);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Fills `piece` with what comes next; `*last` once the stream has ended.
    Fault fill(Piece& piece, bool* last) {
        *last = false;
        piece.size = 0;
        if (!m_ready)
            return Fault::damaged;
        if (m_ended) {
            *last = true;
            return Fault::none;
        }
        m_z.next_out = piece.bytes.get();
        m_z.avail_out = uInt(kPieceSize);
        while (m_z.avail_out > 0) {
            if (!m_inMember) {
                if (!m_first) {
                    // After a complete member: another one, zero bytes to the end of the file
                    // (a tape's last block), or the damaged end of the stream. What the members
                    // before it hold is whole and still handed on.
                    if (m_z.avail_in == 0 && !m_inputEnded && !refill())
                        return Fault::damaged;
                    bool member = false;
                    if (m_z.avail_in > 0 && *m_z.next_in == 0x1f) {
                        member = readHeader() == Fault::none;
                        m_endDamaged = !member;
                    } else if (const Fault fault = readPadding(); fault != Fault::none)
                        return fault;
                    if (!member) {
                        m_ended = true;
                        *last = true;
                        break;
                    }
                } else if (const Fault fault = readHeader(); fault != Fault::none) {
                    return fault;
                }
                inflateReset(&m_z);
                m_inMember = true;
                m_first = false;
            }
            if (m_z.avail_in == 0 && !m_inputEnded && !refill())
                return Fault::damaged;
            if (m_z.avail_in == 0) // the files ended inside a member
                return Fault::truncated;
            unsigned char* const before = m_z.next_out;
            const int status = inflate(&m_z, Z_NO_FLUSH);
            const size_t produced = size_t(m_z.next_out - before);
            m_crc = gzipCrc32(m_crc, before, produced);
            m_length += quint32(produced);
            if (status == Z_STREAM_END) {
                // The trailer: the member's CRC-32 and its length modulo 2^32.
                quint32 crc = 0, length = 0;
                if (const Fault fault = readWord(&crc); fault != Fault::none)
                    return fault;
                if (const Fault fault = readWord(&length); fault != Fault::none)
                    return fault;
                if (crc != m_crc || length != m_length)
                    return Fault::damaged;
                m_crc = 0;
                m_length = 0;
                m_inMember = false;
                continue;
            }
            if (status != Z_OK && status != Z_BUF_ERROR)
                return Fault::damaged;
        }
        piece.size = kPieceSize - m_z.avail_out;
        return Fault::none;
    }

    // Whether bytes that make no gzip member followed the last complete one.
    bool endDamaged() const { return m_endDamaged; }

private:
    // zlib asks for its state and its window, once each: both fit in blocks made on the thread
    // that makes the inflater.
    static constexpr size_t kBlockSize = 48 * 1024;
    void* allocate(size_t size) {
        for (auto& [block, used] : m_blocks) {
            if (!used && size <= kBlockSize) {
                used = true;
                return block.get();
            }
        }
        return std::malloc(size);
    }
    void release(void* pointer) {
        for (auto& [block, used] : m_blocks) {
            if (block.get() == pointer) {
                used = false;
                return;
            }
        }
        std::free(pointer);
    }

    // The next input byte; false at the end of the files or when reading fails (`*fault`).
    bool nextByte(unsigned char* byte, Fault* fault) {
        if (m_z.avail_in == 0 && !m_inputEnded && !refill()) {
            *fault = Fault::damaged;
            return false;
        }
        if (m_z.avail_in == 0) {
            *fault = Fault::truncated;
            return false;
        }
        *byte = *m_z.next_in++;
        --m_z.avail_in;
        return true;
    }

    // A little-endian 32-bit word of the trailer.
    Fault readWord(quint32* word) {
        Fault fault = Fault::none;
        *word = 0;
        for (int i = 0; i < 4; ++i) {
            unsigned char byte = 0;
            if (!nextByte(&byte, &fault))
                return fault;
            *word |= quint32(byte) << (8 * i);
        }
        return Fault::none;
    }

    // A member's header: magic, deflate, flags, time, extra flags, system; then the optional
    // extra field, name, comment and header checksum its flags announce. A header that does not
    // match its own checksum is damaged like any other.
    Fault readHeader() {
        Fault fault = Fault::none;
        quint32 crc = 0;
        const auto take = [&](unsigned char* byte) {
            if (!nextByte(byte, &fault))
                return false;
            crc = gzipCrc32(crc, byte, 1);
            return true;
        };
        unsigned char fixed[10] = {};
        for (unsigned char& byte : fixed) {
            if (!take(&byte))
                return fault;
        }
        const unsigned char flags = fixed[3];
        if (fixed[0] != 0x1f || fixed[1] != 0x8b || fixed[2] != 8 || (flags & 0xe0) != 0)
            return Fault::damaged;
        unsigned char byte = 0;
        if (flags & 0x04) { // FEXTRA
            unsigned char low = 0, high = 0;
            if (!take(&low) || !take(&high))
                return fault;
            for (size_t left = size_t(low) | size_t(high) << 8; left > 0; --left) {
                if (!take(&byte))
                    return fault;
            }
        }
        for (const unsigned char text : {0x08, 0x10}) { // FNAME, FCOMMENT: zero-terminated
            if (!(flags & text))
                continue;
            do {
                if (!take(&byte))
                    return fault;
            } while (byte != 0);
        }
        if (flags & 0x02) { // FHCRC: the low half of the header's CRC-32
            unsigned char low = 0, high = 0;
            if (!nextByte(&low, &fault) || !nextByte(&high, &fault))
                return fault;
            if ((quint32(low) | quint32(high) << 8) != (crc & 0xffff))
                return Fault::damaged;
        }
        return Fault::none;
    }

    // What follows the last member when it does not start another: zero bytes to the end of
    // the files are padding; anything else is the stream's damaged end, noted in m_endDamaged.
    Fault readPadding() {
        for (;;) {
            for (; m_z.avail_in > 0; ++m_z.next_in, --m_z.avail_in) {
                if (*m_z.next_in != 0) {
                    m_endDamaged = true;
                    return Fault::none;
                }
            }
            if (m_inputEnded)
                return Fault::none;
            if (!refill())
                return Fault::damaged;
        }
    }

    // More input into the empty input buffer, from the next file once one is read through;
    // false when reading fails.
    bool refill() {
        while (m_fd >= 0) {
            const ssize_t n = ::read(m_fd, m_input.data(), m_input.size());
            if (n > 0) {
                m_z.next_in = m_input.data();
                m_z.avail_in = uInt(n);
                return true;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            ::close(m_fd);
            m_fd = -1;
            if (m_next < m_files.size()) {
                m_fd = openRegular(m_files.at(m_next++));
                if (m_fd < 0)
                    return false;
            }
        }
        m_inputEnded = true;
        return true;
    }

    const QStringList m_files;
    qsizetype m_next = 1; // the file opened after the current one
    int m_fd = -1;
    z_stream m_z{};
    bool m_ready = false;
    bool m_first = true;     // no member read yet
    bool m_inMember = false; // between a member's header and its trailer
    bool m_inputEnded = false;
    bool m_ended = false;      // the last member was read: nothing more is decoded
    bool m_endDamaged = false; // what followed it was neither a member nor zero padding
    quint32 m_crc = 0;         // of the member's data so far
    quint32 m_length = 0;      // its length so far, modulo 2^32
    std::vector<unsigned char> m_input;
    std::array<std::pair<std::unique_ptr<unsigned char[]>, bool>, 2> m_blocks{
        {{std::make_unique<unsigned char[]>(kBlockSize), false},
         {std::make_unique<unsigned char[]>(kBlockSize), false}}};
};

std::unique_ptr<CheckedGzipStream> CheckedGzipStream::openFor(const QStringList& files) {
    if (files.isEmpty())
        return nullptr;
    const int fd = openRegular(files.constFirst());
    if (fd < 0)
        return nullptr;
    unsigned char head[3] = {};
    // A gzip member: its magic and deflate, the only method gzip defines.
    if (::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head) || head[0] != 0x1f ||
        head[1] != 0x8b || head[2] != 8) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<CheckedGzipStream>(new CheckedGzipStream(files, fd));
}

CheckedGzipStream::CheckedGzipStream(const QStringList& files, int firstFd)
    : m_archiveName(QFileInfo(files.constFirst()).fileName()),
      m_inflater(std::make_unique<Inflater>(files, firstFd)) {
    for (Piece& piece : m_pieces)
        piece.bytes.reset(new unsigned char[kPieceSize]); // left as it is: written before read
    // A small stream is decoded by the reader itself: waiting for a thread to be scheduled
    // would cost more than decoding it.
    struct stat st {};
    if (::fstat(firstFd, &st) != 0 || st.st_size < kThreadedSize)
        return;
    // A plain thread: std::thread would free its start state on the new thread, and the first
    // free there sets up a memory arena of its own, which costs more than a small stream.
    m_started = ::pthread_create(
                    &m_thread, nullptr,
                    [](void* self) -> void* {
                        static_cast<CheckedGzipStream*>(self)->decode();
                        return nullptr;
                    },
                    this) == 0;
}

CheckedGzipStream::~CheckedGzipStream() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_started)
        ::pthread_join(m_thread, nullptr);
}

// The decoding thread: fills every piece the reader is not holding, in turn, until the stream
// ends, fails, or nobody reads any more. Each side that has to wait for the other waits for
// half the pieces at once, so the two wake each other once a batch, not once a piece.
void CheckedGzipStream::decode() {
    for (;;) {
        size_t index = 0;
        {
            std::unique_lock lock(m_mutex);
            if (m_produced - m_consumed == kPieces)
                m_changed.wait(lock, [&] {
                    return m_stop || m_produced - m_consumed <= kPieces - kBatch;
                });
            if (m_stop)
                return;
            index = m_produced % kPieces;
        }
        bool last = false;
        const Fault fault = m_inflater->fill(m_pieces[index], &last);
        bool wake = false;
        {
            const std::lock_guard lock(m_mutex);
            if (fault == Fault::none && m_pieces[index].size > 0)
                ++m_produced;
            m_fault = fault;
            m_ended = fault != Fault::none || last;
            wake = m_ended || m_produced - m_consumed >= kBatch;
        }
        if (wake)
            m_changed.notify_all();
        if (fault != Fault::none || last)
            return;
    }
}

ssize_t CheckedGzipStream::read(const void** data) {
    if (m_finished)
        return m_failure.isEmpty() ? 0 : -1;
    Fault fault = Fault::none;
    if (!m_started) {
        // No thread to be had: the reader decodes for itself, a piece at a time.
        bool last = false;
        fault = m_inflater->fill(m_pieces[0], &last);
        if (fault == Fault::none && m_pieces[0].size > 0) {
            *data = m_pieces[0].bytes.get();
            return ssize_t(m_pieces[0].size);
        }
    } else {
        std::unique_lock lock(m_mutex);
        if (m_holding) {
            ++m_consumed;
            m_holding = false;
            if (m_produced - m_consumed == kPieces - kBatch)
                m_changed.notify_all();
        }
        if (m_produced == m_consumed)
            m_changed.wait(lock, [&] { return m_produced - m_consumed >= kBatch || m_ended; });
        if (m_produced > m_consumed) {
            const Piece& piece = m_pieces[m_consumed % kPieces];
            m_holding = true;
            *data = piece.bytes.get();
            return ssize_t(piece.size);
        }
        fault = m_fault;
    }
    m_finished = true;
    if (fault == Fault::none && m_inflater->endDamaged())
        m_unreadEnd =
            L10n::format(QStringLiteral(L10N_KEY("xad.error.unreadableEnd")), m_archiveName);
    if (fault != Fault::none) {
        m_failure = L10n::format(fault == Fault::truncated
                                     ? QStringLiteral(L10N_KEY("xad.error.truncatedStream"))
                                     : QStringLiteral(L10N_KEY("xad.error.damagedStream")),
                                 m_archiveName);
    }
    return m_failure.isEmpty() ? 0 : -1;
}

bool CheckedGzipStream::finish() {
    const void* data = nullptr;
    while (read(&data) > 0) {
    }
    return m_failure.isEmpty();
}
