#pragma once

#include <QString>

#include <sys/types.h>

// A compressed file decoded outside the archive library, for the library to read as a plain
// stream: the decoder checks what the library's own would not (a checksum) or does it faster.
class DecodedStream {
public:
    virtual ~DecodedStream() = default;

    // The next piece of the decoded stream, valid until the next call: its size, 0 at the end
    // of a stream decoded without fault, -1 when decoding failed (see failure()).
    virtual ssize_t read(const void** data) = 0;

    // Reads whatever is left: true when everything decoded without fault. A stream whose reader
    // stopped at the archive's end marker is still checked to its end.
    virtual bool finish() = 0;

    // Why decoding failed; empty while it has not.
    virtual const QString& failure() const = 0;

    // Why a stream that ended without fault ended before its file did (bytes after it that
    // continue no stream); empty when it did not, or while it has not ended. What it gave
    // before is whole.
    virtual QString unreadEnd() const { return {}; }
};
