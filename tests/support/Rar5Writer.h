#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace testsupport {

// Writes small RAR 5 archives for tests: stored (uncompressed) members only, which is all a
// reader needs to show that it walks the headers, the names, the sizes, the times and the
// volume chain the way it should. No rar program is needed.
class Rar5Writer {
public:
    // How the volumes of a split archive are named.
    enum class VolumeNaming {
        parts,    // x.part1.rar, x.part2.rar, ...
        oldStyle, // x.rar, x.r00, x.r01, ...
    };

    // Member paths are "/"-separated, relative, as they are stored. A time is stored in whole
    // seconds (UTC); none stores no time.
    Rar5Writer& addFile(const QString& path, const QByteArray& data,
                        std::optional<QDateTime> modifiedAt = std::nullopt);
    Rar5Writer& addDirectory(const QString& path,
                             std::optional<QDateTime> modifiedAt = std::nullopt);
    // The next members added carry an encryption record (AES-256, as an archive made with a
    // password has), and their data is random bytes no password opens.
    Rar5Writer& encryptFiles(bool on = true);
    // The headers after the signature are announced as encrypted (as "encrypt file names"
    // makes them): a reader cannot even list the archive without the key.
    Rar5Writer& encryptHeaders(bool on = true);

    // One archive holding every member.
    QByteArray bytes() const;
    // Writes bytes() to `path`, creating missing folders; false on a write failure.
    bool write(const QString& path) const;

    // Splits the members' data over volumes holding at most `dataPerVolume` bytes of member
    // data each (at least 1), and writes them into `folder` named after `baseName`
    // ("x" gives x.part1.rar ... or x.rar, x.r00 ...). Returns the volume paths in order;
    // empty on a write failure. Keep volumes over 512 bytes: libarchive looks for the next
    // volume's signature in 512-byte reads and misses a shorter one (real volumes never are).
    QStringList writeVolumes(const QString& folder, const QString& baseName, qint64 dataPerVolume,
                             VolumeNaming naming = VolumeNaming::parts) const;
    // The volumes' bytes, in order.
    QList<QByteArray> volumes(qint64 dataPerVolume) const;

    // The CRC-32 (IEEE) every RAR 5 header and member carries.
    static quint32 crc32(const QByteArray& data, quint32 previous = 0);

private:
    struct Member {
        QString path;
        QByteArray data; // as stored
        qint64 unpackedSize = 0;
        quint32 plainCrc = 0;
        bool isDirectory = false;
        bool encrypted = false;
        std::optional<QDateTime> modifiedAt;
    };

    QList<QByteArray> build(qint64 dataPerVolume, bool asVolumes) const;

    QList<Member> m_members;
    bool m_encryptFiles = false;
    bool m_encryptHeaders = false;
};

} // namespace testsupport
