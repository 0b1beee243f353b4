#pragma once

#include "engines/CheckedGzipStream.h"
#include "engines/LibarchiveLoader.h"
#include "engines/ParallelStreamDecoder.h"
#include "text/L10n.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace libarchive {

// ---------------------------------------------------------------------------------------------
// Reading

constexpr size_t kOpenBlockSize = 64 * 1024;
// Entry data is copied in pieces of at most this size.
constexpr size_t kCopyChunk = 1024 * 1024;
// Retries of a read the library says may succeed when repeated.
constexpr int kMaxRetries = 8;

struct Source {
    QStringList volumes;
    QByteArray password; // empty: none
};

// One pass of the library over the archive.
class Reader {
public:
    explicit Reader(const Api& api) : m_api(api) {}
    ~Reader() {
        if (m_archive)
            m_api.read_free(m_archive);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // True when the archive was recognised. `raw` reads the whole (decompressed) file as one
    // entry. A pass over the `whole` archive reads a gzip stream from a decoder that checks it,
    // and a stream that can be decoded on several cores from a decoder that does so; a look at
    // its first entries decodes them in the library.
    bool open(const Source& source, bool raw, bool whole = false) {
        m_archive = m_api.read_new();
        if (!m_archive)
            return false;
        m_api.read_support_filter_all(m_archive);
        if (raw)
            m_api.read_support_format_raw(m_archive);
        else
            m_api.read_support_format_all(m_archive);
        if (!source.password.isEmpty() && m_api.read_add_passphrase)
            m_api.read_add_passphrase(m_archive, source.password.constData());
        for (const QString& volume : source.volumes) {
            m_names.push_back(QFile::encodeName(volume));
            // The library's open would wait for a writer on a pipe for good; a device is no
            // archive either. What is not there is left to the library to report.
            struct stat st {};
            if (::stat(m_names.back().constData(), &st) == 0 && !S_ISREG(st.st_mode))
                return false;
        }
        if (whole && !raw && m_api.read_open) {
            // gzip is decoded here, where each member's checksum is checked: the library's own
            // decoder passes a damaged stream on as data.
            m_decoder = CheckedGzipStream::openFor(source.volumes);
            if (!m_decoder && source.volumes.size() == 1)
                m_decoder = ParallelStreamDecoder::startFor(source.volumes.front());
            if (m_decoder)
                return m_api.read_open(m_archive, this, nullptr, &Reader::readDecoded, nullptr) ==
                       kArchiveOK;
        }
        if (m_names.size() == 1)
            return m_api.read_open_filename(m_archive, m_names.front().constData(),
                                            kOpenBlockSize) == kArchiveOK;
        if (m_names.empty() || !m_api.read_open_filenames)
            return false;
        std::vector<const char*> names;
        for (const QByteArray& name : m_names)
            names.push_back(name.constData());
        names.push_back(nullptr);
        return m_api.read_open_filenames(m_archive, names.data(), kOpenBlockSize) == kArchiveOK;
    }

    // kArchiveOK with the next entry, kArchiveEOF at the end, or a failure status. A header
    // the library cannot read (a damaged tar header) is passed over to the next one it can,
    // as long as each try moves on through the stream; each such stretch is recorded in
    // skippedDamage().
    int next(archive_entry** entry) {
        int status = kArchiveRetry;
        int64_t position = streamPosition();
        bool damaged = false;
        for (int stalled = 0; stalled < kMaxRetries;) {
            status = m_api.read_next_header(m_archive, entry);
            if (status != kArchiveRetry)
                break;
            if (!damaged) {
                damaged = true;
                m_skippedDamage.append(libraryErrorText());
            }
            // A try that got further is no repetition of the last one.
            const int64_t now = streamPosition();
            if (now > position)
                position = now;
            else
                ++stalled;
        }
        // The archive's end marker is not the stream's end: a damaged block after it is still
        // a damaged archive.
        if (status == kArchiveEOF && m_decoder && !m_decoder->finish())
            return kArchiveFatal;
        // A stream whose end could not be read ends where the readable part does, told as
        // damage: the library fails there when it is inside a member, or finds no end marker.
        if ((status == kArchiveEOF && m_decoder && !m_decoder->unreadEnd().isEmpty()) ||
            (status != kArchiveOK && status != kArchiveWarn && endUnreadable())) {
            if (!m_skippedDamage.contains(QLatin1String(LibarchiveUnreadableEnd)))
                m_skippedDamage.append(QLatin1String(LibarchiveUnreadableEnd));
            return kArchiveEOF;
        }
        return status == kArchiveWarn ? kArchiveOK : status;
    }

    // Whether the library has read up to the end of a stream whose end could not be read: a
    // failure from here on is that end's.
    bool endUnreadable() const {
        return m_decodedEnd && m_decoder && !m_decoder->unreadEnd().isEmpty();
    }

    // Bytes read, 0 at the end of the entry, negative on failure.
    ssize_t read(void* buffer, size_t size) {
        ssize_t n = kArchiveRetry;
        for (int attempt = 0; attempt < kMaxRetries && n == kArchiveRetry; ++attempt)
            n = m_api.read_data(m_archive, buffer, size);
        return n;
    }

    // The next piece of the entry's data, in the library's own buffer, and where in the file it
    // goes (a sparse file's holes lie between pieces). kArchiveOK, kArchiveEOF after the last
    // piece, or a failure status. A warning is a failure here: the library warns of data that
    // does not match its checksum.
    int readBlock(const void** data, size_t* size, int64_t* offset) {
        int status = kArchiveRetry;
        for (int attempt = 0; attempt < kMaxRetries && status == kArchiveRetry; ++attempt)
            status = m_api.read_data_block(m_archive, data, size, offset);
        return status;
    }

    int formatCode() const { return m_api.format(m_archive); }

    // A compression filter sits between the file and the format.
    bool isCompressed() const {
        const int count = m_api.filter_count(m_archive);
        for (int i = 0; i < count; ++i) {
            if (m_api.filter_code(m_archive, i) != kFilterNone)
                return true;
        }
        return false;
    }

    bool hasEncryptedEntries() const {
        return m_api.read_has_encrypted_entries && m_api.read_has_encrypted_entries(m_archive) > 0;
    }

    QString errorText() const {
        // A stream cut short by its decoder reads to the library as a truncated archive: the
        // decoder's own words name the cause.
        if (m_decoder && !m_decoder->finish())
            return m_decoder->failure();
        if (endUnreadable())
            return m_decoder->unreadEnd();
        return libraryErrorText();
    }

    // What the library itself last said.
    QString libraryErrorText() const {
        const char* text = m_archive ? m_api.error_string(m_archive) : nullptr;
        return text && *text ? QString::fromUtf8(text)
                             : L10n::s(QStringLiteral("xad.error.libraryFailure"));
    }

    archive* handle() const { return m_archive; }

    // The library's words for each damaged stretch of the archive that next() passed over.
    const QStringList& skippedDamage() const { return m_skippedDamage; }

    // What the decoder said when it failed; empty without a decoder or when it decoded all.
    QString decoderFailure() const {
        return m_decoder && !m_decoder->finish() ? m_decoder->failure() : QString();
    }

private:
    // How far into the decoded stream the library has read; -1 when it cannot tell.
    int64_t streamPosition() const {
        return m_api.filter_bytes ? m_api.filter_bytes(m_archive, 0) : -1;
    }

    static ssize_t readDecoded(archive*, void* self, const void** buffer) {
        auto* reader = static_cast<Reader*>(self);
        const ssize_t n = reader->m_decoder->read(buffer);
        reader->m_decodedEnd = reader->m_decodedEnd || n == 0;
        return n;
    }

    const Api& m_api;
    archive* m_archive = nullptr;
    std::vector<QByteArray> m_names;
    // Ends after the archive is freed (in the destructor's body): the library never reads from
    // a decoder that is gone.
    std::unique_ptr<DecodedStream> m_decoder;
    bool m_decodedEnd = false; // the library was given the decoded stream's end
    QStringList m_skippedDamage;
};

struct ScannedEntry {
    QString name;
    qint64 size = 0;
    unsigned type = kTypeRegular;
    unsigned permissions = 0644;
    bool encrypted = false;
    std::optional<QDateTime> modificationDate;
    QString symlink;
    QString hardlink;
};

ScannedEntry describeEntry(const Api& api, archive_entry* entry);

// The one entry of a single compressed file is named after the file: notes.txt.gz -> notes.txt.
QString rawEntryName(const Source& source, const QString& libraryName);

// Only the zip reader of the library can decrypt entries.
bool canDecryptFormat(int formatCode);

// The library's functions when they can serve this source; nothing with the error otherwise.
std::optional<Api> usableApi(const Source& source, LibarchiveError* error);

// A reader at the start of the archive; when no archive format takes the file, a single
// compressed file read as one entry (`raw`). Nothing, with code 4, when it is neither.
std::unique_ptr<Reader> openReader(const Api& api, const Source& source, bool* raw,
                                   LibarchiveError* error);

Source makeSource(const QStringList& volumes, const QString& password);

// Nameless entries and the root are neither listed nor extracted. Files named "._*" and folders
// named "__MACOSX" are ordinary members here: another system's metadata conventions do not
// make a user's files disappear.
bool isSkippedName(const QString& name);

} // namespace libarchive
