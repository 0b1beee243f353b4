#pragma once

#include "engines/DecodedStream.h"
#include "engines/ToolProcess.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

#include <sys/types.h>

// Decodes a compressed file on every core with the system's own decoder program, for the archive
// library to read as a plain stream: the library decodes xz and bzip2 on one core only, while
// the stream's independent blocks can be decoded side by side.
//
// The program reads the file as its standard input (no path ever reaches its command line) and
// writes the decoded stream into a pipe, so nothing decoded is ever kept whole. A program that
// fails (a damaged block, a cut-off file) is reported, never taken as a short stream; one that
// is no longer read from is killed.
class ParallelStreamDecoder final : public DecodedStream {
public:
    // Which program decodes which stream, and when that gains anything.
    enum class Kind { none, xz, bzip2 };

    // A decoder for the file when decoding it on several cores gains anything: more than one
    // core to use, a stream of several independently decodable blocks, and the program
    // installed. Nothing otherwise; the caller then decodes in process as before.
    static std::unique_ptr<ParallelStreamDecoder> startFor(const QString& path);

    // The kind of parallel decoding the file allows, judged by its content: an xz stream whose
    // index lists more than one block, a bzip2 stream of more than one block's worth of data.
    static Kind parallelKind(const QString& path);

    // How many cores this process may run on.
    static int usableCores();

    ~ParallelStreamDecoder() override;
    ParallelStreamDecoder(const ParallelStreamDecoder&) = delete;
    ParallelStreamDecoder& operator=(const ParallelStreamDecoder&) = delete;

    // The next piece of the decoded stream, valid until the next call: its size, 0 at the end
    // of a stream the program decoded without fault, -1 when it failed (see failure()).
    ssize_t read(const void** data) override;

    // Reads whatever is left and waits for the program: true when it decoded everything
    // without fault. A stream whose reader stopped at the archive's end marker is still checked
    // to its last block.
    bool finish() override;

    // What the program said when it failed; empty while it has not.
    const QString& failure() const override { return m_failure; }

private:
    ParallelStreamDecoder(pid_t pid, int output, int errors, QString path);
    ssize_t end();
    void fail(const QString& text);

    ToolProcess::Running m_tool;
    int m_output = -1;
    int m_errors = -1;
    QString m_path;    // the program, as started
    QString m_program; // its name, as the user may know it
    QByteArray m_messages;
    std::vector<char> m_buffer;
    bool m_finished = false;
    QString m_failure;
};
