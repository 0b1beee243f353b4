#include "engines/ZipHeaderCheck.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>

#include <algorithm>
#include <optional>

namespace {

constexpr quint32 kLocalSignature = 0x04034b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kEnd64Signature = 0x06064b50;
constexpr quint32 kLocatorSignature = 0x07064b50;
constexpr qint64 kEndSize = 22;
constexpr qint64 kLocatorSize = 20;
constexpr qint64 kEnd64Size = 56;
constexpr qint64 kCentralSize = 46;
constexpr qint64 kLocalSize = 30;
// A directory larger than this is not looked at: the warning stands.
constexpr qint64 kMaxDirectoryBytes = qint64(256) << 20;

quint64 little(QByteArrayView bytes, qsizetype at, int width) {
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | uchar(bytes[at + i]);
    return value;
}
quint16 u16(QByteArrayView b, qsizetype at) {
    return quint16(little(b, at, 2));
}
quint32 u32(QByteArrayView b, qsizetype at) {
    return quint32(little(b, at, 4));
}
quint64 u64(QByteArrayView b, qsizetype at) {
    return little(b, at, 8);
}

std::optional<QByteArray> readAt(QFile& file, qint64 at, qint64 count) {
    const qint64 size = file.size();
    if (at < 0 || count < 0 || count > size || at > size - count || !file.seek(at))
        return std::nullopt;
    QByteArray bytes = file.read(count);
    if (bytes.size() != count)
        return std::nullopt;
    return bytes;
}

// The data of the 64-bit field (id 1) among `extra`'s fields: an empty view when there is
// none; none when the fields overrun their room or the 64-bit one comes twice.
std::optional<QByteArrayView> zip64Field(QByteArrayView extra) {
    std::optional<QByteArrayView> found;
    qsizetype at = 0;
    while (at + 4 <= extra.size()) {
        const quint16 id = u16(extra, at);
        const qsizetype size = u16(extra, at + 2);
        if (at + 4 + size > extra.size())
            return std::nullopt;
        if (id == 1) {
            if (found)
                return std::nullopt;
            found = extra.sliced(at + 4, size);
        }
        at += 4 + size;
    }
    return found.value_or(QByteArrayView());
}

struct Member {
    quint16 flags = 0, method = 0, time = 0, date = 0;
    quint32 crc = 0;
    quint64 packed = 0, size = 0, offset = 0;
    QByteArrayView name;
};

// The directory entry at `at`, its values taken from the 64-bit field where the entry says so;
// `at` moves past it. None when it cannot be read or its 64-bit field is not exactly what the
// entry calls for.
std::optional<Member> centralEntry(QByteArrayView directory, qsizetype& at) {
    if (at + kCentralSize > directory.size() || u32(directory, at) != kCentralSignature)
        return std::nullopt;
    const qsizetype nameLength = u16(directory, at + 28);
    const qsizetype extraLength = u16(directory, at + 30);
    const qsizetype commentLength = u16(directory, at + 32);
    const qsizetype end = at + kCentralSize + nameLength + extraLength + commentLength;
    if (end > directory.size())
        return std::nullopt;
    Member m;
    m.flags = u16(directory, at + 8);
    m.method = u16(directory, at + 10);
    m.time = u16(directory, at + 12);
    m.date = u16(directory, at + 14);
    m.crc = u32(directory, at + 16);
    m.packed = u32(directory, at + 20);
    m.size = u32(directory, at + 24);
    m.offset = u32(directory, at + 42);
    quint32 disk = u16(directory, at + 34);
    m.name = directory.sliced(at + kCentralSize, nameLength);
    const std::optional<QByteArrayView> wide =
        zip64Field(directory.sliced(at + kCentralSize + nameLength, extraLength));
    if (!wide)
        return std::nullopt;
    qsizetype needed = 0;
    for (quint64* field : {&m.size, &m.packed, &m.offset}) {
        if (*field == 0xFFFFFFFF) {
            if (needed + 8 > wide->size())
                return std::nullopt;
            *field = u64(*wide, needed);
            needed += 8;
        }
    }
    if (disk == 0xFFFF) {
        if (needed + 4 > wide->size())
            return std::nullopt;
        disk = u32(*wide, needed);
        needed += 4;
    }
    if (wide->size() != needed || disk != 0)
        return std::nullopt;
    at = end;
    return m;
}

// Whether the member's own header at `base` + its offset agrees with its directory entry;
// `roomy` is set when its 64-bit field has room for more than its sizes.
bool localAgrees(QFile& file, qint64 base, const Member& central, bool& roomy) {
    if (central.offset > quint64(file.size()))
        return false;
    const qint64 at = base + qint64(central.offset);
    const std::optional<QByteArray> fixed = readAt(file, at, kLocalSize);
    if (!fixed || u32(*fixed, 0) != kLocalSignature)
        return false;
    const qint64 nameLength = u16(*fixed, 26);
    const qint64 extraLength = u16(*fixed, 28);
    const std::optional<QByteArray> rest = readAt(file, at + kLocalSize, nameLength + extraLength);
    if (!rest)
        return false;
    const QByteArrayView name = QByteArrayView(*rest).first(nameLength);
    if (u16(*fixed, 6) != central.flags || u16(*fixed, 8) != central.method ||
        u16(*fixed, 10) != central.time || u16(*fixed, 12) != central.date || name != central.name)
        return false;
    quint64 packed = u32(*fixed, 18);
    quint64 size = u32(*fixed, 22);
    const std::optional<QByteArrayView> wide = zip64Field(QByteArrayView(*rest).sliced(nameLength));
    if (!wide)
        return false;
    // A member's own header gives both sizes in its 64-bit field when either is too large
    // for the header, and nothing more is read there.
    if (packed == 0xFFFFFFFF || size == 0xFFFFFFFF) {
        const qsizetype room = wide->size();
        if (room != 16 && room != 24 && room != 28)
            return false;
        roomy = roomy || room > 16;
        size = u64(*wide, 0);
        packed = u64(*wide, 8);
    } else if (!wide->isEmpty()) {
        return false;
    }
    // With a data descriptor (flag 3) the checksum and sizes follow the data instead.
    if ((central.flags & 0x8) == 0 &&
        (u32(*fixed, 14) != central.crc || packed != central.packed || size != central.size))
        return false;
    return true;
}

} // namespace

namespace ZipHeaderCheck {

bool onlyRoomyLocalSizes(const QString& path) {
    QFile file(path);
    // One small read a member, each somewhere else: no read-ahead.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const qint64 fileSize = file.size();
    const qint64 tailStart = std::max<qint64>(0, fileSize - (kEndSize + 0xFFFF));
    const std::optional<QByteArray> tail = readAt(file, tailStart, fileSize - tailStart);
    if (!tail)
        return false;
    // The last end record whose comment fits in the file.
    qsizetype end = tail->size() - kEndSize;
    for (; end >= 0; --end) {
        if (u32(*tail, end) == kEndSignature &&
            end + kEndSize + u16(*tail, end + 20) <= tail->size())
            break;
    }
    if (end < 0)
        return false;
    const qint64 endAt = tailStart + end;

    quint64 entries = u16(*tail, end + 10);
    quint64 directorySize = u32(*tail, end + 12);
    quint64 directoryOffset = u32(*tail, end + 16);
    qint64 directoryEnd = endAt;
    const std::optional<QByteArray> locator =
        endAt >= kLocatorSize ? readAt(file, endAt - kLocatorSize, kLocatorSize) : std::nullopt;
    if (locator && u32(*locator, 0) == kLocatorSignature) {
        if (u32(*locator, 4) != 0 || u32(*locator, 16) > 1)
            return false;
        // Where the locator says, or right before it when the archive has data before it.
        std::optional<QByteArray> record;
        qint64 recordAt = -1;
        for (const qint64 candidate :
             {qint64(u64(*locator, 8)), endAt - kLocatorSize - kEnd64Size}) {
            record = candidate >= 0 ? readAt(file, candidate, kEnd64Size) : std::nullopt;
            if (record && u32(*record, 0) == kEnd64Signature) {
                recordAt = candidate;
                break;
            }
        }
        if (recordAt < 0 || u32(*record, 16) != 0 || u32(*record, 20) != 0)
            return false;
        entries = u64(*record, 32);
        directorySize = u64(*record, 40);
        directoryOffset = u64(*record, 48);
        directoryEnd = recordAt;
    } else if (u16(*tail, end + 4) != 0 || u16(*tail, end + 6) != 0) {
        return false; // a volume of a set
    }
    if (directorySize > quint64(kMaxDirectoryBytes) || directoryOffset > quint64(directoryEnd) ||
        entries > directorySize / kCentralSize)
        return false;
    // Data before the archive (a self-extracting one) moves every offset by its length, unless
    // the offsets count from the file's start.
    const qint64 base = directoryEnd - qint64(directorySize) - qint64(directoryOffset);
    if (base < 0)
        return false;
    const std::optional<QByteArray> directory =
        readAt(file, base + qint64(directoryOffset), qint64(directorySize));
    if (!directory)
        return false;

    bool roomy = false;
    qsizetype at = 0;
    for (quint64 i = 0; i < entries; ++i) {
        const std::optional<Member> member = centralEntry(*directory, at);
        if (!member || !localAgrees(file, base, *member, roomy))
            return false;
    }
    return roomy;
}

} // namespace ZipHeaderCheck
