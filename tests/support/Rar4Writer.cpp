#include "support/Rar4Writer.h"

namespace testsupport {

namespace {

using rarwriter::crc32;
using rarwriter::randomBytes;

const QByteArray marker("Rar!\x1A\x07\x00", 7);

constexpr quint8 archiveHeaderType = 0x73;
constexpr quint8 fileHeaderType = 0x74;
constexpr quint8 endHeaderType = 0x7B;

// Archive header flags.
constexpr quint16 volumeFlag = 0x0001;
constexpr quint16 headersEncryptedFlag = 0x0080;
constexpr quint16 newNumberingFlag = 0x0010;
constexpr quint16 firstVolumeFlag = 0x0100;
// File header flags.
constexpr quint16 splitBefore = 0x0001;
constexpr quint16 splitAfter = 0x0002;
constexpr quint16 encryptedFlag = 0x0004;
constexpr quint16 directoryDictionary = 0x00E0;
constexpr quint16 longBlock = 0x8000;
// End block flag.
constexpr quint16 moreVolumes = 0x0001;

constexpr quint8 hostUnix = 3;
constexpr quint8 storeMethod = 0x30;
constexpr quint8 version29 = 29;

void put16(QByteArray& out, quint32 v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray& out, quint32 v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A block header: the CRC (low 16 bits of the CRC-32 of everything after it), then the rest.
// `rest` starts with the type; the size field is filled in here.
QByteArray block(quint8 type, quint16 flags, const QByteArray& fields) {
    QByteArray rest;
    rest.append(char(type));
    put16(rest, flags);
    put16(rest, quint32(2 + rest.size() + 2 + fields.size()));
    rest.append(fields);
    QByteArray out;
    put16(out, crc32(rest) & 0xFFFF);
    out.append(rest);
    return out;
}

// DOS time has no "none": 1980-01-01 00:00 stands in for a missing time.
quint32 dosTime(const std::optional<QDateTime>& t) {
    if (!t)
        return 1u << 21 | 1u << 16;
    const QDateTime local = t->toLocalTime();
    const QDate d = local.date();
    const QTime c = local.time();
    return quint32(d.year() - 1980) << 25 | quint32(d.month()) << 21 | quint32(d.day()) << 16 |
           quint32(c.hour()) << 11 | quint32(c.minute()) << 5 | quint32(c.second() / 2);
}

} // namespace

QList<QByteArray> Rar4Writer::buildVolumes(qint64 dataPerVolume, bool asVolumes,
                                           VolumeNaming naming) const {
    auto archiveHeader = [&](bool first) {
        quint16 flags = 0;
        if (asVolumes) {
            flags |= volumeFlag;
            if (naming == VolumeNaming::parts)
                flags |= newNumberingFlag;
            if (first)
                flags |= firstVolumeFlag;
        }
        if (m_encryptHeaders)
            flags |= headersEncryptedFlag;
        QByteArray reserved;
        put16(reserved, 0);
        put32(reserved, 0);
        return block(archiveHeaderType, flags, reserved);
    };

    if (m_encryptHeaders) // nothing after the archive header is readable without the key
        return {marker + archiveHeader(true) + randomBytes(16 * 8)};

    return splitIntoVolumes(
        dataPerVolume, [&](qsizetype number) { return marker + archiveHeader(number == 0); },
        [](const Member& m, const rarwriter::Piece& piece) {
            quint16 flags = longBlock;
            if (piece.before)
                flags |= splitBefore;
            if (piece.after)
                flags |= splitAfter;
            if (m.encrypted)
                flags |= encryptedFlag;
            if (m.isDirectory)
                flags |= directoryDictionary;
            const QByteArray name = m.path.toUtf8();
            QByteArray fields;
            put32(fields, quint32(piece.data.size()));
            put32(fields, quint32(m.unpackedSize));
            fields.append(char(hostUnix));
            // A piece that goes on in the next volume carries the CRC of its own data.
            put32(fields, piece.after ? crc32(piece.data) : m.plainCrc);
            put32(fields, dosTime(m.modifiedAt));
            fields.append(char(version29));
            fields.append(char(storeMethod));
            put16(fields, quint32(name.size()));
            put32(fields, m.isDirectory ? 040755 : 0100644);
            fields.append(name);
            return block(fileHeaderType, flags, fields);
        },
        [](bool last) { return block(endHeaderType, last ? 0 : moreVolumes, {}); });
}

} // namespace testsupport
