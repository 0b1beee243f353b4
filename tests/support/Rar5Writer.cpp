#include "support/Rar5Writer.h"

namespace testsupport {

namespace {

using rarwriter::crc32;
using rarwriter::randomBytes;

const QByteArray signature("Rar!\x1A\x07\x01\x00", 8);

// Header types.
constexpr quint64 mainHeader = 1;
constexpr quint64 fileHeader = 2;
constexpr quint64 cryptHeader = 4;
constexpr quint64 endHeader = 5;

// Flags every header has.
constexpr quint64 hasExtra = 0x0001;
constexpr quint64 hasData = 0x0002;
constexpr quint64 splitBefore = 0x0008; // the data goes on from the previous volume
constexpr quint64 splitAfter = 0x0010;  // the data goes on in the next volume

// Main header, file header and end header flags.
constexpr quint64 isVolume = 0x0001;
constexpr quint64 hasVolumeNumber = 0x0002;
constexpr quint64 isDirectory = 0x0001;
constexpr quint64 hasUnixTime = 0x0002;
constexpr quint64 hasCrc = 0x0004;
constexpr quint64 notLastVolume = 0x0001;

constexpr quint64 hostUnix = 1;
constexpr quint64 fileEncryptionRecord = 0x01;
constexpr quint64 fileRedirectionRecord = 0x05;
constexpr quint64 unixSymlink = 1;
constexpr quint64 modeFile = 0100644;
constexpr quint64 modeDirectory = 040755;
constexpr quint64 modeSymlink = 0120777;

// Little-endian base-128: seven bits a byte, the high bit set on every byte but the last.
void putVint(QByteArray& out, quint64 value) {
    do {
        quint8 byte = value & 0x7F;
        value >>= 7;
        if (value != 0)
            byte |= 0x80;
        out.append(char(byte));
    } while (value != 0);
}

void putU32(QByteArray& out, quint32 value) {
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// A whole header: its CRC-32, then its size, then `body` (type, flags and the rest). The CRC
// covers the size field and the body.
QByteArray header(const QByteArray& body) {
    QByteArray sized;
    putVint(sized, quint64(body.size()));
    sized.append(body);
    QByteArray out;
    putU32(out, crc32(sized));
    out.append(sized);
    return out;
}

QByteArray mainArchiveHeader(bool volume, quint64 volumeNumber) {
    QByteArray body;
    putVint(body, mainHeader);
    putVint(body, 0);
    quint64 flags = 0;
    if (volume)
        flags |= isVolume;
    if (volume && volumeNumber > 0)
        flags |= hasVolumeNumber;
    putVint(body, flags);
    if (flags & hasVolumeNumber)
        putVint(body, volumeNumber);
    return header(body);
}

QByteArray endOfArchiveHeader(bool lastVolume) {
    QByteArray body;
    putVint(body, endHeader);
    putVint(body, 0);
    putVint(body, lastVolume ? quint64(0) : notLastVolume);
    return header(body);
}

// An extra-area record: its size, then its type and data.
QByteArray extraRecord(quint64 type, const QByteArray& data) {
    QByteArray typed;
    putVint(typed, type);
    typed.append(data);
    QByteArray record;
    putVint(record, quint64(typed.size()));
    record.append(typed);
    return record;
}

QByteArray symlinkRecord(const QString& target) {
    QByteArray data;
    putVint(data, unixSymlink);
    putVint(data, 0); // flags
    const QByteArray name = target.toUtf8();
    putVint(data, quint64(name.size()));
    data.append(name);
    return extraRecord(fileRedirectionRecord, data);
}

QByteArray encryptionRecord() {
    QByteArray data;
    putVint(data, 0);             // AES-256
    putVint(data, 0x0001);        // a password check value follows
    data.append(char(15));        // key derivation: 2^15 rounds
    data.append(randomBytes(16)); // salt
    data.append(randomBytes(16)); // initialisation vector
    data.append(randomBytes(12)); // check value
    return extraRecord(fileEncryptionRecord, data);
}

// A file header for one piece of a member's data. `unpackedSize` and `wholeCrc` describe the
// whole member; the CRC field of a piece that continues in the next volume holds the CRC of
// that piece's own data, the last piece the CRC of the whole member.
QByteArray memberHeader(const QString& path, bool directory, bool encrypted,
                        const std::optional<QDateTime>& modifiedAt, qint64 unpackedSize,
                        quint32 wholeCrc, quint64 mode, const QString& linkTarget,
                        const rarwriter::Piece& piece) {
    const QByteArray extra = encrypted               ? encryptionRecord()
                             : !linkTarget.isEmpty() ? symlinkRecord(linkTarget)
                                                     : QByteArray();
    quint64 flags = hasData;
    if (!extra.isEmpty())
        flags |= hasExtra;
    if (piece.before)
        flags |= splitBefore;
    if (piece.after)
        flags |= splitAfter;

    quint64 fileFlags = 0;
    if (directory)
        fileFlags |= isDirectory;
    if (modifiedAt)
        fileFlags |= hasUnixTime;
    if (!directory)
        fileFlags |= hasCrc;

    QByteArray body;
    putVint(body, fileHeader);
    putVint(body, flags);
    if (!extra.isEmpty())
        putVint(body, quint64(extra.size()));
    putVint(body, quint64(piece.data.size()));
    putVint(body, fileFlags);
    putVint(body, quint64(unpackedSize));
    putVint(body, mode);
    if (modifiedAt)
        putU32(body, quint32(modifiedAt->toSecsSinceEpoch()));
    if (fileFlags & hasCrc)
        putU32(body, piece.after ? crc32(piece.data) : wholeCrc);
    putVint(body, 0); // compression: format version 0, method 0 (store), smallest dictionary
    putVint(body, hostUnix);
    const QByteArray name = path.toUtf8();
    putVint(body, quint64(name.size()));
    body.append(name);
    body.append(extra);
    return header(body);
}

} // namespace

QList<QByteArray> Rar5Writer::buildVolumes(qint64 dataPerVolume, bool asVolumes,
                                           VolumeNaming /*naming*/) const {
    if (m_encryptHeaders) {
        // Nothing past the encryption header can be read without the key.
        QByteArray body;
        putVint(body, cryptHeader);
        putVint(body, 0);
        putVint(body, 0);      // AES-256
        putVint(body, 0x0001); // a password check value follows
        body.append(char(15));
        body.append(randomBytes(16));
        body.append(randomBytes(12));
        return {signature + header(body) + randomBytes(16 * 8)};
    }

    return splitIntoVolumes(
        dataPerVolume,
        [&](qsizetype number) { return signature + mainArchiveHeader(asVolumes, quint64(number)); },
        [](const Member& m, const rarwriter::Piece& piece) {
            const quint64 usual = m.isDirectory             ? modeDirectory
                                  : !m.linkTarget.isEmpty() ? modeSymlink
                                                            : modeFile;
            const quint64 type = usual & 0170000;
            return memberHeader(m.path, m.isDirectory, m.encrypted, m.modifiedAt, m.unpackedSize,
                                m.plainCrc, m.mode ? type | m.mode : usual, m.linkTarget, piece);
        },
        [](bool last) { return endOfArchiveHeader(last); });
}

} // namespace testsupport
