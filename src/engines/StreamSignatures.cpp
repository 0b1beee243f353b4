#include "engines/StreamSignatures.h"

#include "platform/RegularFile.h"

#include <QByteArray>

namespace StreamSignatures {

bool isCompressedStream(QByteArrayView head) {
    static constexpr QByteArrayView signatures[] = {
        QByteArrayView("\x1f\x8b", 2), // gzip
        QByteArrayView("\x1f\x9d", 2), // compress
        QByteArrayView("BZh", 3),      // bzip2
        QByteArrayView("\xfd"
                       "7zXZ",
                       5),                     // xz
        QByteArrayView("\x28\xb5\x2f\xfd", 4), // zstd
        QByteArrayView("\x04\x22\x4d\x18", 4), // lz4
        QByteArrayView("\x02\x21\x4c\x18", 4), // lz4, legacy frames
        QByteArrayView("LZIP", 4),             // lzip
        QByteArrayView("\x89LZO", 4),          // lzop
    };
    for (const QByteArrayView signature : signatures) {
        if (head.startsWith(signature))
            return true;
    }
    // A skippable frame: 0x184D2A50 to 0x184D2A5F, little-endian.
    return head.size() >= 4 && (quint8(head.at(0)) & 0xf0) == 0x50 &&
           head.sliced(1, 3) == QByteArrayView("\x2a\x4d\x18", 3);
}

bool startsCompressedStream(const QString& path) {
    // Opened as a regular file only: a pipe would wait for a writer.
    const platform::RegularFile file(path);
    const auto head = file.isOpen() ? file.read(0, 6) : std::nullopt;
    return head && isCompressedStream(QByteArrayView(reinterpret_cast<const char*>(head->data()),
                                                     qsizetype(head->size())));
}

} // namespace StreamSignatures
