/*
 * Checks the byte stream that carries rendered pages: a header with the document's page count,
 * then for each page its width, its height and its pixels. The tests build streams with header()
 * and page(), or word by word for broken ones, and feed them to a Reader. They then look at its
 * pages, its failed state and whether it stopped between two records.
 */
#include "ui/PdfPageStream.h"

#include <gtest/gtest.h>

#include <QtEndian>

using namespace PdfPageStream;

namespace {

// The one odd pixel in the corner makes a shifted or mirrored image compare unequal, which a plain
// fill would hide.
QImage pageImage(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    image.setPixel(0, 0, qRgb(1, 2, 3));
    return image;
}

QByteArray word(quint32 value) {
    const quint32 little = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char*>(&little), 4);
}

} // namespace

// What the helper writes comes back as the same pages, in pieces of any size.
TEST(PdfPageStream, PagesComeBackWhateverTheReadSizes) {
    const QImage first = pageImage(3, 2, qRgb(200, 10, 10));
    const QImage second = pageImage(1, 5, qRgb(0, 0, 255));
    const QByteArray stream = header(7) + page(first) + page(second);
    // Pieces of 1, 3 and 5 bytes split the four-byte words across calls; the last size feeds
    // everything at once.
    for (qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(5), stream.size()}) {
        Reader reader;
        for (qsizetype at = 0; at < stream.size(); at += piece)
            ASSERT_TRUE(
                reader.feed(QByteArrayView(stream).sliced(at, qMin(piece, stream.size() - at))));
        EXPECT_TRUE(reader.atRecordBoundary()) << piece;
        EXPECT_EQ(reader.documentPageCount(), 7u);
        ASSERT_EQ(reader.pages().size(), 2) << piece;
        EXPECT_EQ(reader.pages()[0], first);
        EXPECT_EQ(reader.pages()[1], second);
    }
    // A stream that stops inside a page is not whole.
    Reader cut;
    // Two bytes short leaves the last pixel of the second page incomplete. That is no error for
    // feed(), only an unfinished record.
    ASSERT_TRUE(cut.feed(stream.left(stream.size() - 2)));
    EXPECT_FALSE(cut.atRecordBoundary());
    EXPECT_EQ(cut.pages().size(), 1);
}

// Anything a renderer would not send ends the reading for good.
TEST(PdfPageStream, ViolationsAndLimitsFail) {
    Limits limits;
    limits.maximumWidth = 10;
    limits.maximumHeight = 20;
    limits.maximumPages = 2;
    // Room for the pixels of one 10 by 20 page, 800 bytes, and 4 more. The 1 by 2 page that
    // follows in the budget case needs 8.
    limits.maximumBytes = 10 * 20 * 4 + 4;
    const QByteArray good = header(1);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"wrong magic", QByteArray("BVPDFPG2") + word(1)},
        {"zero width", good + word(0) + word(1)},
        {"zero height", good + word(1) + word(0)},
        {"too wide", good + word(11) + word(1)},
        {"too tall", good + word(1) + word(21)},
        {"huge", good + word(0xffffffffu) + word(0xffffffffu)},
        {"over the byte budget", good + page(pageImage(10, 20, 0)) + word(1) + word(2)},
        {"too many pages",
         good + page(pageImage(1, 1, 0)) + page(pageImage(1, 1, 0)) + word(1) + word(1)},
    };
    for (const Case& c : cases) {
        Reader reader(limits);
        EXPECT_FALSE(reader.feed(c.bytes)) << c.name;
        EXPECT_TRUE(reader.failed()) << c.name;
        EXPECT_FALSE(reader.atRecordBoundary()) << c.name;
        // Even a well-formed page is refused once the reader has failed.
        EXPECT_FALSE(reader.feed(page(pageImage(1, 1, 0)))) << c.name;
    }
}
