// The folded CRC-32 is zlib's, whatever the length, the alignment and the value it continues.

#include "engines/GzipCrc32.h"

#include "ArchiveTestTools.h"

#include <gtest/gtest.h>

#include <zlib.h>

// Runs gzipCrc32 and zlib's crc32 over the same noise buffer and expects equal results, first for
// single runs, then for a chain in which each result is the next start value.
TEST(GzipCrc32, AgreesWithZlibOnEveryLengthAlignmentAndStart) {
    const QByteArray noise = archivetest::noise(70000, 7);
    const auto* bytes = reinterpret_cast<const unsigned char*>(noise.constData());
    for (const quint32 start : {0u, 0xffffffffu, 0x12345678u}) {
        // Offsets 0, 5, 10 and 15; the furthest read ends at 15 + 69000 = 69015, inside the 70000
        // bytes.
        for (size_t offset = 0; offset < 16; offset += 5) {
            for (size_t size : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(63),
                                size_t(64), size_t(65), size_t(79), size_t(80), size_t(127),
                                size_t(128), size_t(200), size_t(1000), size_t(4099),
                                size_t(65536), size_t(69000)}) {
                const quint32 expected = quint32(crc32(start, bytes + offset, uInt(size)));
                EXPECT_EQ(gzipCrc32(start, bytes + offset, size), expected)
                    << "start " << start << " offset " << offset << " size " << size;
            }
        }
    }
    // Pieces continue each other as one run does.
    quint32 pieces = 0;
    // Ten pieces of 7000 = 437 * 16 + 8 bytes, so each one ends partway through a 16-byte block.
    for (size_t at = 0; at < 70000; at += 7000)
        pieces = gzipCrc32(pieces, bytes + at, 7000);
    EXPECT_EQ(pieces, quint32(crc32(0, bytes, 70000)));
}
