// Fuzzes the reader of the preview helper's page stream. The helper renders a document the
// user was sent; a document that took the helper over could make it send anything.
#include "FuzzCheck.h"

#include "ui/PdfPageStream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PdfPageStream::Limits limits;
    limits.maximumWidth = 64;
    limits.maximumHeight = 64;
    limits.maximumPages = 8;
    limits.maximumBytes = 32 * 1024;
    // The first byte picks the size of the pieces the stream arrives in.
    const size_t piece = size > 0 ? data[0] % 17 + 1 : 1;
    const QByteArrayView stream(reinterpret_cast<const char*>(data) + (size > 0),
                                size - (size > 0));

    PdfPageStream::Reader whole(limits);
    const bool wholeOk = whole.feed(stream);
    PdfPageStream::Reader pieces(limits);
    bool piecesOk = true;
    for (qsizetype at = 0; at < stream.size(); at += qsizetype(piece))
        piecesOk = pieces.feed(stream.sliced(at, qMin(qsizetype(piece), stream.size() - at)));

    // The pieces never change what is read.
    FUZZ_CHECK_EQ(wholeOk, piecesOk);
    FUZZ_CHECK_EQ(whole.pages().size(), pieces.pages().size());
    FUZZ_CHECK_EQ(whole.atRecordBoundary(), pieces.atRecordBoundary());
    qint64 bytes = 0;
    for (qsizetype i = 0; i < whole.pages().size(); ++i) {
        const QImage& page = whole.pages()[i];
        FUZZ_CHECK(page == pieces.pages()[i]);
        // Every page keeps the limits and is opaque.
        FUZZ_CHECK(page.width() >= 1 && page.width() <= limits.maximumWidth);
        FUZZ_CHECK(page.height() >= 1 && page.height() <= limits.maximumHeight);
        FUZZ_CHECK(page.format() == QImage::Format_RGB32);
        FUZZ_CHECK(qAlpha(page.pixel(0, 0)) == 255);
        bytes += qint64(page.width()) * page.height() * 4;
    }
    FUZZ_CHECK(whole.pages().size() <= limits.maximumPages);
    FUZZ_CHECK(bytes <= limits.maximumBytes);
    if (!wholeOk)
        FUZZ_CHECK(whole.failed() && !whole.atRecordBoundary());
    return 0;
}
