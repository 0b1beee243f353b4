/*
 * Tells a RAR file's format by its leading signature and walks its chain of block headers, and
 * separately works out the names of the volumes in a set. The probe picks one of two walkers,
 * which hop from header to header by the sizes stored in them, skip the packed data and fill in
 * one shared result. A walker that meets a short or implausible block just stops, so the result
 * keeps what was found up to there and `sawEnd` stays false. The naming half parses a name into a
 * number, adds one and formats it again, and the set is grown by repeating that while the files
 * exist.
 */
#include "engines/RarArchiveProbe.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Enough for any real archive; a damaged file never keeps the walk going for long.
constexpr int maxHeaders = 1'000'000;
constexpr qint64 maxRar5HeaderSize = 2 * 1024 * 1024;

// The lengths are passed explicitly because both signatures contain a zero byte, at which a C
// string would end.
const QByteArray rar4Signature("Rar!\x1A\x07\x00", 7);
const QByteArray rar5Signature("Rar!\x1A\x07\x01\x00", 8);

// Little-endian, so the bytes 34 12 (hex) give 0x1234. There is no bounds check here: callers make
// sure that the bytes exist first.
quint32 u16(const QByteArray& b, qsizetype at) {
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8;
}

quint32 u32(const QByteArray& b, qsizetype at) {
    return u16(b, at) | u16(b, at + 2) << 16;
}

// A RAR 5 variable-length integer at `at`; advances `at`. None when it runs past the end or
// past 64 bits.
std::optional<quint64> vint(const QByteArray& b, qsizetype& at) {
    quint64 value = 0;
    // Each byte carries seven bits, lowest group first, and a set top bit means that another byte
    // follows: 0x85 0x01 gives 5 + (1 << 7) = 133.
    for (int shift = 0; shift < 64 && at < b.size(); shift += 7) {
        const quint8 byte = quint8(b[at++]);
        value |= quint64(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return value;
    }
    return std::nullopt;
}

// Gives an empty array when the seek fails and a shorter one at the end of the file, so callers
// compare the size they got with the size they asked for.
QByteArray readAt(QFile& file, qint64 position, qint64 size) {
    if (position < 0 || !file.seek(position))
        return {};
    return file.read(size);
}

void walkRar5(QFile& file, RarArchiveInfo& info) {
    constexpr quint64 hasExtra = 0x0001, hasData = 0x0002;
    qint64 position = rar5Signature.size();
    const qint64 fileSize = file.size();
    for (int n = 0; n < maxHeaders && position < fileSize; ++n) {
        // CRC (4 bytes), then the header size (a variable-length integer of at most 3 bytes
        // for the largest header allowed).
        QByteArray head = readAt(file, position, 4 + 4);
        // Once the size is decoded, `at` is the length of the CRC plus the size field, which is
        // where the header body begins.
        qsizetype at = 4;
        const std::optional<quint64> size = vint(head, at);
        if (!size || *size == 0 || qint64(*size) > maxRar5HeaderSize)
            return;
        const QByteArray body = readAt(file, position + at, qint64(*size));
        if (body.size() != qsizetype(*size))
            return;
        qsizetype p = 0;
        const auto type = vint(body, p);
        const auto flags = vint(body, p);
        if (!type || !flags)
            return;
        // Starting from zero keeps an absent field (size 0) apart from an unreadable one (no
        // value), which ends the walk below.
        std::optional<quint64> extraSize = quint64(0), dataSize = quint64(0);
        if (*flags & hasExtra)
            extraSize = vint(body, p);
        if (*flags & hasData)
            dataSize = vint(body, p);
        // The bound on the extra area keeps the start offset computed from it in the file header
        // case from going negative.
        if (!extraSize || !dataSize || *extraSize > quint64(body.size()))
            return;

        switch (*type) {
        case 1: { // main archive header
            const auto archiveFlags = vint(body, p);
            if (!archiveFlags)
                return;
            info.isVolume = (*archiveFlags & 0x0001) != 0;
            break;
        }
        case 2: { // file header; its extra area is the end of the header
            const auto fileFlags = vint(body, p);
            if (!fileFlags)
                return;
            const bool directory = (*fileFlags & 0x0001) != 0;
            // With a 40-byte body and an extra area of 10, the records start at offset 30.
            qsizetype e = body.size() - qsizetype(*extraSize);
            while (!directory && e < body.size()) {
                const auto recordSize = vint(body, e);
                if (!recordSize || *recordSize == 0 || *recordSize > quint64(body.size() - e))
                    break;
                // The type is read through a second cursor because the record size counts from
                // `e`, type included; moving `e` itself would overshoot the next record.
                qsizetype t = e;
                const auto recordType = vint(body, t);
                if (recordType && *recordType == 0x01) { // file encryption record
                    info.encryptedEntries = true;
                    break;
                }
                e += qsizetype(*recordSize);
            }
            break;
        }
        case 4: // archive encryption header: everything after it is cipher text
            // Stopping here leaves the other fields as the earlier blocks set them.
            info.headersEncrypted = true;
            return;
        case 5: { // end of archive
            const auto endFlags = vint(body, p);
            info.sawEnd = true;
            info.moreVolumesFollow = endFlags && (*endFlags & 0x0001) != 0;
            return;
        }
        default:
            break;
        }
        // Checked before the cast to a signed type, so the position can only move forward.
        if (*dataSize > quint64(fileSize))
            return;
        position += at + qint64(*size) + qint64(*dataSize);
    }
}

void walkRar4(QFile& file, RarArchiveInfo& info) {
    constexpr quint32 longBlock = 0x8000;
    qint64 position = rar4Signature.size();
    const qint64 fileSize = file.size();
    for (int n = 0; n < maxHeaders && position + 7 <= fileSize; ++n) {
        const QByteArray base = readAt(file, position, 7);
        if (base.size() != 7)
            return;
        const quint32 type = quint8(base[2]);
        const quint32 flags = u16(base, 3);
        const quint32 size = u16(base, 5);
        // The size includes these 7 base bytes, so a smaller value is invalid, and a zero would
        // keep the walk on the same block.
        if (size < 7)
            return;
        const QByteArray header = readAt(file, position, size);
        if (header.size() != qsizetype(size))
            return;
        qint64 addSize = 0;
        // The extra length sits in bytes 7 to 10, hence the minimum of 11.
        if ((flags & longBlock) && size >= 11)
            addSize = u32(header, 7);

        switch (type) {
        case 0x73: // main archive header
            info.isVolume = (flags & 0x0001) != 0;
            if (flags & 0x0080) { // block headers encrypted
                info.headersEncrypted = true;
                return;
            }
            break;
        case 0x74: { // file header
            if (size < 32)
                return;
            // File headers have their packed size read whether or not the long-block flag is set.
            addSize = u32(header, 7);
            // The high half is in bytes 32 to 35: a low half of 0 and a high half of 1 mean 4 GiB.
            // A set top bit makes the sum negative, which is caught after the switch.
            if ((flags & 0x0100) && size >= 36) // 64-bit sizes
                addSize |= qint64(u32(header, 32)) << 32;
            // All three bits must be set; other combinations belong to ordinary files.
            const bool directory = (flags & 0x00E0) == 0x00E0;
            if ((flags & 0x0004) && !directory)
                info.encryptedEntries = true;
            break;
        }
        case 0x7B: // end of archive
            info.sawEnd = true;
            info.moreVolumesFollow = (flags & 0x0001) != 0;
            return;
        default:
            break;
        }
        if (addSize < 0 || addSize > fileSize)
            return;
        position += size + addSize;
    }
}

struct VolumeName {
    enum class Style { parts, oldStyle } style;
    QString prefix; // everything before the number
    int number = 0; // parts: the part number; old style: -1 for .rar, 0 for .r00, ...
    int width = 0;  // parts: digits
    QString suffix; // parts: ".rar" as written
    QChar letter;   // old style: 'r' or 'R', to follow the name's case
};

std::optional<VolumeName> parseVolumeName(const QString& fileName) {
    static const QRegularExpression parts(QStringLiteral("^(.*\\.part)([0-9]+)(\\.rar)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression numbered(QStringLiteral("^(.*\\.)([r-z])([0-9]{2})$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Tried before the plain .rar form, which x.part1.rar would match too and then be followed by
    // x.part1.r00.
    if (const auto m = parts.match(fileName); m.hasMatch()) {
        return VolumeName{VolumeName::Style::parts,  m.captured(1), m.captured(2).toInt(),
                          int(m.captured(2).size()), m.captured(3), QChar()};
    }
    // The prefix keeps its dot, so x.rar gives "x." and the extension can be appended directly. A
    // bare ".rar" is not accepted.
    if (fileName.endsWith(QLatin1String(".rar"), Qt::CaseInsensitive) && fileName.size() > 4) {
        const QChar r = fileName.at(fileName.size() - 3);
        return VolumeName{VolumeName::Style::oldStyle, fileName.chopped(3), -1, 0, QString(), r};
    }
    if (const auto m = numbered.match(fileName); m.hasMatch()) {
        const QChar letter = m.captured(2).at(0);
        // Each letter stands for a hundred volumes: x.s05 becomes 1 * 100 + 5 = 105.
        const int offset = letter.toLower().unicode() - u'r';
        return VolumeName{VolumeName::Style::oldStyle,
                          m.captured(1),
                          offset * 100 + m.captured(3).toInt(),
                          0,
                          QString(),
                          letter.isUpper() ? QLatin1Char('R') : QLatin1Char('r')};
    }
    return std::nullopt;
}

QString volumeFileName(const VolumeName& v) {
    // The width is a minimum: 9 with width 2 gives "09", while 10 with width 1 still gives "10".
    if (v.style == VolumeName::Style::parts)
        return v.prefix + QStringLiteral("%1").arg(v.number, v.width, 10, QLatin1Char('0')) +
               v.suffix;
    if (v.number < 0)
        return v.prefix + (v.letter.isUpper() ? QStringLiteral("RAR") : QStringLiteral("rar"));
    const int letter = v.number / 100;
    // Eight letters follow r, so 899 is z99 and 900 has no name. The empty result ends the set.
    if (letter > 'z' - 'r')
        return {};
    const QChar c = QChar(char16_t(u'r' + letter));
    return v.prefix + (v.letter.isUpper() ? c.toUpper() : c) +
           QStringLiteral("%1").arg(v.number % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

namespace RarArchiveProbe {

std::optional<RarArchiveInfo> probe(const QString& path) {
    // Read through a descriptor checked to be a regular file: a pipe would stall the read.
    const platform::RegularFile regular(path);
    QFile file;
    // `regular` keeps the descriptor, as QFile is told not to close it, and is declared first so
    // that it outlives `file`.
    if (!regular.isOpen() ||
        !file.open(regular.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    // Reading the longer signature's length serves both checks; the two differ in their seventh
    // byte, so a file can match only one.
    const QByteArray start = file.read(rar5Signature.size());
    RarArchiveInfo info;
    if (start == rar5Signature) {
        info.version = 5;
        walkRar5(file, info);
    } else if (start.startsWith(rar4Signature)) {
        info.version = 4;
        walkRar4(file, info);
    } else {
        return std::nullopt;
    }
    return info;
}

// Drops any folder from `volume`. x.rar goes from -1 to 0 and gives x.r00; x.part09.rar gives
// x.part10.rar.
QString nextVolumeName(const QString& volume) {
    std::optional<VolumeName> v = parseVolumeName(QFileInfo(volume).fileName());
    if (!v)
        return {};
    ++v->number;
    return volumeFileName(*v);
}

// The first volume is listed without checking that it exists. Each later name is derived from the
// last one added, so the first gap ends the list even if higher volumes are present.
QStringList volumeSet(const QString& firstVolume) {
    QStringList volumes{firstVolume};
    const QString folder = QFileInfo(firstVolume).path();
    // Old-style names end at .z99; part numbers are bounded here far past any real set.
    for (int i = 0; i < 100'000; ++i) {
        const QString next = nextVolumeName(volumes.last());
        if (next.isEmpty())
            break;
        const QString path = folder + QLatin1Char('/') + next;
        if (!QFileInfo(path).isFile())
            break;
        volumes.append(path);
    }
    return volumes;
}

} // namespace RarArchiveProbe
