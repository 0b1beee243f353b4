#pragma once

#include "engines/DecodedStream.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// A gzip file decoded in process with each member's CRC-32 and length checked against its
// trailer. The archive library decodes gzip without that check, so one changed byte in a stored
// block, or a damaged stream that still inflates, would come out as data; here it is a failure
// that names the archive. Members written one after another (as parallel compressors do) are
// read as one stream; whatever follows the last member that is no gzip member is left alone,
// as the library leaves it.
class CheckedGzipStream final : public DecodedStream {
public:
    // A decoder for the file (or the pieces of one file, in order) when it begins as a gzip
    // stream; nothing otherwise.
    static std::unique_ptr<CheckedGzipStream> openFor(const QStringList& pieces);

    ~CheckedGzipStream() override;
    CheckedGzipStream(const CheckedGzipStream&) = delete;
    CheckedGzipStream& operator=(const CheckedGzipStream&) = delete;

    ssize_t read(const void** data) override;
    bool finish() override;
    const QString& failure() const override { return m_failure; }

private:
    struct State;
    CheckedGzipStream(QStringList pieces, int firstFd);
    bool refill();
    ssize_t fail(const QString& key);

    QStringList m_pieces;
    qsizetype m_next = 1; // the piece opened after the current one
    int m_fd = -1;
    std::unique_ptr<State> m_state;
    std::vector<unsigned char> m_input;
    std::vector<unsigned char> m_output;
    bool m_inputEnded = false;
    bool m_finished = false;
    QString m_failure;
};
