/*
 * Shared back end of the RAR writers: checksums for headers and members, random filler for
 * encrypted data, and the step that puts finished bytes on disk. Archives arrive fully built in
 * memory, so the write functions only choose names, create folders and report failure.
 */
#include "support/RarWriterBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <array>

namespace testsupport::rarwriter {

quint32 crc32(const QByteArray& data, quint32 previous) {
    // Built once, on the first call: entry i is what byte i leaves after eight shifts through the
    // reflected polynomial.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Undoes the final inversion of an earlier result, so crc32(b, crc32(a)) equals crc32(a + b);
    // the default 0 starts from all ones.
    quint32 c = ~previous;
    for (const char byte : data)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return ~c;
}

QByteArray randomBytes(qsizetype count) {
    QByteArray bytes(count, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

bool writeArchive(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QStringList writeVolumeSet(const QString& folder, const QString& baseName,
                           const QList<QByteArray>& volumes, RarVolumeNaming naming) {
    QDir().mkpath(folder);
    QStringList paths;
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        QString name;
        // With i = 1, parts gives x.part2.rar and the old style x.r00.
        if (naming == RarVolumeNaming::parts)
            name = QStringLiteral("%1.part%2.rar").arg(baseName).arg(i + 1);
        else if (i == 0)
            name = baseName + QStringLiteral(".rar");
        else
            name = QStringLiteral("%1.r%2").arg(baseName).arg(i - 1, 2, 10, QLatin1Char('0'));
        const QString path = folder + QLatin1Char('/') + name;
        QFile f(path);
        // A failure midway leaves the earlier volumes in the folder.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(volumes.at(i)) != volumes.at(i).size())
            return {};
        paths.append(path);
    }
    return paths;
}

} // namespace testsupport::rarwriter
