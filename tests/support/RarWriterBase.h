#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace testsupport {

// How the volumes of a split RAR archive are named.
enum class RarVolumeNaming {
    parts,    // x.part1.rar, x.part2.rar, ...
    oldStyle, // x.rar, x.r00, x.r01, ...
};

namespace rarwriter {

// One piece of a member's data, as it lands in one volume.
struct Piece {
    QByteArray data;
    bool before = false; // the member's data began in an earlier volume
    bool after = false;  // the member's data goes on in the next volume
};

// The CRC-32 (IEEE) RAR headers and members carry.
quint32 crc32(const QByteArray& data, quint32 previous = 0);
// Stands in for cipher text: no password opens it.
QByteArray randomBytes(qsizetype count);
// Writes `data` to `path`, creating missing folders; false on a write failure.
bool writeArchive(const QString& path, const QByteArray& data);
// Writes `volumes` into `folder` under the names `naming` gives `baseName`; their paths in
// order, empty on a write failure.
QStringList writeVolumeSet(const QString& folder, const QString& baseName,
                           const QList<QByteArray>& volumes, RarVolumeNaming naming);

} // namespace rarwriter

// What the test RAR writers share: the members to store, the encryption switches, and putting
// the result on disk. `Derived` lays out the bytes in its own block format, in
//     QList<QByteArray> buildVolumes(qint64 dataPerVolume, bool asVolumes,
//                                    RarVolumeNaming naming) const;
// which puts at most `dataPerVolume` bytes of member data in each volume it returns (a single
// archive, not marked as a volume, when `asVolumes` is false).
template <typename Derived> class RarWriterBase {
public:
    using VolumeNaming = RarVolumeNaming;

    static quint32 crc32(const QByteArray& data, quint32 previous = 0) {
        return rarwriter::crc32(data, previous);
    }

    // Member paths are "/"-separated, relative, as they are stored. How a time is stored
    // depends on the format; none stores no time (or the format's stand-in for none).
    // `mode`: the Unix permission bits stored with it (0: the writer's usual ones).
    Derived& addFile(const QString& path, const QByteArray& data,
                     std::optional<QDateTime> modifiedAt = std::nullopt, unsigned mode = 0) {
        Member m;
        m.path = path;
        m.mode = mode;
        m.encrypted = m_encryptFiles;
        // What an encrypted member holds is the cipher text, in whole AES blocks.
        m.data = m.encrypted ? rarwriter::randomBytes((data.size() + 15) / 16 * 16) : data;
        m.unpackedSize = data.size();
        m.plainCrc = crc32(data);
        m.modifiedAt = std::move(modifiedAt);
        m_members.append(std::move(m));
        return self();
    }
    Derived& addDirectory(const QString& path, std::optional<QDateTime> modifiedAt = std::nullopt,
                          unsigned mode = 0) {
        Member m;
        m.path = path;
        m.isDirectory = true;
        m.mode = mode;
        m.modifiedAt = std::move(modifiedAt);
        m_members.append(std::move(m));
        return self();
    }
    // A symbolic link to `target`, as it is stored. Only Rar5Writer writes links.
    Derived& addSymlink(const QString& path, const QString& target) {
        Member m;
        m.path = path;
        m.linkTarget = target;
        m.plainCrc = crc32({});
        m_members.append(std::move(m));
        return self();
    }
    // The next members added are marked as encrypted, as an archive made with a password has
    // them, and their data is random bytes no password opens.
    Derived& encryptFiles(bool on = true) {
        m_encryptFiles = on;
        return self();
    }
    // The headers after the archive's own are announced as encrypted (as "encrypt file names"
    // makes them): a reader cannot even list the archive without the key.
    Derived& encryptHeaders(bool on = true) {
        m_encryptHeaders = on;
        return self();
    }

    // One archive holding every member.
    QByteArray bytes() const {
        // One archive, not a volume: a budget nothing exceeds.
        qint64 total = 1;
        for (const Member& m : m_members)
            total += m.data.size();
        return derived().buildVolumes(total, false, VolumeNaming::parts).constFirst();
    }
    // Writes bytes() to `path`, creating missing folders; false on a write failure.
    bool write(const QString& path) const { return rarwriter::writeArchive(path, bytes()); }

    // Splits the members' data over volumes holding at most `dataPerVolume` bytes of member
    // data each (at least 1), and writes them into `folder` named after `baseName`
    // ("x" gives x.part1.rar ... or x.rar, x.r00 ...). Returns the volume paths in order;
    // empty on a write failure. Keep volumes over 512 bytes: libarchive looks for the next
    // volume's signature in 512-byte reads and misses a shorter one (real volumes never are).
    QStringList writeVolumes(const QString& folder, const QString& baseName, qint64 dataPerVolume,
                             VolumeNaming naming = VolumeNaming::parts) const {
        return rarwriter::writeVolumeSet(
            folder, baseName,
            derived().buildVolumes(std::max<qint64>(dataPerVolume, 1), true, naming), naming);
    }

protected:
    struct Member {
        QString path;
        QByteArray data; // as stored
        qint64 unpackedSize = 0;
        quint32 plainCrc = 0;
        bool isDirectory = false;
        bool encrypted = false;
        std::optional<QDateTime> modifiedAt;
        unsigned mode = 0;  // Unix permission bits; 0: the writer's usual ones
        QString linkTarget; // not empty: a symbolic link
    };

    // Lays the members out over volumes holding at most `dataPerVolume` bytes of member data
    // each (at least 1). A volume starts with `open(number)` (counting from 0) and ends with
    // `close(last)`; each piece of a member's data follows `pieceHeader(member, piece)`, and
    // an empty member is one empty piece.
    template <typename Open, typename PieceHeader, typename Close>
    QList<QByteArray> splitIntoVolumes(qint64 dataPerVolume, Open open, PieceHeader pieceHeader,
                                       Close close) const {
        QList<QByteArray> out;
        QByteArray current = open(qsizetype(0));
        qint64 budget = dataPerVolume;
        for (const Member& m : m_members) {
            const qint64 size = m.data.size();
            qint64 offset = 0;
            bool continued = false;
            do {
                if (size > offset && budget == 0) {
                    current.append(close(false));
                    out.append(current);
                    current = open(out.size());
                    budget = dataPerVolume;
                }
                rarwriter::Piece piece;
                piece.data = m.data.mid(offset, std::min(size - offset, budget));
                piece.before = continued;
                piece.after = offset + piece.data.size() < size;
                current.append(pieceHeader(m, piece));
                current.append(piece.data);
                offset += piece.data.size();
                budget -= piece.data.size();
                continued = true;
            } while (offset < size);
        }
        current.append(close(true));
        out.append(current);
        return out;
    }

    QList<Member> m_members;
    bool m_encryptFiles = false;
    bool m_encryptHeaders = false;

private:
    Derived& self() { return static_cast<Derived&>(*this); }
    const Derived& derived() const { return static_cast<const Derived&>(*this); }
};

} // namespace testsupport
