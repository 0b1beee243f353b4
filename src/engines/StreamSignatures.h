#pragma once

#include <QByteArrayView>
#include <QString>

// The first bytes by which a compressed stream (gzip, bzip2, xz, zstd, ...) is known: a file
// that starts with one holds a single stream, the content it decodes to.
namespace StreamSignatures {

// Whether `head` (the first bytes of a file) starts a compressed stream, or a skippable frame that
// opens one (pzstd writes one before its frames). The lzma-alone form has no signature, only a
// guess from loose bytes: it is not one of these.
bool isCompressedStream(QByteArrayView head);

// The same for the file at `path`; false when it cannot be read.
bool startsCompressedStream(const QString& path);

} // namespace StreamSignatures
