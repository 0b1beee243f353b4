#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace testsupport {

// Writes small archives in the older RAR block format (the one of RAR 2.x to 4.x, signature
// "Rar!\x1A\x07\x00"), stored members only, as Rar5Writer does for RAR 5. Member names are
// written as they are (no Unicode name encoding), so keep them ASCII.
class Rar4Writer {
public:
    enum class VolumeNaming {
        parts,    // x.part1.rar, x.part2.rar, ... (the archive header says so)
        oldStyle, // x.rar, x.r00, x.r01, ...
    };

    // Times are stored as DOS times (two-second steps, read back in the reader's local time);
    // none stores 1980-01-01 00:00.
    Rar4Writer& addFile(const QString& path, const QByteArray& data,
                        std::optional<QDateTime> modifiedAt = std::nullopt);
    Rar4Writer& addDirectory(const QString& path,
                             std::optional<QDateTime> modifiedAt = std::nullopt);
    // The next members are flagged as encrypted, their data random bytes.
    Rar4Writer& encryptFiles(bool on = true);
    // The archive header says that every block header after it is encrypted.
    Rar4Writer& encryptHeaders(bool on = true);

    QByteArray bytes() const;
    bool write(const QString& path) const;
    // As Rar5Writer::writeVolumes.
    QStringList writeVolumes(const QString& folder, const QString& baseName, qint64 dataPerVolume,
                             VolumeNaming naming = VolumeNaming::parts) const;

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

    QList<QByteArray> build(qint64 dataPerVolume, bool asVolumes, VolumeNaming naming) const;

    QList<Member> m_members;
    bool m_encryptFiles = false;
    bool m_encryptHeaders = false;
};

} // namespace testsupport
