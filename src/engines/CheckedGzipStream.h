#pragma once

#include "engines/DecodedStream.h"

#include <QString>
#include <QStringList>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <pthread.h>

// A gzip file decoded in process with each member's CRC-32 and length checked against its
// trailer. The archive library decodes gzip without that check, so one changed byte in a stored
// block, or a damaged stream that still inflates, would come out as data; here it is a failure
// that names the archive. Members written one after another (as parallel compressors do) are
// read as one stream. Zero bytes after the last member (a tape's last block) are padding;
// anything else there is a damaged end: the members before it are handed on whole, and the
// stream says that its end could not be read.
//
// A stream of some size is decoded and checked on a thread of its own, a few pieces ahead of the
// reader: what the reader does with the data (writing files) runs side by side with it.
class CheckedGzipStream final : public DecodedStream {
public:
    // A decoder for the file (or the pieces of one file, in order) when it begins as a gzip
    // stream; nothing otherwise.
    static std::unique_ptr<CheckedGzipStream> openFor(const QStringList& files);

    ~CheckedGzipStream() override;
    CheckedGzipStream(const CheckedGzipStream&) = delete;
    CheckedGzipStream& operator=(const CheckedGzipStream&) = delete;

    ssize_t read(const void** data) override;
    bool finish() override;
    const QString& failure() const override { return m_failure; }
    QString unreadEnd() const override { return m_unreadEnd; }

private:
    // Why decoding stopped short.
    enum class Fault { none, damaged, truncated };
    class Inflater; // the files and the decoder's state, used by the decoding thread only
    // Pieces large enough that handing one over costs nothing beside decoding it.
    static constexpr size_t kPieceSize = 256 * 1024;
    static constexpr size_t kPieces = 16;
    static constexpr size_t kBatch = kPieces / 2;
    struct Piece {
        std::unique_ptr<unsigned char[]> bytes;
        size_t size = 0;
    };

    CheckedGzipStream(const QStringList& files, int firstFd);
    void decode();

    const QString m_archiveName;
    std::unique_ptr<Inflater> m_inflater;
    std::array<Piece, kPieces> m_pieces;

    // Shared by the reader and the decoding thread.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_produced = 0; // pieces filled
    size_t m_consumed = 0; // pieces the reader is done with
    bool m_ended = false;  // no piece follows the ones filled
    Fault m_fault = Fault::none;
    bool m_stop = false;
    pthread_t m_thread{};
    bool m_started = false;

    // The reader's own.
    bool m_holding = false; // the piece at m_consumed is the reader's
    bool m_finished = false;
    QString m_failure;
    QString m_unreadEnd;
};
