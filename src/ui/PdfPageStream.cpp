/*
 * Writes and reads the byte stream that carries rendered pages from one process to another. The
 * writer sends header() once and then page() for each image. Reader takes the bytes in through
 * feed(), where hasHeader_ and inPage_ tell whether the stream header, a page header or pixels
 * come next, and buffer_ keeps an incomplete piece between calls. Finished pages collect in
 * pages_, and fail() ends the reading for good.
 */
#include "ui/PdfPageStream.h"

#include <QtEndian>

#include <cstring>

namespace PdfPageStream {

namespace {

void appendWord(QByteArray& bytes, quint32 value) {
    const quint32 little = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&little), sizeof little);
}

// The caller makes sure that four bytes follow offset. They are copied out because the offset need
// not be aligned for a quint32.
quint32 wordAt(const QByteArray& bytes, qsizetype offset) {
    quint32 value = 0;
    std::memcpy(&value, bytes.constData() + offset, sizeof value);
    return qFromLittleEndian(value);
}

} // namespace

QByteArray header(quint32 pageCount) {
    QByteArray bytes(magic, magicSize);
    appendWord(bytes, pageCount);
    return bytes;
}

QByteArray page(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // A page of 2 × 3 pixels has rows of 8 bytes and a record of 8 + 8 × 3 = 32 bytes.
    const qsizetype rowBytes = qsizetype(rgb.width()) * 4;
    QByteArray bytes(8 + rowBytes * rgb.height(), Qt::Uninitialized);
    qToLittleEndian(quint32(rgb.width()), bytes.data());
    qToLittleEndian(quint32(rgb.height()), bytes.data() + 4);
    // A row at a time: a page can hold millions of pixels.
    for (int y = 0; y < rgb.height(); ++y)
        qToLittleEndian<quint32>(rgb.constScanLine(y), rgb.width(),
                                 bytes.data() + 8 + y * rowBytes);
    return bytes;
}

// Returns false so that callers can end with it. Pages finished earlier stay in pages_, so whoever
// reads them has to ask failed() first.
bool Reader::fail() {
    failed_ = true;
    buffer_.clear();
    current_ = QImage();
    return false;
}

bool Reader::readPageHeader() {
    const quint32 width = wordAt(buffer_, 0);
    const quint32 height = wordAt(buffer_, 4);
    buffer_.clear();
    // The sides are compared unsigned, before the casts to int below, so a huge value cannot pass
    // as a negative one.
    if (width == 0 || height == 0 || width > quint32(limits_.maximumWidth) ||
        height > quint32(limits_.maximumHeight) || pages_.size() >= limits_.maximumPages)
        return fail();
    const qint64 bytes = qint64(width) * height * 4;
    // Checked before the image is allocated. With the default limits a 2048 × 8192 page takes 64
    // of the 96 MiB; a second one finds 32 left and fails.
    if (bytes > limits_.maximumBytes - totalBytes_)
        return fail();
    current_ = QImage(int(width), int(height), QImage::Format_RGB32);
    // Rows must lie end to end for the pixels to be stored in one go.
    if (current_.isNull() || current_.bytesPerLine() != qsizetype(width) * 4)
        return fail();
    totalBytes_ += bytes;
    currentOffset_ = 0;
    inPage_ = true;
    return true;
}

bool Reader::feed(QByteArrayView bytes) {
    if (failed_)
        return false;
    while (!bytes.isEmpty() || (!inPage_ && !buffer_.isEmpty())) {
        if (inPage_) {
            // Pixels go straight from the input into the page, whose rows lie end to end.
            const qint64 pageBytes = qint64(current_.width()) * current_.height() * 4;
            if (!buffer_.isEmpty()) {
                // Part of a pixel left from the previous piece.
                const qsizetype need = 4 - buffer_.size();
                buffer_.append(bytes.first(qMin(need, bytes.size())));
                bytes = bytes.sliced(qMin(need, bytes.size()));
                if (buffer_.size() < 4)
                    return true;
                storePixels(QByteArrayView(buffer_));
                buffer_.clear();
            }
            // For a page of 8 bytes, a piece of 11 stores 8 and leaves 3 for the next page header;
            // a piece of 7 stores 4 and keeps 3 in buffer_.
            const qsizetype whole =
                qsizetype(qMin<qint64>(bytes.size() / 4 * 4, pageBytes - currentOffset_));
            storePixels(bytes.first(whole));
            bytes = bytes.sliced(whole);
            if (currentOffset_ == pageBytes) {
                pages_.append(std::exchange(current_, QImage()));
                inPage_ = false;
            } else if (!bytes.isEmpty()) {
                buffer_.append(bytes);
                return true;
            }
            continue;
        }
        // Takes no more than the current header lacks. If the 12-byte stream header comes as 5 and
        // then 20 bytes, the second call takes 7 and leaves 13 for the page header.
        const qsizetype need = (hasHeader_ ? 8 : magicSize + 4) - buffer_.size();
        buffer_.append(bytes.first(qMin(need, bytes.size())));
        bytes = bytes.sliced(qMin(need, bytes.size()));
        if (buffer_.size() < (hasHeader_ ? 8 : magicSize + 4))
            return true;
        if (!hasHeader_) {
            if (std::memcmp(buffer_.constData(), magic, magicSize) != 0)
                return fail();
            documentPageCount_ = wordAt(buffer_, magicSize);
            buffer_.clear();
            hasHeader_ = true;
        } else if (!readPageHeader()) {
            return false;
        }
    }
    return true;
}

// Expects whole pixels that fit in the rest of the current page; feed() cuts its pieces that way.
void Reader::storePixels(QByteArrayView bytes) {
    const qsizetype count = bytes.size() / 4;
    auto* target = reinterpret_cast<quint32*>(current_.bits()) + currentOffset_ / 4;
    qFromLittleEndian<quint32>(bytes.data(), count, target);
    // Opaque whatever was sent: the format has no transparency.
    for (qsizetype i = 0; i < count; ++i)
        target[i] |= 0xff000000u;
    currentOffset_ += bytes.size();
}

} // namespace PdfPageStream
