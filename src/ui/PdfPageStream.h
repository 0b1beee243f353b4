#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>

// The pages of a PDF as the preview helper (brimvale-preview) renders them in a process of its
// own, written on its standard output:
//
//     "BVPDFPG1"                     8 bytes
//     page count of the document     32-bit little-endian
//     per rendered page:  width, height (32-bit little-endian), then width × height pixels,
//                         each 4 bytes (0xffRRGGBB, little-endian), row after row
//
// The reader trusts nothing it is sent: a helper that a document took over could send anything.
namespace PdfPageStream {

inline constexpr char magic[] = "BVPDFPG1";
inline constexpr qsizetype magicSize = 8;

QByteArray header(quint32 pageCount);
// One page record; the image is converted to 32-bit RGB first.
QByteArray page(const QImage& image);

struct Limits {
    int maximumWidth = 2048;
    int maximumHeight = 8192;
    int maximumPages = 64;
    // The most pixel bytes all pages hold together.
    qint64 maximumBytes = 96 * 1024 * 1024;
};

// Reads the stream as it arrives, in pieces of any size.
class Reader {
public:
    explicit Reader(Limits limits = {}) : limits_(limits) {}

    // False, from the first violation on, when the bytes do not follow the format or pass a
    // limit; nothing is read after that.
    bool feed(QByteArrayView bytes);
    bool failed() const { return failed_; }
    bool hasHeader() const { return hasHeader_; }
    // Whether the stream stopped between two records (a page cut short is not a whole stream).
    bool atRecordBoundary() const {
        return !failed_ && hasHeader_ && !inPage_ && buffer_.isEmpty();
    }

    // The document's page count as the header gave it.
    quint32 documentPageCount() const { return documentPageCount_; }
    const QList<QImage>& pages() const { return pages_; }

private:
    bool fail();
    bool readPageHeader();
    void storePixels(QByteArrayView bytes);

    Limits limits_;
    QByteArray buffer_;
    bool failed_ = false;
    bool hasHeader_ = false;
    quint32 documentPageCount_ = 0;
    bool inPage_ = false;
    QImage current_;
    qint64 currentOffset_ = 0;
    qint64 totalBytes_ = 0;
    QList<QImage> pages_;
};

} // namespace PdfPageStream
