#include "engines/LibarchiveReader.h"

#include "engines/EntryNames.h"
#include "engines/LibarchiveInProcess.h"
#include "engines/StreamSignatures.h"
#include "platform/RegularFile.h"

#include <QFileInfo>

#include <cstring>

#include <functional>
#include <zlib.h>

namespace libarchive {

namespace {

// A name as the archive holds it (EntryNames.h): the library's own bytes, which under the UTF-8
// locale are UTF-8 for every name it knows the character set of, and the stored bytes for the
// rest (a Latin-1 tar name, a zip name in an old code page). Its UTF-8 form would lose those.
QString utf8String(const char* (*utf8)(archive_entry*), const char* (*plain)(archive_entry*),
                   archive_entry* entry) {
    const char* text = plain(entry);
    if (!text && utf8)
        text = utf8(entry);
    return text ? EntryNames::fromBytes(QByteArrayView(text, qsizetype(std::strlen(text))))
                : QString();
}

} // namespace

ScannedEntry describeEntry(const Api& api, archive_entry* entry) {
    ScannedEntry e;
    e.name = utf8String(api.entry_pathname_utf8, api.entry_pathname, entry);
    e.size = api.entry_size_is_set(entry) ? qint64(api.entry_size(entry)) : 0;
    e.type = unsigned(api.entry_filetype(entry)) & kTypeMask;
    e.permissions = unsigned(api.entry_perm(entry)) & 07777;
    e.encrypted = (api.entry_is_data_encrypted && api.entry_is_data_encrypted(entry) > 0) ||
                  (api.entry_is_metadata_encrypted && api.entry_is_metadata_encrypted(entry) > 0);
    if (api.entry_mtime_is_set(entry)) {
        const qint64 ms =
            qint64(api.entry_mtime(entry)) * 1000 + qint64(api.entry_mtime_nsec(entry)) / 1000000;
        e.modificationDate = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    }
    if (e.type == kTypeSymlink)
        e.symlink = utf8String(api.entry_symlink_utf8, api.entry_symlink, entry);
    e.hardlink = utf8String(api.entry_hardlink_utf8, api.entry_hardlink, entry);
    return e;
}

// The one entry of a single compressed file is named after the file: notes.txt.gz -> notes.txt.
QString rawEntryName(const Source& source, const QString& libraryName) {
    const QString file = QFileInfo(source.volumes.value(0)).fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        return file.left(dot);
    return libraryName.isEmpty() ? file : libraryName;
}

// Only the zip reader of the library can decrypt entries.
bool canDecryptFormat(int formatCode) {
    return (formatCode & kFormatBaseMask) == kFormatZip;
}

// The library's functions when they can serve this source; nothing with the error otherwise.
std::optional<Api> usableApi(const Source& source, LibarchiveError* error) {
    auto api = loadedApi(error);
    if (!api)
        return std::nullopt;
    if (!api->complete || (source.volumes.size() > 1 && !api->read_open_filenames)) {
        setError(error, LibarchiveErrorLibraryIncomplete,
                 L10n::s(QStringLiteral("xad.error.libraryIncomplete")));
        return std::nullopt;
    }
    return api;
}

// A reader at the start of the archive; when no archive format takes the file, a single
// compressed file read as one entry (`raw`). Nothing, with code 4, when it is neither.
std::unique_ptr<Reader> openReader(const Api& api, const Source& source, bool* raw,
                                   LibarchiveError* error) {
    auto reader = std::make_unique<Reader>(api);
    *raw = false;
    if (reader->open(source, false, true))
        return reader;
    // A decoder that failed before the first entry could be read: the stream is damaged, and
    // reading it whole as one entry would only say so in other words.
    if (const QString failure = reader->decoderFailure(); !failure.isEmpty()) {
        setError(error, LibarchiveErrorOpenException, failure);
        return nullptr;
    }
    reader = std::make_unique<Reader>(api);
    if (reader->open(source, true) && reader->isCompressed()) {
        *raw = true;
        return reader;
    }
    setError(error, LibarchiveErrorCannotOpen, L10n::s(QStringLiteral("xad.error.cannotOpen")));
    return nullptr;
}

namespace {

// The archive's headers, scanned once: what listing, the format name and the encryption status
// read.
class ScannedArchive {
public:
    ScannedArchive(Api api, Source source) : m_api(std::move(api)), m_source(std::move(source)) {}

    const QList<ScannedEntry>& entries() const { return m_entries; }
    // With a sink, each entry goes to it as its header is read instead of into entries().
    void setSink(std::function<void(ScannedEntry&&)> sink) { m_sink = std::move(sink); }
    const QString& formatName() const { return m_formatName; }
    bool hasEncryptedEntries() const { return m_encrypted; }
    bool canDecrypt() const { return canDecryptFormat(m_formatCode); }

    bool scan(bool measureRawSizes, LibarchiveError* error) {
        auto reader = openReader(m_api, m_source, &m_raw, error);
        if (!reader)
            return false;
        std::vector<char> buffer;
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = reader->next(&entry);
            if (status == kArchiveEOF)
                break;
            if (status != kArchiveOK) {
                m_encrypted = m_encrypted || reader->hasEncryptedEntries();
                noteFormat(*reader);
                if (m_encrypted)
                    setPasswordError(error, canDecrypt());
                else
                    setError(error, LibarchiveErrorOpenException, reader->errorText());
                return false;
            }
            if (m_count == 0)
                noteFormat(*reader);
            ScannedEntry scanned = describeEntry(m_api, entry);
            if (m_raw) {
                scanned.name = rawEntryName(m_source, scanned.name);
                if (measureRawSizes && !m_api.entry_size_is_set(entry)) {
                    buffer.resize(kCopyChunk);
                    qint64 total = 0;
                    for (;;) {
                        const ssize_t n = reader->read(buffer.data(), buffer.size());
                        if (n == 0)
                            break;
                        if (n < 0) {
                            setError(error, LibarchiveErrorOpenException, reader->errorText());
                            return false;
                        }
                        total += n;
                    }
                    scanned.size = total;
                }
            }
            m_encrypted = m_encrypted || scanned.encrypted;
            ++m_count;
            if (m_sink)
                m_sink(std::move(scanned));
            else
                m_entries.append(std::move(scanned));
        }
        if (m_count == 0)
            noteFormat(*reader);
        m_encrypted = m_encrypted || reader->hasEncryptedEntries();
        return true;
    }

private:
    void noteFormat(const Reader& reader) {
        if (!m_formatName.isEmpty())
            return;
        m_formatCode = m_api.format(reader.handle());
        const char* name = nullptr;
        if ((m_formatCode & kFormatBaseMask) == kFormatRaw &&
            m_api.filter_count(reader.handle()) > 0)
            name = m_api.filter_name(reader.handle(), 0);
        if (!name)
            name = m_api.format_name(reader.handle());
        m_formatName = name ? QString::fromUtf8(name) : QString();
    }

    Api m_api;
    Source m_source;
    bool m_raw = false;
    int m_formatCode = 0;
    QString m_formatName;
    bool m_encrypted = false;
    QList<ScannedEntry> m_entries;
    qsizetype m_count = 0;
    std::function<void(ScannedEntry&&)> m_sink;
};

std::unique_ptr<ScannedArchive> openScannedArchive(const Source& source, bool measureRawSizes,
                                                   LibarchiveError* error,
                                                   std::function<void(ScannedEntry&&)> sink = {}) {
    const auto api = usableApi(source, error);
    if (!api)
        return nullptr;
    auto archive = std::make_unique<ScannedArchive>(*api, source);
    archive->setSink(std::move(sink));
    if (!archive->scan(measureRawSizes, error))
        return nullptr;
    return archive;
}

} // namespace

Source makeSource(const QStringList& volumes, const QString& password) {
    return Source{volumes, password.toUtf8()};
}

// Nameless entries and the root are neither listed nor extracted. Files named "._*" and folders
// named "__MACOSX" are ordinary members here: another system's metadata conventions do not
// make a user's files disappear.
bool isSkippedName(const QString& name) {
    if (name.isEmpty())
        return true;
    const QString normalized = LibarchiveNormalizeEntryName(name);
    // The archive's own root, which disc images list as ".".
    return normalized.isEmpty() || normalized == QLatin1String(".") ||
           normalized == QLatin1String("./");
}

namespace {

// Whether the first bytes are an lzma-alone header: the properties byte (at most 224: three
// small numbers packed), a dictionary size, the uncompressed size (all ones when unknown, as
// xz writes it; a real size from other tools), and the range coder's first byte, always 0.
bool isLzmaAlone(const QByteArray& head) {
    if (head.size() < 14 || quint8(head.at(0)) > 224 || head.at(13) != '\0')
        return false;
    quint32 dictionary = 0;
    for (int i = 4; i >= 1; --i)
        dictionary = (dictionary << 8) | quint8(head.at(i));
    quint64 size = 0;
    for (int i = 12; i >= 5; --i)
        size = (size << 8) | quint8(head.at(i));
    return dictionary >= 4096 && (size == ~quint64(0) || size < (quint64(1) << 48));
}

// Whether the first block is a tar header: its magic, or for an old one without, its checksum
// (the bytes' sum with the checksum field counted as blanks).
bool isTarHeader(const QByteArray& head) {
    constexpr qsizetype block = 512;
    if (head.size() < block)
        return false;
    if (head.mid(257, 5) == "ustar")
        return true;
    unsigned sum = 0;
    for (qsizetype i = 0; i < block; ++i)
        sum += (i >= 148 && i < 156) ? unsigned(' ') : unsigned(quint8(head.at(i)));
    bool ok = false;
    const unsigned stored = head.mid(148, 8).trimmed().replace('\0', "").toUInt(&ok, 8);
    return ok && stored == sum && head.at(0) != '\0';
}

// Whether the first bytes of a file are a tar header or the start of a compressed stream that
// may hold one. Only these are handed to the library to find out.
inProcess::TarStart tarStartOf(const QByteArray& head) {
    if (StreamSignatures::isCompressedStream(head))
        return inProcess::TarStart::compressed;
    if (isTarHeader(head))
        return inProcess::TarStart::plain;
    // An lzma-alone header is a guess from a few loose bytes, which a tar header can match as
    // well (a short first name: a small byte, four of the name, then zeros): only a block that
    // is no tar header is taken for one.
    if (isLzmaAlone(head))
        return inProcess::TarStart::compressed;
    return inProcess::TarStart::none;
}

// The first bytes of a file, for the library to read a header from.
struct BoundedFileInput {
    static constexpr qint64 limit = 8 * 1024 * 1024;
    static constexpr qint64 piece = 64 * 1024;

    const platform::RegularFile* file;
    qint64 offset = 0;
    std::optional<std::vector<unsigned char>> last;

    static ssize_t read(archive*, void* self, const void** buffer) {
        auto* input = static_cast<BoundedFileInput*>(self);
        if (input->offset >= limit)
            return 0;
        input->last = input->file->read(quint64(input->offset), size_t(piece));
        if (!input->last)
            return -1;
        input->offset += qint64(input->last->size());
        *buffer = input->last->data();
        return ssize_t(input->last->size());
    }
};

// Whether the gzip trailer that ends at `end` in the file holds `crc` and `length`.
bool trailerMatches(const platform::RegularFile& file, quint64 end, quint32 crc, quint32 length) {
    const auto trailer = end >= 8 ? file.read(end - 8, 8) : std::nullopt;
    if (!trailer || trailer->size() != 8)
        return false;
    const auto word = [&](size_t at) {
        quint32 value = 0;
        for (size_t i = 0; i < 4; ++i)
            value |= quint32((*trailer)[at + i]) << (8 * i);
        return value;
    };
    return word(0) == crc && word(4) == length;
}

} // namespace

} // namespace libarchive

using namespace libarchive;

QString LibarchiveNormalizeEntryName(const QString& name) {
    qsizetype start = 0;
    while (name.mid(start, 2) == QLatin1String("./"))
        start += 2;
    while (start < name.size() && name.at(start) == QLatin1Char('/'))
        ++start;
    return name.mid(start);
}

std::optional<QList<LibarchiveEntry>>
libarchive::inProcess::listArchive(const QStringList& volumes, const QString& password,
                                   LibarchiveError* error,
                                   const std::function<void(LibarchiveEntry&&)>& sink) {
    Utf8LocaleScope utf8;
    QList<LibarchiveEntry> list;
    const auto take = [&](const ScannedEntry& e) {
        if (isSkippedName(e.name))
            return;
        LibarchiveEntry entry;
        entry.name = e.name;
        entry.size = e.size;
        entry.directory = e.type == kTypeDirectory;
        entry.encrypted = e.encrypted;
        entry.modificationDate = e.modificationDate;
        if (sink)
            sink(std::move(entry));
        else
            list.append(std::move(entry));
    };
    std::function<void(ScannedEntry &&)> streamed;
    if (sink)
        streamed = [&](ScannedEntry&& e) { take(e); };
    const auto archive =
        openScannedArchive(makeSource(volumes, password), true, error, std::move(streamed));
    if (!archive)
        return std::nullopt;
    for (const ScannedEntry& e : archive->entries())
        take(e);
    return list;
}

std::optional<QString> libarchive::inProcess::archiveFormatName(const QString& path) {
    Utf8LocaleScope utf8;
    const auto archive = openScannedArchive(makeSource({path}, {}), false, nullptr);
    if (!archive)
        return std::nullopt;
    return archive->formatName();
}

int libarchive::inProcess::archiveEncryptionStatus(const QString& path) {
    Utf8LocaleScope utf8;
    LibarchiveError error;
    const auto archive = openScannedArchive(makeSource({path}, {}), false, &error);
    if (!archive)
        return error.domain == QLatin1String(LibarchiveErrorDomain) &&
                       error.code == LibarchiveErrorPassword
                   ? 2
                   : 0;
    if (archive->entries().isEmpty())
        return 0;
    return archive->hasEncryptedEntries() ? 2 : 1;
}

inProcess::TarStart inProcess::tarStart(const QByteArray& head) {
    return tarStartOf(head);
}

inProcess::TarStart inProcess::tarStart(const QString& path) {
    // Opened as a regular file only: a pipe named like an archive is no tar.
    const platform::RegularFile file(path);
    const auto head = file.isOpen() ? file.read(0, 512) : std::nullopt;
    if (!head)
        return TarStart::none;
    return tarStartOf(
        QByteArray(reinterpret_cast<const char*>(head->data()), qsizetype(head->size())));
}

std::optional<inProcess::GzipStart> inProcess::gzipStart(const QString& path, qsizetype limit) {
    const platform::RegularFile file(path);
    if (!file.isOpen())
        return std::nullopt;
    z_stream z{};
    // 16: a gzip header and trailer around the deflate data.
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return std::nullopt;
    // A header that fails its own checksum is damage for the full read to report, not a reason
    // to give the file to a reader that would not look; zlib checks it only together with the
    // data, so the data's check is made below.
    inflateValidate(&z, 0);
    GzipStart start;
    start.bytes = QByteArray(limit, '\0');
    z.next_out = reinterpret_cast<Bytef*>(start.bytes.data());
    z.avail_out = uInt(limit);
    // Members follow one another (an empty one first is still the start of the stream); what
    // is not a member after a complete one ends the look, with what came before.
    bool ended = false;
    bool readFailed = false;
    quint32 crc = 0;    // of the member's data so far
    quint32 length = 0; // its length so far, modulo 2^32
    for (quint64 offset = 0;
         !ended && z.avail_out > 0 && offset < quint64(BoundedFileInput::limit);) {
        const auto piece = file.read(offset, size_t(BoundedFileInput::piece));
        if (!piece || piece->empty()) {
            readFailed = !piece;
            break;
        }
        offset += piece->size();
        z.next_in = const_cast<Bytef*>(piece->data());
        z.avail_in = uInt(piece->size());
        while (z.avail_in > 0 && z.avail_out > 0) {
            const Bytef* const from = z.next_out;
            int status = inflate(&z, Z_NO_FLUSH);
            const auto produced = size_t(z.next_out - from);
            crc = quint32(crc32(crc, from, uInt(produced)));
            length += quint32(produced);
            if (status == Z_STREAM_END && !trailerMatches(file, offset - z.avail_in, crc, length))
                status = Z_DATA_ERROR;
            if (status == Z_STREAM_END) {
                crc = 0;
                length = 0;
                inflateReset(&z);
            } else if (status != Z_OK) {
                // A member that gave data and then failed its check: what it gave is damaged.
                // One that gave none is what follows the stream (padding, other bytes), or a
                // start with nothing to judge by.
                start.damaged = length > 0;
                ended = true;
                break;
            }
        }
    }
    start.bytes.truncate(limit - qsizetype(z.avail_out));
    inflateEnd(&z);
    if (readFailed || start.bytes.isEmpty())
        return std::nullopt;
    return start;
}

namespace {

// Bytes already in memory, for the library to read a header from.
struct MemoryInput {
    const QByteArray* bytes;
    bool given = false;

    static ssize_t read(archive*, void* self, const void** buffer) {
        auto* input = static_cast<MemoryInput*>(self);
        if (input->given)
            return 0;
        input->given = true;
        *buffer = input->bytes->constData();
        return ssize_t(input->bytes->size());
    }
};

// Whether the library's tar reader, the only format reader enabled, reads a first header from
// what `read` gives; `decode`: through the library's decompression filters.
bool tarReaderTakes(void* input, ssize_t (*read)(archive*, void*, const void**), bool decode) {
    Utf8LocaleScope utf8;
    const auto api = loadedApi(nullptr);
    if (!api || !api->complete || !api->read_open || !api->read_support_format_tar)
        return false;
    archive* a = api->read_new();
    if (!a)
        return false;
    if (decode)
        api->read_support_filter_all(a);
    api->read_support_format_tar(a);
    archive_entry* entry = nullptr;
    bool tar = api->read_open(a, input, nullptr, read, nullptr) == kArchiveOK;
    if (tar) {
        // A tar that holds no member is a tar too (one with only a volume label, which the
        // library passes over): a header came before the end marker. Zeros alone, as a disc
        // image starts, are no tar.
        constexpr int64_t endMarker = 1024;
        const int status = api->read_next_header(a, &entry);
        const bool headerBeforeEnd =
            status == kArchiveEOF && api->filter_bytes && api->filter_bytes(a, 0) > endMarker;
        tar = (status == kArchiveOK || status == kArchiveWarn || headerBeforeEnd) &&
              (api->format(a) & kFormatBaseMask) == kFormatTar;
    }
    api->read_free(a);
    return tar;
}

} // namespace

bool inProcess::isTarStart(const QByteArray& bytes) {
    MemoryInput input{&bytes};
    return tarReaderTakes(&input, &MemoryInput::read, false);
}

bool inProcess::isTarArchive(const QString& path, bool decode) {
    const platform::RegularFile file(path);
    if (!file.isOpen())
        return false;
    // Only the tar reader looks, and only at the first header: no other format's reader (a
    // disc image's, which may follow its own records round for ever) ever runs for this check.
    // The library is handed at most the first few megabytes of the file, enough for the first
    // block of every compressed stream it decodes.
    BoundedFileInput input{&file, 0, std::nullopt};
    return tarReaderTakes(&input, &BoundedFileInput::read, decode);
}
