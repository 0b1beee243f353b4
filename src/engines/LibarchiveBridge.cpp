#include "engines/LibarchiveBridge.h"

#include "engines/EntryNames.h"
#include "engines/ExtractionNaming.h"
#include "engines/ParallelStreamDecoder.h"
#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"
#include "text/L10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------------------------
// The part of libarchive's C API the bridge uses, declared from its documentation: the library
// is opened at run time, so its headers are not part of the build.

struct archive;
struct archive_entry;

constexpr int kArchiveOK = 0;
constexpr int kArchiveEOF = 1;
constexpr int kArchiveRetry = -10;
constexpr int kArchiveWarn = -20;
constexpr int kArchiveFatal = -30;

constexpr int kFormatBaseMask = 0xff0000;
constexpr int kFormatTar = 0x30000;
constexpr int kFormatZip = 0x50000;
constexpr int kFormatRaw = 0x90000;
constexpr int kFilterNone = 0;

constexpr unsigned kTypeMask = 0170000;
constexpr unsigned kTypeRegular = 0100000;
constexpr unsigned kTypeSymlink = 0120000;
constexpr unsigned kTypeDirectory = 0040000;

constexpr size_t kOpenBlockSize = 64 * 1024;
// Entry data is copied in pieces of at most this size.
constexpr size_t kCopyChunk = 1024 * 1024;
// Retries of a read the library says may succeed when repeated.
constexpr int kMaxRetries = 8;
// Numbered names tried before giving up on a name.
constexpr int kMaxNumberedNames = 100000;
// Links followed while judging where one link leads, as the system's own limit.
constexpr int kMaxLinkHops = 40;

struct Api {
    archive* (*read_new)() = nullptr;
    int (*read_free)(archive*) = nullptr;
    int (*read_support_filter_all)(archive*) = nullptr;
    int (*read_support_format_all)(archive*) = nullptr;
    int (*read_support_format_raw)(archive*) = nullptr;
    int (*read_open_filename)(archive*, const char*, size_t) = nullptr;
    int (*read_next_header)(archive*, archive_entry**) = nullptr;
    ssize_t (*read_data)(archive*, void*, size_t) = nullptr;
    int (*read_data_block)(archive*, const void**, size_t*, int64_t*) = nullptr;
    const char* (*error_string)(archive*) = nullptr;
    int (*format)(archive*) = nullptr;
    const char* (*format_name)(archive*) = nullptr;
    int (*filter_count)(archive*) = nullptr;
    int (*filter_code)(archive*, int) = nullptr;
    const char* (*filter_name)(archive*, int) = nullptr;
    const char* (*entry_pathname)(archive_entry*) = nullptr;
    int64_t (*entry_size)(archive_entry*) = nullptr;
    int (*entry_size_is_set)(archive_entry*) = nullptr;
    mode_t (*entry_filetype)(archive_entry*) = nullptr;
    mode_t (*entry_perm)(archive_entry*) = nullptr;
    time_t (*entry_mtime)(archive_entry*) = nullptr;
    long (*entry_mtime_nsec)(archive_entry*) = nullptr;
    int (*entry_mtime_is_set)(archive_entry*) = nullptr;
    const char* (*entry_symlink)(archive_entry*) = nullptr;
    const char* (*entry_hardlink)(archive_entry*) = nullptr;

    // Newer parts of the API, used when the library has them.
    int (*read_open_filenames)(archive*, const char**, size_t) = nullptr;
    int (*read_open)(archive*, void*, int (*)(archive*, void*),
                     ssize_t (*)(archive*, void*, const void**),
                     int (*)(archive*, void*)) = nullptr;
    int (*read_add_passphrase)(archive*, const char*) = nullptr;
    int (*read_has_encrypted_entries)(archive*) = nullptr;
    const char* (*entry_pathname_utf8)(archive_entry*) = nullptr;
    const char* (*entry_symlink_utf8)(archive_entry*) = nullptr;
    const char* (*entry_hardlink_utf8)(archive_entry*) = nullptr;
    int (*entry_is_data_encrypted)(archive_entry*) = nullptr;
    int (*entry_is_metadata_encrypted)(archive_entry*) = nullptr;

    bool complete = false; // every required function was found
};

template <typename F> bool resolve(void* handle, const char* name, F& slot) {
    slot = reinterpret_cast<F>(::dlsym(handle, name));
    return slot != nullptr;
}

Api resolveApi(void* handle) {
    Api api;
    bool ok = true;
    ok &= resolve(handle, "archive_read_new", api.read_new);
    ok &= resolve(handle, "archive_read_free", api.read_free);
    ok &= resolve(handle, "archive_read_support_filter_all", api.read_support_filter_all);
    ok &= resolve(handle, "archive_read_support_format_all", api.read_support_format_all);
    ok &= resolve(handle, "archive_read_support_format_raw", api.read_support_format_raw);
    ok &= resolve(handle, "archive_read_open_filename", api.read_open_filename);
    ok &= resolve(handle, "archive_read_next_header", api.read_next_header);
    ok &= resolve(handle, "archive_read_data", api.read_data);
    ok &= resolve(handle, "archive_read_data_block", api.read_data_block);
    ok &= resolve(handle, "archive_error_string", api.error_string);
    ok &= resolve(handle, "archive_format", api.format);
    ok &= resolve(handle, "archive_format_name", api.format_name);
    ok &= resolve(handle, "archive_filter_count", api.filter_count);
    ok &= resolve(handle, "archive_filter_code", api.filter_code);
    ok &= resolve(handle, "archive_filter_name", api.filter_name);
    ok &= resolve(handle, "archive_entry_pathname", api.entry_pathname);
    ok &= resolve(handle, "archive_entry_size", api.entry_size);
    ok &= resolve(handle, "archive_entry_size_is_set", api.entry_size_is_set);
    ok &= resolve(handle, "archive_entry_filetype", api.entry_filetype);
    ok &= resolve(handle, "archive_entry_perm", api.entry_perm);
    ok &= resolve(handle, "archive_entry_mtime", api.entry_mtime);
    ok &= resolve(handle, "archive_entry_mtime_nsec", api.entry_mtime_nsec);
    ok &= resolve(handle, "archive_entry_mtime_is_set", api.entry_mtime_is_set);
    ok &= resolve(handle, "archive_entry_symlink", api.entry_symlink);
    ok &= resolve(handle, "archive_entry_hardlink", api.entry_hardlink);
    api.complete = ok;
    resolve(handle, "archive_read_open_filenames", api.read_open_filenames);
    resolve(handle, "archive_read_open", api.read_open);
    resolve(handle, "archive_read_add_passphrase", api.read_add_passphrase);
    resolve(handle, "archive_read_has_encrypted_entries", api.read_has_encrypted_entries);
    resolve(handle, "archive_entry_pathname_utf8", api.entry_pathname_utf8);
    resolve(handle, "archive_entry_symlink_utf8", api.entry_symlink_utf8);
    resolve(handle, "archive_entry_hardlink_utf8", api.entry_hardlink_utf8);
    resolve(handle, "archive_entry_is_data_encrypted", api.entry_is_data_encrypted);
    resolve(handle, "archive_entry_is_metadata_encrypted", api.entry_is_metadata_encrypted);
    return api;
}

// ---------------------------------------------------------------------------------------------
// Errors

void setError(LibarchiveError* error, int code, const QString& message,
              const char* domain = LibarchiveErrorDomain) {
    if (error)
        *error = LibarchiveError{QString::fromLatin1(domain), code, message};
}

void setPosixError(LibarchiveError* error, int errnoValue, const QString& relativePath) {
    setError(error, errnoValue,
             L10n::format(QStringLiteral("xad.error.createFolder"), relativePath),
             LibarchivePosixErrorDomain);
}

// A password is missing or wrong; or the entry is encrypted in a way the library cannot read,
// which no password would change, and the text says so.
void setPasswordError(LibarchiveError* error, bool libraryCanDecrypt) {
    setError(error, LibarchiveErrorPassword,
             L10n::s(libraryCanDecrypt
                         ? QStringLiteral(L10N_KEY("xad.error.password"))
                         : QStringLiteral(L10N_KEY("xad.error.encryptionUnsupported"))));
}

// ---------------------------------------------------------------------------------------------
// Loading

struct LoaderState {
    std::mutex mutex;
    QString libraryName = QStringLiteral("libarchive.so.13");
    bool attempted = false;
    bool loaded = false;
    LibarchiveError loadError;
    Api api;
};

LoaderState& loader() {
    static LoaderState state;
    return state;
}

// The library's functions, or nothing with the load error.
std::optional<Api> loadedApi(LibarchiveError* error) {
    LoaderState& s = loader();
    std::lock_guard lock(s.mutex);
    if (!s.attempted) {
        s.attempted = true;
        // Handles stay open for the process: function pointers handed out may still be in use.
        void* handle =
            ::dlopen(QFile::encodeName(s.libraryName).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            s.loaded = true;
            s.api = resolveApi(handle);
        } else {
            s.loadError = LibarchiveError{
                QString::fromLatin1(LibarchiveErrorDomain), LibarchiveErrorLibraryMissing,
                L10n::format(QStringLiteral("xad.error.frameworkMissing"), s.libraryName)};
        }
    }
    if (!s.loaded) {
        if (error)
            *error = s.loadError;
        return std::nullopt;
    }
    return s.api;
}

// ---------------------------------------------------------------------------------------------
// Names are converted to UTF-8 by the library according to the thread's character type locale;
// the bridge runs every library call under a UTF-8 one so names never depend on the process's.

locale_t utf8Locale() {
    static const locale_t utf8 = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            if (locale_t l = ::newlocale(LC_CTYPE_MASK, name, locale_t(nullptr)))
                return l;
        }
        return locale_t(nullptr);
    }();
    return utf8;
}

class Utf8LocaleScope {
public:
    Utf8LocaleScope() {
        if (locale_t utf8 = utf8Locale())
            m_previous = ::uselocale(utf8);
    }
    ~Utf8LocaleScope() {
        if (m_previous)
            ::uselocale(m_previous);
    }
    Utf8LocaleScope(const Utf8LocaleScope&) = delete;
    Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

private:
    locale_t m_previous = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Reading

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
    // entry. A pass over the `whole` archive reads a stream that can be decoded on several cores
    // from a decoder that does so; a look at its first entries decodes them here.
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
        if (whole && !raw && source.volumes.size() == 1 && m_api.read_open) {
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

    // kArchiveOK with the next entry, kArchiveEOF at the end, or a failure status.
    int next(archive_entry** entry) {
        int status = kArchiveRetry;
        for (int attempt = 0; attempt < kMaxRetries && status == kArchiveRetry; ++attempt)
            status = m_api.read_next_header(m_archive, entry);
        // The archive's end marker is not the stream's end: a damaged block after it is still
        // a damaged archive.
        if (status == kArchiveEOF && m_decoder && !m_decoder->finish())
            return kArchiveFatal;
        return status == kArchiveWarn ? kArchiveOK : status;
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
        const char* text = m_archive ? m_api.error_string(m_archive) : nullptr;
        return text && *text ? QString::fromUtf8(text)
                             : L10n::s(QStringLiteral("xad.error.libraryFailure"));
    }

    archive* handle() const { return m_archive; }

    // What the decoder said when it failed; empty without a decoder or when it decoded all.
    QString decoderFailure() const {
        return m_decoder && !m_decoder->finish() ? m_decoder->failure() : QString();
    }

private:
    static ssize_t readDecoded(archive*, void* self, const void** buffer) {
        return static_cast<Reader*>(self)->m_decoder->read(buffer);
    }

    const Api& m_api;
    archive* m_archive = nullptr;
    std::vector<QByteArray> m_names;
    // Ends after the archive is freed (in the destructor's body): the library never reads from
    // a decoder that is gone.
    std::unique_ptr<ParallelStreamDecoder> m_decoder;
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

// The archive's headers, scanned once: what listing, the format name and the encryption status
// read.
class ScannedArchive {
public:
    ScannedArchive(Api api, Source source) : m_api(std::move(api)), m_source(std::move(source)) {}

    const QList<ScannedEntry>& entries() const { return m_entries; }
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
            if (m_entries.isEmpty())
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
            m_entries.append(std::move(scanned));
        }
        if (m_entries.isEmpty())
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
};

std::unique_ptr<ScannedArchive> openScannedArchive(const Source& source, bool measureRawSizes,
                                                   LibarchiveError* error) {
    const auto api = usableApi(source, error);
    if (!api)
        return nullptr;
    auto archive = std::make_unique<ScannedArchive>(*api, source);
    if (!archive->scan(measureRawSizes, error))
        return nullptr;
    return archive;
}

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

QString trimmedSlashes(QString path) {
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The longest of `path` and its enclosing folders that `listed` holds, in as many lookups as the
// path has components.
template <typename Container>
std::optional<QString> longestListedPrefix(const QString& path, const Container& listed) {
    if (listed.isEmpty())
        return std::nullopt;
    QString prefix = path;
    for (;;) {
        if (listed.contains(prefix))
            return prefix;
        const qsizetype slash = prefix.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return std::nullopt;
        prefix.truncate(slash);
    }
}

bool hasParentComponent(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.contains(QLatin1String(".."));
}

// ---------------------------------------------------------------------------------------------
// Writing into the destination. Every folder is opened relative to its parent without following
// links, so nothing already in the destination (or made by an earlier entry) can lead a write
// elsewhere.

class DestinationWriter {
public:
    explicit DestinationWriter(QString root) : m_root(std::move(root)) {}
    ~DestinationWriter() {
        forgetCachedFolder();
        if (m_rootFd >= 0)
            ::close(m_rootFd);
    }
    DestinationWriter(const DestinationWriter&) = delete;
    DestinationWriter& operator=(const DestinationWriter&) = delete;

    // The folder at `components` below the destination, creating what is missing. A level whose
    // name is taken by anything but a folder gets a numbered folder, used for every later entry
    // below it. `actualPath` is the folder's path below the destination as it was made. The
    // descriptor stays the writer's and is valid until the next call (entries mostly come
    // folder by folder, so the last folder is kept open). -1 with errno set on failure.
    int folder(const QStringList& components, QString* actualPath = nullptr) {
        if (m_cachedFd < 0 || components != m_cachedComponents) {
            forgetCachedFolder();
            QString actual;
            const int fd = openFolder(components, &actual);
            if (fd < 0)
                return -1;
            m_cachedFd = fd;
            m_cachedComponents = components;
            m_cachedActual = actual;
        }
        if (actualPath)
            *actualPath = m_cachedActual;
        return m_cachedFd;
    }

    // The permission bits a folder made by this writer was created with (the umask applied);
    // none for a folder that was there before.
    std::optional<unsigned> createdPermissions(const QString& actualPath) const {
        const auto it = m_createdFolders.constFind(actualPath);
        return it == m_createdFolders.cend() ? std::nullopt : std::optional<unsigned>(*it);
    }

    int rootFd() const { return m_rootFd; }

private:
    void forgetCachedFolder() {
        if (m_cachedFd >= 0)
            ::close(m_cachedFd);
        m_cachedFd = -1;
    }

    int openFolder(const QStringList& components, QString* actualPath) {
        if (!ensureRoot())
            return -1;
        int fd = ::fcntl(m_rootFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        QString requested;
        QString actual;
        for (const QString& component : components) {
            requested = requested.isEmpty() ? component : requested + QLatin1Char('/') + component;
            QString name = m_folderNames.value(requested, component);
            bool created = false;
            const int child = openChildFolder(fd, name, component, &created);
            if (child < 0) {
                const int saved = errno;
                ::close(fd);
                errno = saved;
                return -1;
            }
            m_folderNames.insert(requested, name);
            actual = actual.isEmpty() ? name : actual + QLatin1Char('/') + name;
            struct stat st;
            if (created && ::fstat(child, &st) == 0)
                m_createdFolders.insert(actual, unsigned(st.st_mode) & 0777);
            ::close(fd);
            fd = child;
        }
        *actualPath = actual;
        return fd;
    }

    bool ensureRoot() {
        if (m_rootFd >= 0)
            return true;
        std::error_code failure;
        std::filesystem::create_directories(
            std::filesystem::path(QFile::encodeName(m_root).toStdString()), failure);
        if (failure) {
            errno = failure.value();
            return false;
        }
        m_rootFd =
            ::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return m_rootFd >= 0;
    }

    // `name` is the name used so far for this level (the entry's own, or a numbered one).
    static int openChildFolder(int parent, QString& name, const QString& original, bool* created) {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        for (int attempt = 0; attempt < 4; ++attempt) {
            const QByteArray encoded = EntryNames::toBytes(name);
            const int child = ::openat(parent, encoded.constData(), flags);
            if (child >= 0)
                return child;
            if (errno == ENOENT) {
                if (::mkdirat(parent, encoded.constData(), 0777) == 0)
                    *created = true;
                else if (errno != EEXIST)
                    return -1;
                continue;
            }
            if (errno != ELOOP && errno != ENOTDIR)
                return -1;
            // Taken by a file or a link: a numbered folder of our own.
            for (int n = 1; n <= kMaxNumberedNames; ++n) {
                const QString candidate = numberedExtractionName(original, true, n);
                const QByteArray c = EntryNames::toBytes(candidate);
                if (::mkdirat(parent, c.constData(), 0777) == 0) {
                    name = candidate;
                    *created = true;
                    return ::openat(parent, c.constData(), flags);
                }
                if (errno != EEXIST)
                    return -1;
            }
            errno = EEXIST;
            return -1;
        }
        return -1;
    }

    QString m_root;
    int m_rootFd = -1;
    // Requested folder path below the destination -> name used at its level.
    QHash<QString, QString> m_folderNames;
    // Folders this writer made (actual paths) -> the permission bits they were created with.
    QHash<QString, unsigned> m_createdFolders;
    int m_cachedFd = -1;
    QStringList m_cachedComponents;
    QString m_cachedActual;
};

// Runs `make` with `name`, then with its numbered forms while the name is taken. Returns the
// result of the first success (>= 0) with the name used, or -1 with errno.
template <typename Make>
int withFreeName(const QString& name, bool isDirectory, QString* used, Make make) {
    for (int n = 0; n <= kMaxNumberedNames; ++n) {
        const QString candidate = n == 0 ? name : numberedExtractionName(name, isDirectory, n);
        const int result = make(EntryNames::toBytes(candidate));
        if (result >= 0) {
            *used = candidate;
            return result;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// An absolute link target names a place in the archive's own tree, and the archive's absolute
// members land below the destination: the link points at that place there, said relative to
// the link's folder so that it holds wherever the tree is moved.
QString targetBelowDestination(qsizetype folderDepth, const QString& absoluteTarget) {
    qsizetype start = 0;
    while (start < absoluteTarget.size() && absoluteTarget.at(start) == QLatin1Char('/'))
        ++start;
    QStringList parts(folderDepth, QStringLiteral(".."));
    if (start < absoluteTarget.size())
        parts.append(absoluteTarget.mid(start));
    return parts.isEmpty() ? QStringLiteral(".") : parts.join(QLatin1Char('/'));
}

// Whether a link in `linkFolder` (its path below the destination as it is on disk) with the
// relative target `target` leads to a place inside the destination, going through the links
// already there as the system would. Where the walk meets a name that does not exist (yet) it
// goes on by the names alone, but refuses any ".." after it: a link made there later could turn
// that ".." into a way out.
bool linkStaysInside(int rootFd, const QStringList& linkFolder, const QString& target) {
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    QStringList position = linkFolder;
    // Components still to walk, the next one last.
    QStringList pending = target.split(QLatin1Char('/'));
    std::reverse(pending.begin(), pending.end());
    bool unknown = false;
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeLast();
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (unknown || position.isEmpty())
                return false;
            position.removeLast();
            continue;
        }
        position.append(part);
        if (unknown)
            continue;
        const QByteArray relative = EntryNames::toBytes(position.join(QLatin1Char('/')));
        struct stat st;
        if (::fstatat(rootFd, relative.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            unknown = true;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++hops > kMaxLinkHops)
                return false;
            QByteArray next(PATH_MAX, Qt::Uninitialized);
            const ssize_t n = ::readlinkat(rootFd, relative.constData(), next.data(), next.size());
            if (n <= 0 || n >= next.size() || next.at(0) == '/')
                return false;
            position.removeLast();
            QStringList more = EntryNames::fromBytes(next.left(n)).split(QLatin1Char('/'));
            std::reverse(more.begin(), more.end());
            pending.append(more);
            continue;
        }
        // Below a file there is nothing; a ".." after one is refused like after a missing name.
        unknown = !S_ISDIR(st.st_mode);
    }
    return true;
}

// The access time left alone, the modification time `date`.
void modificationTimes(const QDateTime& date, timespec (&times)[2]) {
    const qint64 ms = date.toMSecsSinceEpoch();
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(ms / 1000);
    times[1].tv_nsec = long(ms % 1000) * 1000000;
    if (times[1].tv_nsec < 0) {
        times[1].tv_sec -= 1;
        times[1].tv_nsec += 1000000000;
    }
}

void setModificationTime(int fd, const QDateTime& date) {
    timespec times[2];
    modificationTimes(date, times);
    ::futimens(fd, times); // a date that cannot be set is not worth failing over
}

// The time of the item `name` of `folder` itself: a link's own, never its target's.
void setModificationTimeAt(int folder, const QByteArray& name, const QDateTime& date) {
    timespec times[2];
    modificationTimes(date, times);
    ::utimensat(folder, name.constData(), times, AT_SYMLINK_NOFOLLOW);
}

// One extraction: the archive is read in one pass, each entry written as its header comes, its
// data straight from the library's buffers.
class Extraction {
public:
    Extraction(const Api& api, const Source& source, const QString& destination,
               LibarchiveLinks links, LibarchiveError* error)
        : m_api(api), m_source(source), m_writer(destination), m_error(error),
          m_havePassword(!source.password.isEmpty()), m_links(links) {}

    bool run(const std::optional<QStringList>& selection,
             const std::optional<LibarchiveRenameMap>& map) {
        if (selection) {
            for (const QString& path : *selection) {
                const QString normalized = trimmedSlashes(LibarchiveNormalizeEntryName(path));
                if (!normalized.isEmpty())
                    m_selected.insert(normalized);
            }
        }
        if (map) {
            for (auto it = map->cbegin(); it != map->cend(); ++it) {
                const QString key = trimmedSlashes(LibarchiveNormalizeEntryName(it.key()));
                if (!key.isEmpty())
                    m_renames.insert(key, it.value());
            }
        }
        m_selective = selection.has_value();
        if (!pass(false))
            return false;
        // Selected hard links whose file was not selected: their data is read in a second pass.
        if (!m_unwrittenLinks.isEmpty() && !pass(true))
            return false;
        if (m_selective && m_extracted == 0) {
            setError(m_error, LibarchiveErrorSelectionNotFound,
                     L10n::s(QStringLiteral("xad.error.selectionNotFound")));
            return false;
        }
        setFolderTimes();
        return true;
    }

private:
    // The stored times of the folders, deepest first, so that setting one never changes
    // another's again.
    void setFolderTimes() {
        QList<QString> folders = m_folderTimes.keys();
        std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
            return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
        });
        for (const QString& folder : folders)
            setModificationTimeAt(m_writer.rootFd(), EntryNames::toBytes(folder),
                                  m_folderTimes.value(folder));
    }

    // A selected hard link to a file that was not selected.
    struct UnwrittenLink {
        QStringList folder; // output folder components, as requested
        QString leaf;
        QString name; // the link's normalized entry path
    };

    // The first pass extracts what was asked for; the second only the files of unwritten links.
    bool pass(bool forUnwrittenLinks) {
        bool raw = false;
        const auto reader = openReader(m_api, m_source, &raw, m_error);
        if (!reader)
            return false;
        for (;;) {
            archive_entry* header = nullptr;
            const int status = reader->next(&header);
            if (status == kArchiveEOF)
                return true;
            m_canDecrypt = canDecryptFormat(reader->formatCode());
            if (status != kArchiveOK) {
                if (m_sawEncrypted || reader->hasEncryptedEntries())
                    setPasswordError(m_error, m_canDecrypt);
                else
                    setError(m_error, LibarchiveErrorOpenException, reader->errorText());
                return false;
            }
            ScannedEntry entry = describeEntry(m_api, header);
            if (raw)
                entry.name = rawEntryName(m_source, entry.name);
            const bool ok = forUnwrittenLinks ? fillUnwrittenLinks(*reader, entry)
                                              : extractEntry(*reader, entry);
            if (!ok)
                return false;
        }
    }

    // The entry's normalized path, or nothing for entries never extracted.
    static std::optional<QString> extractableName(const ScannedEntry& entry) {
        if (isSkippedName(entry.name))
            return std::nullopt;
        const QString name = trimmedSlashes(LibarchiveNormalizeEntryName(entry.name));
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || hasParentComponent(name))
            return std::nullopt;
        return name;
    }

    bool extractEntry(Reader& reader, const ScannedEntry& entry) {
        const std::optional<QString> extractable = extractableName(entry);
        if (!extractable)
            return true;
        const QString& name = *extractable;
        // Hard links to a link may be selected without the link itself.
        if (entry.type == kTypeSymlink && entry.hardlink.isEmpty())
            m_symlinks.insert(name, {entry.symlink, entry.modificationDate});
        if (m_selective && !longestListedPrefix(name, m_selected))
            return true;
        const bool isDirectory = entry.type == kTypeDirectory;
        m_sawEncrypted = m_sawEncrypted || entry.encrypted;
        if (!isDirectory &&
            ((!m_havePassword && m_sawEncrypted) || (entry.encrypted && !m_canDecrypt))) {
            setPasswordError(m_error, m_canDecrypt);
            return false;
        }

        // The longest renamed path that is the entry or a folder above it carries the entry.
        QString output = name;
        if (const auto renamed = longestListedPrefix(name, m_renames))
            output = m_renames.value(*renamed) + name.mid(renamed->size());
        if (output.startsWith(QLatin1Char('/')) || hasParentComponent(output))
            return true;
        QStringList components;
        for (const QString& part : output.split(QLatin1Char('/'))) {
            if (!part.isEmpty() && part != QLatin1String("."))
                components.append(part);
        }
        if (components.isEmpty())
            return true;
        ++m_extracted;

        // A member stored again (tar -r, tar -u) is its later copy, as tar itself has it: the
        // later one takes the place of the copy this extraction wrote before.
        if (!isDirectory) {
            for (QHash<QString, QString>* placed : {&m_written, &m_placedLinks}) {
                const auto earlier = placed->constFind(name);
                if (earlier != placed->cend()) {
                    ::unlinkat(m_writer.rootFd(), EntryNames::toBytes(*earlier).constData(), 0);
                    placed->erase(earlier);
                }
            }
        }

        if (isDirectory) {
            QString actual;
            const int fd = m_writer.folder(components, &actual);
            if (fd < 0) {
                setPosixError(m_error, errno, output);
                return false;
            }
            // Never the set-ID and sticky bits, never more than the umask allows, and always
            // open to its owner, who must still be able to move and remove what is inside.
            if (const auto created = m_writer.createdPermissions(actual))
                ::fchmod(fd, mode_t((entry.permissions & *created) | 0700));
            // Every item written into the folder changes its time: it is set once all are in.
            if (entry.modificationDate && !actual.isEmpty())
                m_folderTimes.insert(actual, *entry.modificationDate);
            return true;
        }

        const QString leaf = components.takeLast();
        if (!entry.hardlink.isEmpty() && entry.size == 0) {
            const QString target = trimmedSlashes(LibarchiveNormalizeEntryName(entry.hardlink));
            // A hard link to a symbolic link (what tar stores for a second name of a link) is
            // the same link again, aimed from its own folder.
            if (const auto link = m_symlinks.constFind(target); link != m_symlinks.cend())
                return makeSymlink(components, leaf, link->first, name, link->second);
            if (m_written.contains(target))
                return makeHardLink(components, leaf, m_written.value(target), name);
            // A file left out by the selection is fetched later; one never written (it would
            // have landed outside the destination) is not.
            if (m_selective)
                m_unwrittenLinks.insert(target, UnwrittenLink{components, leaf, name});
            return true;
        }
        if (entry.type == kTypeSymlink)
            return makeSymlink(components, leaf, entry.symlink, name, entry.modificationDate);
        if (entry.type != kTypeRegular)
            return true; // devices, pipes and sockets are not recreated
        return writeFile(reader, components, leaf, entry, name);
    }

    bool fillUnwrittenLinks(Reader& reader, const ScannedEntry& entry) {
        const std::optional<QString> name = extractableName(entry);
        if (!name || entry.type != kTypeRegular || !entry.hardlink.isEmpty())
            return true;
        QList<UnwrittenLink> links = m_unwrittenLinks.values(*name);
        if (links.isEmpty())
            return true;
        m_unwrittenLinks.remove(*name);
        // values() gives the latest first; the first link in archive order gets the data,
        // unless the file came after its links and was written in the first pass.
        std::reverse(links.begin(), links.end());
        QString written = m_written.value(*name);
        if (written.isEmpty()) {
            const UnwrittenLink first = links.takeFirst();
            if (!writeFile(reader, first.folder, first.leaf, entry, first.name))
                return false;
            written = m_written.value(first.name);
        }
        for (const UnwrittenLink& link : links) {
            if (!makeHardLink(link.folder, link.leaf, written, link.name))
                return false;
        }
        return true;
    }

    // The folder `components` with its descriptor and its path below the destination followed
    // by "/" (empty at the top); -1 with the error set.
    int openFolder(const QStringList& components, QString* prefix) {
        QString actual;
        const int fd = m_writer.folder(components, &actual);
        if (fd < 0) {
            setPosixError(m_error, errno, components.join(QLatin1Char('/')));
            return -1;
        }
        *prefix = actual.isEmpty() ? QString() : actual + QLatin1Char('/');
        return fd;
    }

    bool cannotCreate(const QString& name) {
        setError(m_error, LibarchiveErrorCannotCreateFile,
                 L10n::format(QStringLiteral("xad.error.createFile"), EntryNames::readable(name)));
        return false;
    }

    bool makeSymlink(const QStringList& components, const QString& leaf, const QString& stored,
                     const QString& name, const std::optional<QDateTime>& date) {
        QString prefix;
        const int folder = openFolder(components, &prefix);
        if (folder < 0)
            return false;
        const QStringList linkFolder = prefix.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString target = stored.startsWith(QLatin1Char('/'))
                                   ? targetBelowDestination(linkFolder.size(), stored)
                                   : stored;
        // A link that would lead out of the destination is not made, unless the caller judges
        // the finished tree itself.
        if (m_links == LibarchiveLinks::onlyInside &&
            !linkStaysInside(m_writer.rootFd(), linkFolder, target))
            return true;
        const QByteArray encodedTarget = EntryNames::toBytes(target);
        QString used;
        if (withFreeName(leaf, false, &used, [&](const QByteArray& candidate) {
                return ::symlinkat(encodedTarget.constData(), folder, candidate.constData());
            }) < 0)
            return cannotCreate(name);
        m_placedLinks.insert(name, prefix + used);
        if (date)
            setModificationTimeAt(folder, EntryNames::toBytes(used), *date);
        return true;
    }

    // `target`: the file's path below the destination.
    bool makeHardLink(const QStringList& components, const QString& leaf, const QString& target,
                      const QString& name) {
        QString prefix;
        const int folder = openFolder(components, &prefix);
        if (folder < 0)
            return false;
        const QByteArray from = EntryNames::toBytes(target);
        QString used;
        if (withFreeName(leaf, false, &used, [&](const QByteArray& candidate) {
                return ::linkat(m_writer.rootFd(), from.constData(), folder, candidate.constData(),
                                0);
            }) < 0)
            return cannotCreate(name);
        m_written.insert(name, prefix + used);
        return true;
    }

    bool writeFile(Reader& reader, const QStringList& components, const QString& leaf,
                   const ScannedEntry& entry, const QString& name) {
        // Read before creating anything, so a wrong password leaves no empty file behind.
        const void* data = nullptr;
        size_t size = 0;
        int64_t offset = 0;
        int read = reader.readBlock(&data, &size, &offset);
        if (read != kArchiveOK && read != kArchiveEOF) {
            if (m_havePassword || m_sawEncrypted)
                setPasswordError(m_error, m_canDecrypt);
            else
                setError(m_error, LibarchiveErrorUnreadableEntry,
                         L10n::format(QStringLiteral("xad.error.unreadableEntry"),
                                      EntryNames::readable(name)));
            return false;
        }
        QString prefix;
        const int folder = openFolder(components, &prefix);
        if (folder < 0)
            return false;
        // The stored permission bits without set-ID and sticky bits; the umask applies.
        const mode_t permissions = mode_t(entry.permissions & 0777);
        QString used;
        const int out = withFreeName(leaf, false, &used, [&](const QByteArray& candidate) {
            return ::openat(folder, candidate.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
        });
        if (out < 0)
            return cannotCreate(name);
        const platform::UniqueFd outCloser(out);
        const QByteArray usedEncoded = EntryNames::toBytes(used);
        // A broken entry leaves no truncated file that would look complete.
        const auto discard = [&] { ::unlinkat(folder, usedEncoded.constData(), 0); };
        const auto writeFailure = [&] {
            // A full disk is named as the cause: the file's name alone says nothing of it.
            const bool full = errno == ENOSPC || errno == EDQUOT;
            discard();
            setError(m_error, LibarchiveErrorCannotWriteFile,
                     L10n::format(full ? QStringLiteral(L10N_KEY("xad.error.diskFull"))
                                       : QStringLiteral(L10N_KEY("xad.error.writeFile")),
                                  EntryNames::readable(name)));
            return false;
        };
        int64_t position = 0;
        for (; read == kArchiveOK; read = reader.readBlock(&data, &size, &offset)) {
            // A sparse file's holes are skipped, not written.
            if (offset != position) {
                if (::lseek(out, off_t(offset), SEEK_SET) < 0)
                    return writeFailure();
                position = offset;
            }
            if (!platform::writeAll(out, static_cast<const char*>(data), size))
                return writeFailure();
            position += int64_t(size);
        }
        if (read != kArchiveEOF) {
            discard();
            if (entry.encrypted)
                setPasswordError(m_error, m_canDecrypt);
            else
                setError(m_error, LibarchiveErrorExtractException, reader.errorText());
            return false;
        }
        // A hole at the end has no piece of its own.
        if (entry.size > position && ::ftruncate(out, off_t(entry.size)) != 0)
            return writeFailure();
        if (entry.modificationDate)
            setModificationTime(out, *entry.modificationDate);
        m_written.insert(name, prefix + used);
        return true;
    }

    const Api& m_api;
    const Source& m_source;
    DestinationWriter m_writer;
    LibarchiveError* m_error;
    const bool m_havePassword;
    bool m_selective = false;
    QSet<QString> m_selected;
    QHash<QString, QString> m_renames;
    // Normalized entry path -> path written below the destination, for hard links.
    QHash<QString, QString> m_written;
    // The same for symbolic links, so that a later copy of the member takes their place too.
    QHash<QString, QString> m_placedLinks;
    // Normalized path of a file that was not selected -> selected hard links to it.
    QMultiHash<QString, UnwrittenLink> m_unwrittenLinks;
    // Normalized path of every symbolic link met -> its stored target and time.
    QHash<QString, std::pair<QString, std::optional<QDateTime>>> m_symlinks;
    // Folders written (actual paths below the destination) -> their stored times.
    QHash<QString, QDateTime> m_folderTimes;
    const LibarchiveLinks m_links;
    int m_extracted = 0;
    bool m_sawEncrypted = false;
    bool m_canDecrypt = false;
};

bool extractCore(const Source& source, const QString& destination,
                 const std::optional<QStringList>& selection,
                 const std::optional<LibarchiveRenameMap>& map, LibarchiveLinks links,
                 LibarchiveError* error) {
    Utf8LocaleScope utf8;
    const auto api = usableApi(source, error);
    if (!api)
        return false;
    return Extraction(*api, source, destination, links, error).run(selection, map);
}

// Whether the first bytes of a file are a tar header or the start of a compressed stream that
// may hold one. Only these are handed to the library to find out.
bool mayBeTar(const QByteArray& head) {
    static const char* const compressed[] = {
        "\x1f\x8b", // gzip
        "\x1f\x9d", // compress
        "BZh",      // bzip2
        "\xfd"
        "7zXZ",             // xz
        "\x28\xb5\x2f\xfd", // zstd
        "\x04\x22\x4d\x18", // lz4
        "\x02\x21\x4c\x18", // lz4, legacy frames
        "LZIP",             // lzip
        "\x5d\x00\x00",     // lzma
        "\x89LZO",          // lzop
    };
    for (const char* magic : compressed) {
        const qsizetype length = magic[0] == '\x5d' ? 3 : qsizetype(std::strlen(magic));
        if (head.startsWith(QByteArrayView(magic, length)))
            return true;
    }
    constexpr qsizetype block = 512;
    if (head.size() < block)
        return false;
    if (head.mid(257, 5) == "ustar")
        return true;
    // An old tar header has no magic, only its checksum: the bytes' sum with the checksum field
    // counted as blanks.
    unsigned sum = 0;
    for (qsizetype i = 0; i < block; ++i)
        sum += (i >= 148 && i < 156) ? unsigned(' ') : unsigned(quint8(head.at(i)));
    bool ok = false;
    const unsigned stored = head.mid(148, 8).trimmed().replace('\0', "").toUInt(&ok, 8);
    return ok && stored == sum && head.at(0) != '\0';
}

} // namespace

QString LibarchiveNormalizeEntryName(const QString& name) {
    qsizetype start = 0;
    while (name.mid(start, 2) == QLatin1String("./"))
        start += 2;
    while (start < name.size() && name.at(start) == QLatin1Char('/'))
        ++start;
    return name.mid(start);
}

bool LibarchiveLoad(LibarchiveError* error) {
    return loadedApi(error).has_value();
}

void LibarchiveSetLibraryName(const QString& libraryName) {
    LoaderState& s = loader();
    std::lock_guard lock(s.mutex);
    s.libraryName = libraryName;
    s.attempted = false;
    s.loaded = false;
    s.loadError = {};
    s.api = {};
}

std::optional<QList<LibarchiveEntry>>
LibarchiveListArchive(const QStringList& volumes, const QString& password, LibarchiveError* error) {
    Utf8LocaleScope utf8;
    const auto archive = openScannedArchive(makeSource(volumes, password), true, error);
    if (!archive)
        return std::nullopt;
    QList<LibarchiveEntry> list;
    for (const ScannedEntry& e : archive->entries()) {
        if (isSkippedName(e.name))
            continue;
        LibarchiveEntry entry;
        entry.name = e.name;
        entry.size = e.size;
        entry.directory = e.type == kTypeDirectory;
        entry.encrypted = e.encrypted;
        entry.modificationDate = e.modificationDate;
        list.append(std::move(entry));
    }
    return list;
}

std::optional<QList<LibarchiveEntry>>
LibarchiveListArchive(const QString& path, const QString& password, LibarchiveError* error) {
    return LibarchiveListArchive(QStringList{path}, password, error);
}

bool LibarchiveExtractArchive(const QStringList& volumes, const QString& destination,
                              const QString& password, LibarchiveError* error,
                              LibarchiveLinks links) {
    return extractCore(makeSource(volumes, password), destination, std::nullopt, std::nullopt,
                       links, error);
}

bool LibarchiveExtractArchive(const QString& path, const QString& destination,
                              const QString& password, LibarchiveError* error,
                              LibarchiveLinks links) {
    return LibarchiveExtractArchive(QStringList{path}, destination, password, error, links);
}

bool LibarchiveExtractArchiveEntries(const QStringList& volumes, const QString& destination,
                                     const QString& password, const QStringList& entries,
                                     const std::optional<LibarchiveRenameMap>& map,
                                     LibarchiveError* error, LibarchiveLinks links) {
    return extractCore(makeSource(volumes, password), destination, entries, map, links, error);
}

bool LibarchiveExtractArchiveEntries(const QString& path, const QString& destination,
                                     const QString& password, const QStringList& entries,
                                     const std::optional<LibarchiveRenameMap>& map,
                                     LibarchiveError* error, LibarchiveLinks links) {
    return LibarchiveExtractArchiveEntries(QStringList{path}, destination, password, entries, map,
                                           error, links);
}

std::optional<QString> LibarchiveArchiveFormatName(const QString& path) {
    Utf8LocaleScope utf8;
    const auto archive = openScannedArchive(makeSource({path}, {}), false, nullptr);
    if (!archive)
        return std::nullopt;
    return archive->formatName();
}

int LibarchiveArchiveEncryptionStatus(const QString& path) {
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

bool LibarchiveIsTarArchive(const QString& path) {
    // A look at the first block first, so that other archives never pay for the library.
    {
        // Opened as a regular file only: a pipe named like an archive is no tar.
        const platform::RegularFile file(path);
        const auto head = file.isOpen() ? file.read(0, 512) : std::nullopt;
        if (!head || !mayBeTar(QByteArray(reinterpret_cast<const char*>(head->data()),
                                          qsizetype(head->size()))))
            return false;
    }
    Utf8LocaleScope utf8;
    const Source source = makeSource({path}, {});
    const auto api = usableApi(source, nullptr);
    if (!api)
        return false;
    Reader reader(*api);
    if (!reader.open(source, false))
        return false;
    archive_entry* entry = nullptr;
    return reader.next(&entry) == kArchiveOK &&
           (reader.formatCode() & kFormatBaseMask) == kFormatTar;
}
