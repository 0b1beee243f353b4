#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace platform {

// A read-only handle on a regular file, for files whose bytes come from outside. The type is
// checked on the open descriptor, so the file read is the file checked; opening does not wait
// on a FIFO (it is refused) and never takes a terminal as the controlling one.
class RegularFile {
public:
    // Whether a link at the path's last name is followed to what it leads to.
    enum class Links { followed, refused };

    explicit RegularFile(const QString& path, Links links = Links::followed);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // The size when it was opened.
    quint64 size() const { return m_size; }

    // Up to `count` bytes at `offset`, never more than the file held when opened; none when the
    // offset is at or past that end. nullopt on a read error.
    std::optional<std::vector<unsigned char>> read(quint64 offset, size_t count) const;

private:
    int m_fd = -1;
    quint64 m_size = 0;
};

} // namespace platform
