#pragma once

#include <QtGlobal>

#include <cstddef>

// The CRC-32 of gzip (and zip, and PNG) over `size` bytes, continuing `crc` (0 to start), as
// zlib's crc32() gives it. Where the processor multiplies without carries, 16 bytes at a time
// are folded in with that, several times faster than a table can go; the rest by zlib.
quint32 gzipCrc32(quint32 crc, const unsigned char* data, size_t size);
