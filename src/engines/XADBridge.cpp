/*
 * Lists and extracts archives through libarchive, which is opened with dlopen and called through a
 * table of function pointers. A public call turns its volumes and password into a Source and opens
 * it as an XADArchive, whose scan reads the headers once; the scanned entries are then copied into
 * a list or walked in archive order and written out. Extraction reads file data in a second pass
 * that moves forward by entry index, and writes through folder descriptors below the destination.
 * The loaded library and the UTF-8 locale are shared by the process, while archives, readers and
 * writers live for one call. Failures come back as false or an empty optional, with details in an
 * error object the caller may leave out.
 */
#include "engines/XADBridge.h"

#include "engines/ExtractionNaming.h"
#include "engines/L10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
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

// Failures are negative and the end of the archive is positive. Reader::next turns a warning into
// kArchiveOK, so its callers need to tell apart only kArchiveOK, kArchiveEOF and the rest.
constexpr int kArchiveOK = 0;
constexpr int kArchiveEOF = 1;
constexpr int kArchiveRetry = -10;
constexpr int kArchiveWarn = -20;

// The family of a format sits in the masked bits and its variant below them, so a code is masked
// before it is compared: 0x50001 & 0xff0000 gives 0x50000, still zip.
constexpr int kFormatBaseMask = 0xff0000;
constexpr int kFormatZip = 0x50000;
constexpr int kFormatRaw = 0x90000;
constexpr int kFilterNone = 0;

// Octal, with the same layout as st_mode: the mask drops permission bits, so 0100644 & 0170000
// gives 0100000, a regular file.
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

// Function pointers into the opened library, null until resolveApi fills them. The first group may
// be called without a check once `complete` is true, which BVXADOpenArchive makes sure of; a
// pointer of the newer group has to be tested for null before it is called.
struct Api {
    archive* (*read_new)() = nullptr;
    int (*read_free)(archive*) = nullptr;
    int (*read_support_filter_all)(archive*) = nullptr;
    int (*read_support_format_all)(archive*) = nullptr;
    int (*read_support_format_raw)(archive*) = nullptr;
    int (*read_open_filename)(archive*, const char*, size_t) = nullptr;
    int (*read_next_header)(archive*, archive_entry**) = nullptr;
    ssize_t (*read_data)(archive*, void*, size_t) = nullptr;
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
    time_t (*entry_mtime)(archive_entry*) = nullptr;
    long (*entry_mtime_nsec)(archive_entry*) = nullptr;
    int (*entry_mtime_is_set)(archive_entry*) = nullptr;
    const char* (*entry_symlink)(archive_entry*) = nullptr;
    const char* (*entry_hardlink)(archive_entry*) = nullptr;

    // Newer parts of the API, used when the library has them.
    int (*read_open_filenames)(archive*, const char**, size_t) = nullptr;
    int (*read_add_passphrase)(archive*, const char*) = nullptr;
    int (*read_has_encrypted_entries)(archive*) = nullptr;
    const char* (*entry_pathname_utf8)(archive_entry*) = nullptr;
    const char* (*entry_symlink_utf8)(archive_entry*) = nullptr;
    const char* (*entry_hardlink_utf8)(archive_entry*) = nullptr;
    int (*entry_is_data_encrypted)(archive_entry*) = nullptr;
    int (*entry_is_metadata_encrypted)(archive_entry*) = nullptr;

    bool complete = false; // every required function was found
};

// The cast takes its type from the slot, and dlsym cannot check it, so the declaration in Api must
// match the library's real signature. A missing symbol leaves the slot null and returns false.
template <typename F> bool resolve(void* handle, const char* name, F& slot) {
    slot = reinterpret_cast<F>(::dlsym(handle, name));
    return slot != nullptr;
}

Api resolveApi(void* handle) {
    Api api;
    // Gathered with &= rather than &&, so the lookups go on after one has failed and the slots
    // that can be filled are filled.
    bool ok = true;
    ok &= resolve(handle, "archive_read_new", api.read_new);
    ok &= resolve(handle, "archive_read_free", api.read_free);
    ok &= resolve(handle, "archive_read_support_filter_all", api.read_support_filter_all);
    ok &= resolve(handle, "archive_read_support_format_all", api.read_support_format_all);
    ok &= resolve(handle, "archive_read_support_format_raw", api.read_support_format_raw);
    ok &= resolve(handle, "archive_read_open_filename", api.read_open_filename);
    ok &= resolve(handle, "archive_read_next_header", api.read_next_header);
    ok &= resolve(handle, "archive_read_data", api.read_data);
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
    ok &= resolve(handle, "archive_entry_mtime", api.entry_mtime);
    ok &= resolve(handle, "archive_entry_mtime_nsec", api.entry_mtime_nsec);
    ok &= resolve(handle, "archive_entry_mtime_is_set", api.entry_mtime_is_set);
    ok &= resolve(handle, "archive_entry_symlink", api.entry_symlink);
    ok &= resolve(handle, "archive_entry_hardlink", api.entry_hardlink);
    // Settled before the newer functions are looked up, so that a library lacking one of those
    // still counts as complete.
    api.complete = ok;
    resolve(handle, "archive_read_open_filenames", api.read_open_filenames);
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

void BVXADSetError(BVXADError* error, int code, const QString& message,
                   const char* domain = BVXADErrorDomain) {
    // A null `error` means the caller does not want the details.
    if (error)
        *error = BVXADError{QString::fromLatin1(domain), code, message};
}

// The code is the plain errno value, which is why it goes out under the POSIX domain: the same
// number in the bridge's own domain would mean something else.
void setPosixError(BVXADError* error, int errnoValue, const QString& relativePath) {
    BVXADSetError(error, errnoValue,
                  L10n::format(QStringLiteral("xad.error.createFolder"), relativePath),
                  BVXADPosixErrorDomain);
}

// A password is missing or wrong; or the entry is encrypted in a way the library cannot read,
// which no password would change, and the text says so.
void setPasswordError(BVXADError* error, bool libraryCanDecrypt) {
    // Both texts go out under the same code, so BVXADArchiveEncryptionStatus can recognise an
    // encrypted archive by the code alone.
    BVXADSetError(error, BVXADErrorPassword,
                  L10n::s(libraryCanDecrypt
                              ? QStringLiteral(L10N_KEY("xad.error.password"))
                              : QStringLiteral(L10N_KEY("xad.error.encryptionUnsupported"))));
}

// ---------------------------------------------------------------------------------------------
// Loading

struct LoaderState {
    // Guards the fields below. It is held while the library is being loaded, so two threads that
    // arrive together load it once.
    std::mutex mutex;
    QString libraryName = QStringLiteral("libarchive.so.13");
    // Set before the load is tried, so a failure is remembered too: later calls get the stored
    // loadError until BVXADSetFrameworkLibraryName clears this flag.
    bool attempted = false;
    // Says only that dlopen succeeded. Whether the required functions were found is in
    // api.complete.
    bool loaded = false;
    BVXADError loadError;
    Api api;
};

// A local static is built on first use, and the language guarantees that this happens once even
// when several threads get here together.
LoaderState& loader() {
    static LoaderState state;
    return state;
}

// The library's functions, or nothing with the load error.
std::optional<Api> loadedApi(BVXADError* error) {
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
            s.loadError = BVXADError{
                QString::fromLatin1(BVXADErrorDomain), BVXADErrorFrameworkMissing,
                L10n::format(QStringLiteral("xad.error.frameworkMissing"), s.libraryName)};
        }
    }
    if (!s.loaded) {
        if (error)
            *error = s.loadError;
        return std::nullopt;
    }
    // Handed out as a copy, so the caller can go on using its table without the lock, even after
    // BVXADSetFrameworkLibraryName has emptied the shared one.
    return s.api;
}

// ---------------------------------------------------------------------------------------------
// Names are converted to UTF-8 by the library according to the thread's character type locale;
// the bridge runs every library call under a UTF-8 one so names never depend on the process's.

locale_t utf8Locale() {
    // Made once for the process and not freed, since a thread may have it installed at any time.
    // It is null when the system has none of the names, and Utf8LocaleScope then leaves the
    // thread's locale alone.
    static const locale_t utf8 = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            // With LC_CTYPE_MASK and no base locale, the other categories are those of the "C"
            // locale, so number and date formats on the thread are also plain while the scope is
            // active.
            if (locale_t l = ::newlocale(LC_CTYPE_MASK, name, locale_t(nullptr)))
                return l;
        }
        return locale_t(nullptr);
    }();
    return utf8;
}

// Installs the UTF-8 locale on the calling thread only and puts the previous one back at the end
// of the scope. The functions using it declare it before they open the archive, so the archive is
// destroyed first and the library's clean-up still runs under it.
class Utf8LocaleScope {
public:
    Utf8LocaleScope() {
        if (locale_t utf8 = utf8Locale())
            m_previous = ::uselocale(utf8);
    }
    ~Utf8LocaleScope() {
        // Null when no UTF-8 locale was found or uselocale failed; there is then nothing to put
        // back.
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
    // In the order the library is to read them. The first one also gives a raw entry its name.
    QStringList volumes;
    QByteArray password; // empty: none
};

// One pass of the library over the archive.
class Reader {
public:
    // Keeps a reference to the table, not a copy. The XADArchive that owns the table declares it
    // ahead of its cursor, so the cursor is destroyed first and can still call read_free.
    explicit Reader(const Api& api) : m_api(api) {}
    ~Reader() {
        if (m_archive)
            m_api.read_free(m_archive);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // True when the archive was recognised. `raw` reads the whole (decompressed) file as one
    // entry.
    bool open(const Source& source, bool raw) {
        // To be called once for each Reader, since it overwrites m_archive and adds to m_names.
        // After a failure the handle stays for errorText, and the destructor frees it.
        m_archive = m_api.read_new();
        if (!m_archive)
            return false;
        // The statuses of these calls are not looked at: what decides is whether the open at the
        // end returns kArchiveOK.
        m_api.read_support_filter_all(m_archive);
        if (raw)
            m_api.read_support_format_raw(m_archive);
        else
            m_api.read_support_format_all(m_archive);
        // Has to come before the open, because libarchive takes passphrases only on a handle that
        // is still new.
        if (!source.password.isEmpty() && m_api.read_add_passphrase)
            m_api.read_add_passphrase(m_archive, source.password.constData());
        // m_names owns the encoded bytes that the pointers passed to the library refer to.
        for (const QString& volume : source.volumes)
            m_names.push_back(QFile::encodeName(volume));
        if (m_names.size() == 1)
            return m_api.read_open_filename(m_archive, m_names.front().constData(),
                                            kOpenBlockSize) == kArchiveOK;
        if (m_names.empty() || !m_api.read_open_filenames)
            return false;
        std::vector<const char*> names;
        for (const QByteArray& name : m_names)
            names.push_back(name.constData());
        // archive_read_open_filenames takes no count and finds the end of the list by this null
        // pointer.
        names.push_back(nullptr);
        return m_api.read_open_filenames(m_archive, names.data(), kOpenBlockSize) == kArchiveOK;
    }

    // kArchiveOK with the next entry, kArchiveEOF at the end, or a failure status.
    int next(archive_entry** entry) {
        // Starting from kArchiveRetry makes the loop run at least once. If the library still asks
        // for a retry after kMaxRetries calls, that status is returned and the callers treat it as
        // a failure.
        int status = kArchiveRetry;
        for (int attempt = 0; attempt < kMaxRetries && status == kArchiveRetry; ++attempt)
            status = m_api.read_next_header(m_archive, entry);
        // After a warning the entry is still usable, so one odd header does not end the whole
        // scan.
        return status == kArchiveWarn ? kArchiveOK : status;
    }

    // Bytes read, 0 at the end of the entry, negative on failure.
    ssize_t read(void* buffer, size_t size) {
        // The same bounded retry as in next(). The start value cannot be mistaken for a result, as
        // byte counts are not negative. A warning is not turned into success here: it is negative
        // and so counts as a failure.
        ssize_t n = kArchiveRetry;
        for (int attempt = 0; attempt < kMaxRetries && n == kArchiveRetry; ++attempt)
            n = m_api.read_data(m_archive, buffer, size);
        return n;
    }

    // A compression filter sits between the file and the format.
    bool isCompressed() const {
        // The library counts the plain file reader as a filter of its own, with the code for none.
        // A file without compression therefore still has a count above zero, and the codes have to
        // be looked at.
        const int count = m_api.filter_count(m_archive);
        for (int i = 0; i < count; ++i) {
            if (m_api.filter_code(m_archive, i) != kFilterNone)
                return true;
        }
        return false;
    }

    // Compared with > 0 because the library answers with negative values when it does not know or
    // the format has no such notion; taken as booleans those would read as yes.
    bool hasEncryptedEntries() const {
        return m_api.read_has_encrypted_entries && m_api.read_has_encrypted_entries(m_archive) > 0;
    }

    // There is no handle when read_new failed, and the library may have no text to give; both
    // cases get the general message.
    QString errorText() const {
        const char* text = m_archive ? m_api.error_string(m_archive) : nullptr;
        return text && *text ? QString::fromUtf8(text)
                             : L10n::s(QStringLiteral("xad.error.libraryFailure"));
    }

    archive* handle() const { return m_archive; }

private:
    const Api& m_api;
    archive* m_archive = nullptr;
    std::vector<QByteArray> m_names;
};

// A header copied out of the library, which reuses its archive_entry for the next one. The
// position in XADArchive's list is the entry's position in the archive, which seek relies on.
struct ScannedEntry {
    QString name;
    // Also 0 when the header states no size, so 0 does not prove that the entry is empty.
    qint64 size = 0;
    unsigned type = kTypeRegular;
    bool encrypted = false;
    std::optional<QDateTime> modificationDate;
    QString symlink;
    QString hardlink;
};

// Prefers the getter that returns UTF-8 whatever the locale is, and falls back to the plain one
// when the library lacks it or it cannot convert the name. If both give null the result is an
// empty string, and isSkippedName passes over an entry without a name.
QString utf8String(const char* (*utf8)(archive_entry*), const char* (*plain)(archive_entry*),
                   archive_entry* entry) {
    const char* text = utf8 ? utf8(entry) : nullptr;
    if (!text)
        text = plain(entry);
    return text ? QString::fromUtf8(text) : QString();
}

// The archive as the bridge works with it: the headers scanned once, then entry data served in
// archive order.
class XADArchive {
public:
    // Owns both the table and the source, because seek opens the archive again long after the
    // constructor's caller has moved on.
    XADArchive(Api api, Source source) : m_api(std::move(api)), m_source(std::move(source)) {}

    const QList<ScannedEntry>& entries() const { return m_entries; }
    const QString& formatName() const { return m_formatName; }
    bool hasEncryptedEntries() const { return m_encrypted; }
    // Only the zip reader of the library can decrypt entries.
    bool canDecrypt() const { return (m_formatCode & kFormatBaseMask) == kFormatZip; }

    // Fills the entry list, the format and the encryption flag. `measureRawSizes` is for listings:
    // the size of a raw entry may be known only after decompressing it to the end, work an
    // extraction would then do twice. After a false return the entries are incomplete and the
    // object is to be dropped, as BVXADOpenArchive does.
    bool scan(bool measureRawSizes, BVXADError* error) {
        auto reader = std::make_unique<Reader>(m_api);
        if (!reader->open(m_source, false)) {
            // Nothing recognised: a single compressed file is read as one entry.
            auto raw = std::make_unique<Reader>(m_api);
            // The raw format accepts any bytes at all. Without the compression check, every file
            // the library does not recognise would open as an archive holding itself.
            if (!raw->open(m_source, true) || !raw->isCompressed()) {
                BVXADSetError(error, BVXADErrorCannotOpen,
                              L10n::s(QStringLiteral("xad.error.cannotOpen")));
                return false;
            }
            reader = std::move(raw);
            // Remembered so that seek opens the archive in the same mode; the normal formats have
            // just failed on it.
            m_raw = true;
        }
        std::vector<char> buffer;
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = reader->next(&entry);
            if (status == kArchiveEOF)
                break;
            if (status != kArchiveOK) {
                // Asked before the error is chosen: an archive whose headers are encrypted fails
                // right here, and the caller should hear about the password rather than get the
                // library's text.
                m_encrypted = m_encrypted || reader->hasEncryptedEntries();
                // Must come before canDecrypt, which looks at the format code stored here.
                noteFormat(*reader);
                if (m_encrypted)
                    setPasswordError(error, canDecrypt());
                else
                    BVXADSetError(error, BVXADErrorOpenException, reader->errorText());
                return false;
            }
            // The library settles the format while it reads the first header, so it cannot be
            // noted right after the open.
            if (m_entries.isEmpty())
                noteFormat(*reader);
            ScannedEntry scanned = describe(entry);
            if (m_raw) {
                scanned.name = rawEntryName(scanned.name);
                if (measureRawSizes && !m_api.entry_size_is_set(entry)) {
                    // The data is read to its end only to count it; each piece overwrites the one
                    // before.
                    buffer.resize(kCopyChunk);
                    qint64 total = 0;
                    for (;;) {
                        const ssize_t n = reader->read(buffer.data(), buffer.size());
                        if (n == 0)
                            break;
                        // Damage met while measuring fails the whole listing, since the size would
                        // be wrong.
                        if (n < 0) {
                            BVXADSetError(error, BVXADErrorOpenException, reader->errorText());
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
        // An archive without entries goes straight to the end of the loop, past the call made at
        // the first header.
        if (m_entries.isEmpty())
            noteFormat(*reader);
        // Asked again after the last header, when the library has seen as much as it will.
        m_encrypted = m_encrypted || reader->hasEncryptedEntries();
        return true;
    }

    // Positions the data reader at entry `index`, reopening the archive only when the reader
    // has already gone past it.
    bool seek(int index, QString* reason) {
        // A library pass goes forward only. With the cursor at entry 5, a request for 7 reads two
        // more headers, a request for 5 keeps the cursor if no data has been read, and a request
        // for 3, or for 5 after a read, starts over from the beginning. Extraction asks for rising
        // indexes and so gets by with one opening.
        if (!m_cursor || index < m_cursorIndex || (index == m_cursorIndex && m_cursorTouched)) {
            m_cursor = std::make_unique<Reader>(m_api);
            m_cursorIndex = -1;
            m_cursorTouched = false;
            if (!m_cursor->open(m_source, m_raw)) {
                *reason = m_cursor->errorText();
                // Only after the text has been taken, as it comes from this reader. Without a
                // cursor the next seek starts afresh.
                m_cursor.reset();
                return false;
            }
        }
        // m_cursorIndex is the last header read, so going from -1 to entry 3 takes four headers.
        // The library itself skips the data of the entries passed over.
        while (m_cursorIndex < index) {
            archive_entry* entry = nullptr;
            // Reaching the end is a failure too: the scan did find this entry, so the archive no
            // longer reads as it did then.
            if (m_cursor->next(&entry) != kArchiveOK) {
                *reason = m_cursor->errorText();
                m_cursor.reset();
                return false;
            }
            ++m_cursorIndex;
            m_cursorTouched = false;
        }
        return true;
    }

    // Needs a successful seek before it, since m_cursor is used without a check. The entry counts
    // as touched even if the read fails, so a later seek to it reopens the archive.
    ssize_t read(void* buffer, size_t size) {
        m_cursorTouched = true;
        return m_cursor->read(buffer, size);
    }

    QString readerError() const {
        return m_cursor ? m_cursor->errorText()
                        : L10n::s(QStringLiteral("xad.error.libraryFailure"));
    }

private:
    // Keeps the first name it finds, so it can be called at several points of the scan. While the
    // name is still empty, a later call tries again.
    void noteFormat(const Reader& reader) {
        if (!m_formatName.isEmpty())
            return;
        m_formatCode = m_api.format(reader.handle());
        const char* name = nullptr;
        // For a lone compressed file the format name would only say "raw"; the filter's name, such
        // as "gzip", tells the user more.
        if ((m_formatCode & kFormatBaseMask) == kFormatRaw &&
            m_api.filter_count(reader.handle()) > 0)
            name = m_api.filter_name(reader.handle(), 0);
        if (!name)
            name = m_api.format_name(reader.handle());
        m_formatName = name ? QString::fromUtf8(name) : QString();
    }

    ScannedEntry describe(archive_entry* entry) const {
        ScannedEntry e;
        e.name = utf8String(m_api.entry_pathname_utf8, m_api.entry_pathname, entry);
        // The size is asked for only when it is set; without one the entry gets 0.
        e.size = m_api.entry_size_is_set(entry) ? qint64(m_api.entry_size(entry)) : 0;
        e.type = unsigned(m_api.entry_filetype(entry)) & kTypeMask;
        // Encrypted data or encrypted metadata is enough. Either function may be missing from the
        // library, and then it adds nothing to the answer.
        e.encrypted =
            (m_api.entry_is_data_encrypted && m_api.entry_is_data_encrypted(entry) > 0) ||
            (m_api.entry_is_metadata_encrypted && m_api.entry_is_metadata_encrypted(entry) > 0);
        if (m_api.entry_mtime_is_set(entry)) {
            // Whole seconds and nanoseconds become milliseconds: 12 s and 345678901 ns give 12000
            // + 345 = 12345, and the rest is dropped.
            const qint64 ms = qint64(m_api.entry_mtime(entry)) * 1000 +
                              qint64(m_api.entry_mtime_nsec(entry)) / 1000000;
            e.modificationDate = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        }
        if (e.type == kTypeSymlink)
            e.symlink = utf8String(m_api.entry_symlink_utf8, m_api.entry_symlink, entry);
        e.hardlink = utf8String(m_api.entry_hardlink_utf8, m_api.entry_hardlink, entry);
        return e;
    }

    // notes.txt.gz -> notes.txt
    QString rawEntryName(const QString& libraryName) const {
        const QString file = QFileInfo(m_source.volumes.value(0)).fileName();
        const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
        // Only the last suffix goes, so a.b.gz gives a.b. A name without a dot, or with just a
        // leading one, has nothing to cut: the library's name is used then, or the whole file name
        // if that is empty.
        if (dot > 0)
            return file.left(dot);
        return libraryName.isEmpty() ? file : libraryName;
    }

    Api m_api;
    Source m_source;
    bool m_raw = false;
    // Stays 0 until noteFormat has run, and canDecrypt answers false until then.
    int m_formatCode = 0;
    QString m_formatName;
    bool m_encrypted = false;
    QList<ScannedEntry> m_entries;

    std::unique_ptr<Reader> m_cursor;
    // Index of the header m_cursor read last, or -1 before the first.
    int m_cursorIndex = -1;
    // Whether data of that entry has been read. If so, it can be read from its start only by
    // opening the archive again.
    bool m_cursorTouched = false;
};

// Returns an archive that has been scanned to its end, or null with the error set. Listing,
// extraction and the two queries at the end all come through here, so they share its checks.
std::unique_ptr<XADArchive> BVXADOpenArchive(const Source& source, bool measureRawSizes,
                                             BVXADError* error) {
    const auto api = loadedApi(error);
    if (!api)
        return nullptr;
    // Several volumes need one of the newer functions. Testing it here reports an incomplete
    // library, where Reader::open could only say that the archive cannot be opened.
    if (!api->complete || (source.volumes.size() > 1 && !api->read_open_filenames)) {
        BVXADSetError(error, BVXADErrorArchiveClassMissing,
                      L10n::s(QStringLiteral("xad.error.libraryIncomplete")));
        return nullptr;
    }
    auto archive = std::make_unique<XADArchive>(*api, source);
    if (!archive->scan(measureRawSizes, error))
        return nullptr;
    return archive;
}

// The password is handed to the library as UTF-8 bytes, whatever the locale of the process.
Source makeSource(const QStringList& volumes, const QString& password) {
    return Source{volumes, password.toUtf8()};
}

// Resource-fork companions and their folder, nameless entries and the root are neither listed
// nor extracted.
bool isSkippedName(const QString& name) {
    if (name.isEmpty())
        return true;
    // Normalizing turns "./" and "/" into an empty string but leaves "." as it is, so both results
    // have to be tested for.
    const QString normalized = BVXADNormalizeEntryName(name);
    // The archive's own root, which disc images list as ".".
    if (normalized.isEmpty() || normalized == QLatin1String(".") ||
        normalized == QLatin1String("./"))
        return true;
    if (name.startsWith(QLatin1String("__MACOSX/")) ||
        normalized.startsWith(QLatin1String("__MACOSX/")))
        return true;
    // Without the trailing slashes a folder is judged by its own name: "a/._b/" becomes "a/._b",
    // whose last part "._b" is skipped. With the slash left on, the last part would be empty.
    QString trimmed = name;
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QString last = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
    return last.startsWith(QLatin1String("._"));
}

// Archives often list a folder as "docs/" while a selection says "docs". Cutting the slashes on
// both sides makes them equal; a path of slashes alone becomes empty.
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
    // "a/b/c" is looked up as "a/b/c", then "a/b", then "a". The cuts fall on slashes, so a listed
    // "a" covers "a/b" but not "ab".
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

// Compares whole components: "a/../b" has one, "a..b" has not.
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
    // Nothing is created or opened yet. The root is made on the first openFolder, so an extraction
    // that matches no entry leaves no folder behind.
    explicit DestinationWriter(QString root) : m_root(std::move(root)) {}
    ~DestinationWriter() {
        if (m_rootFd >= 0)
            ::close(m_rootFd);
    }
    DestinationWriter(const DestinationWriter&) = delete;
    DestinationWriter& operator=(const DestinationWriter&) = delete;

    // Opens the folder at `components` below the destination, creating what is missing. A level
    // whose name is taken by anything but a folder gets a numbered folder, used for every later
    // entry below it. Returns the folder's descriptor, or -1 with errno set.
    int openFolder(const QStringList& components, QString* actualPath = nullptr) {
        if (!ensureRoot())
            return -1;
        // A duplicate of the root, so the loop can close each level as it goes down, and the
        // caller can close the result, without losing m_rootFd. With no components this duplicate
        // is the result, and it stands for the destination itself.
        int fd = ::fcntl(m_rootFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        // `requested` is the path as the archive has it and the key for looking up a level;
        // `actual` is the path on disk. They differ from the first level that had to take a
        // numbered name.
        QString requested;
        QString actual;
        for (const QString& component : components) {
            requested = requested.isEmpty() ? component : requested + QLatin1Char('/') + component;
            // The name an earlier entry ended up with at this level, so that entries of one
            // archive folder stay together even when that folder was numbered.
            QString name = m_folderNames.value(requested, component);
            int child = openChildFolder(fd, name, component);
            if (child < 0) {
                // close() may change errno, and the callers build their error from it.
                const int saved = errno;
                ::close(fd);
                errno = saved;
                return -1;
            }
            m_folderNames.insert(requested, name);
            actual = actual.isEmpty() ? name : actual + QLatin1Char('/') + name;
            ::close(fd);
            fd = child;
        }
        if (actualPath)
            *actualPath = actual;
        return fd;
    }

    // -1 until openFolder has succeeded once. The extraction uses it for hard links, after opening
    // the folder the link goes in.
    int rootFd() const { return m_rootFd; }

private:
    bool ensureRoot() {
        if (m_rootFd >= 0)
            return true;
        std::error_code failure;
        std::filesystem::create_directories(
            std::filesystem::path(QFile::encodeName(m_root).toStdString()), failure);
        // The failure is passed on through errno, so that openFolder's callers deal with one kind
        // of error.
        if (failure) {
            errno = failure.value();
            return false;
        }
        // Without O_NOFOLLOW, so the destination itself may be given through a link, such as a
        // "/proc/self/fd/N" path. Links are refused from the first level below it.
        m_rootFd =
            ::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return m_rootFd >= 0;
    }

    // `name` is the name used so far for this level (the entry's own, or a numbered one).
    static int openChildFolder(int parent, QString& name, const QString& original) {
        // With these flags a file or a link at this name makes openat fail instead of being opened
        // or followed.
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        // A missing folder takes two rounds: the first open fails, the folder is made, the second
        // open succeeds. The limit ends the loop if the folder keeps disappearing between the two
        // steps.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const QByteArray encoded = QFile::encodeName(name);
            const int child = ::openat(parent, encoded.constData(), flags);
            if (child >= 0)
                return child;
            if (errno == ENOENT) {
                // EEXIST means that somebody else made it in the meantime, and the next round
                // opens that one. The umask narrows the mode.
                if (::mkdirat(parent, encoded.constData(), 0777) != 0 && errno != EEXIST)
                    return -1;
                continue;
            }
            // A link may show up as either of these two errors when both flags are set. Others,
            // such as a missing permission, would not go away under another name.
            if (errno != ELOOP && errno != ENOTDIR)
                return -1;
            // Taken by a file or a link: a numbered folder of our own.
            for (int n = 1; n <= kMaxNumberedNames; ++n) {
                // Built from the entry's own name rather than the current one, so numbers do not
                // pile up on a name that is already numbered.
                const QString candidate = numberedExtractionName(original, true, n);
                const QByteArray c = QFile::encodeName(candidate);
                if (::mkdirat(parent, c.constData(), 0777) == 0) {
                    // `name` is a reference: openFolder stores it under the requested path, and
                    // later entries go to the same folder.
                    name = candidate;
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
};

// Runs `make` with `name`, then with its numbered forms while the name is taken. Returns the
// result of the first success (>= 0) with the name used, or -1 with errno.
template <typename Make>
int withFreeName(const QString& name, bool isDirectory, QString* used, Make make) {
    // Round 0 tries the plain name. There is no check beforehand whether a name is free: `make`
    // itself must fail with EEXIST when it is taken, as symlinkat, linkat and openat with O_EXCL
    // do, so nothing can slip in between a check and the creation.
    for (int n = 0; n <= kMaxNumberedNames; ++n) {
        const QString candidate = n == 0 ? name : numberedExtractionName(name, isDirectory, n);
        const int result = make(QFile::encodeName(candidate));
        if (result >= 0) {
            *used = candidate;
            return result;
        }
        // Other errors, such as a full disk, would be the same for every number.
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// A link target that stays inside the destination when read from the link's folder.
bool isConfinedLinkTarget(const QStringList& linkFolder, const QString& target) {
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    // Depth below the destination, which must not go under zero at any step. From the folder a/b,
    // "../../x" goes 2, 1, 0, 1 and is accepted; "../../../x" finds depth 0 at its third ".." and
    // is refused, whatever follows it.
    qsizetype depth = linkFolder.size();
    for (const QString& part : target.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (depth == 0)
                return false;
            --depth;
        } else {
            ++depth;
        }
    }
    return true;
}

// Closes its descriptor at the end of the scope, so that the returns and continues in the
// extraction loop need no close of their own.
class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int m_fd;
};

// Without a `selection` every entry is a candidate; an empty one matches nothing and ends in the
// selection-not-found error. The first failure ends the run, and entries written before it stay,
// so clearing the destination is left to the caller.
bool BVXADExtractCore(const Source& source, const QString& destination,
                      const std::optional<QStringList>& selection,
                      const std::optional<BVXADRenameMap>& map, BVXADError* error) {
    Utf8LocaleScope utf8;
    auto archive = BVXADOpenArchive(source, false, error);
    if (!archive)
        return false;

    QSet<QString> selected;
    if (selection) {
        for (const QString& path : *selection) {
            // Treated the same way as the entry names below, so "./docs/" in the selection matches
            // "docs" in the archive.
            const QString normalized = trimmedSlashes(BVXADNormalizeEntryName(path));
            if (!normalized.isEmpty())
                selected.insert(normalized);
        }
    }
    QHash<QString, QString> renames;
    if (map) {
        for (auto it = map->cbegin(); it != map->cend(); ++it) {
            // Two keys that normalize to the same path share one slot, and the later one in the
            // map's order wins.
            const QString key = trimmedSlashes(BVXADNormalizeEntryName(it.key()));
            if (!key.isEmpty())
                renames.insert(key, it.value());
        }
    }

    DestinationWriter writer(destination);
    // Normalized entry path -> path written below the destination, for hard links.
    QHash<QString, QString> written;
    std::vector<char> buffer;
    // Counts entries that were chosen and have a usable output path, even those passed over
    // afterwards, such as a link out of the destination. Its only use is to tell whether the
    // selection matched anything.
    int extracted = 0;
    bool sawEncrypted = false;
    const bool havePassword = !source.password.isEmpty();

    const QList<ScannedEntry>& entries = archive->entries();
    // The index also counts entries that are skipped, because seek takes a position in the
    // archive.
    for (int index = 0; index < entries.size(); ++index) {
        const ScannedEntry& entry = entries.at(index);
        if (isSkippedName(entry.name))
            continue;
        const QString name = trimmedSlashes(BVXADNormalizeEntryName(entry.name));
        // Such an entry is passed over without failing the extraction.
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || hasParentComponent(name))
            continue;
        // Choosing a folder chooses what is below it: with "docs" selected, "docs/a/b.txt" finds
        // its prefix "docs".
        if (selection && !longestListedPrefix(name, selected))
            continue;
        const bool isDirectory = entry.type == kTypeDirectory;
        sawEncrypted = sawEncrypted || entry.encrypted;
        // Folders carry no data and can be made without a password. For other entries, once an
        // encrypted one has been met without a password, the run stops there; with a password it
        // still stops at an encrypted entry in a format the library cannot decrypt.
        if (!isDirectory &&
            ((!havePassword && sawEncrypted) || (entry.encrypted && !archive->canDecrypt()))) {
            setPasswordError(error, archive->canDecrypt());
            return false;
        }

        // The longest renamed path that is the entry or a folder above it carries the entry.
        QString output = name;
        // With the renames a to x and a/b to y, the entry a/b/c.txt finds a/b first and becomes y
        // + /c.txt, that is y/c.txt.
        if (const auto renamed = longestListedPrefix(name, renames))
            output = renames.value(*renamed) + name.mid(renamed->size());
        // Checked again because the replacement comes from the caller's map, which has not been
        // through the test on the entry's name.
        if (output.startsWith(QLatin1Char('/')) || hasParentComponent(output))
            continue;
        QStringList components;
        // Empty and "." parts are dropped, so "a//./b" gives the two components a and b.
        for (const QString& part : output.split(QLatin1Char('/'))) {
            if (!part.isEmpty() && part != QLatin1String("."))
                components.append(part);
        }
        if (components.isEmpty())
            continue;
        ++extracted;

        if (isDirectory) {
            const int fd = writer.openFolder(components);
            if (fd < 0) {
                setPosixError(error, errno, output);
                return false;
            }
            ::close(fd);
            continue;
        }

        // What is left in `components` is the enclosing folder; for an item at the top it is
        // empty, and openFolder returns the destination itself.
        const QString leaf = components.takeLast();
        QString folderPath;
        const int folder = writer.openFolder(components, &folderPath);
        if (folder < 0) {
            setPosixError(error, errno, components.join(QLatin1Char('/')));
            return false;
        }
        FdCloser folderCloser(folder);
        // Taken from the path really used, so `written` holds the place on disk even below a
        // numbered folder.
        const QString prefix = folderPath.isEmpty() ? QString() : folderPath + QLatin1Char('/');
        QString used;

        if (entry.type == kTypeSymlink) {
            // Links pointing out of the destination are not made.
            if (!isConfinedLinkTarget(components, entry.symlink))
                continue;
            const QByteArray target = QFile::encodeName(entry.symlink);
            if (withFreeName(leaf, false, &used, [&](const QByteArray& candidate) {
                    return ::symlinkat(target.constData(), folder, candidate.constData());
                }) < 0) {
                BVXADSetError(error, BVXADErrorCannotCreateFile,
                              L10n::format(QStringLiteral("xad.error.createFile"), name));
                return false;
            }
            // Not entered in `written`, so a hard link to a symbolic link finds no target and is
            // passed over.
            continue;
        }
        // Size 0 marks a hard link that only points to an earlier entry. One that carries data of
        // its own goes on and is written as an ordinary file.
        if (!entry.hardlink.isEmpty() && entry.size == 0) {
            // Looked up by the name in the archive, which gives the path on disk: if a.txt was
            // renamed or numbered, the link is made to the file that took its place.
            const QString target =
                written.value(trimmedSlashes(BVXADNormalizeEntryName(entry.hardlink)));
            if (target.isEmpty())
                continue; // its file was not extracted
            const QByteArray from = QFile::encodeName(target);
            if (withFreeName(leaf, false, &used, [&](const QByteArray& candidate) {
                    return ::linkat(writer.rootFd(), from.constData(), folder,
                                    candidate.constData(), 0);
                }) < 0) {
                BVXADSetError(error, BVXADErrorCannotCreateFile,
                              L10n::format(QStringLiteral("xad.error.createFile"), name));
                return false;
            }
            // Entered as well, so that a later hard link may name this one.
            written.insert(name, prefix + used);
            continue;
        }
        if (entry.type != kTypeRegular)
            continue; // devices, pipes and sockets are not recreated

        // Read before creating anything, so a wrong password leaves no empty file behind.
        QString reason;
        // Headers between the last file read and this one, such as folders and entries not
        // selected, are passed over inside seek.
        if (!archive->seek(index, &reason)) {
            if (entry.encrypted)
                setPasswordError(error, archive->canDecrypt());
            else
                BVXADSetError(error, BVXADErrorExtractException, reason);
            return false;
        }
        buffer.resize(kCopyChunk);
        ssize_t n = archive->read(buffer.data(), buffer.size());
        if (n < 0) {
            // A failure on the first read is put down to the password when one was given or an
            // encrypted entry has been met, even if this entry is not marked as encrypted.
            if (havePassword || sawEncrypted)
                setPasswordError(error, archive->canDecrypt());
            else
                BVXADSetError(error, BVXADErrorUnreadableEntry,
                              L10n::format(QStringLiteral("xad.error.unreadableEntry"), name));
            return false;
        }
        // O_EXCL refuses a name that exists, links included, so no file is overwritten and the
        // next number is tried. An empty entry gets its file here too, and the copy loop then has
        // nothing to do.
        const int out = withFreeName(leaf, false, &used, [&](const QByteArray& candidate) {
            return ::openat(folder, candidate.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        });
        if (out < 0) {
            BVXADSetError(error, BVXADErrorCannotCreateFile,
                          L10n::format(QStringLiteral("xad.error.createFile"), name));
            return false;
        }
        FdCloser outCloser(out);
        const QByteArray usedEncoded = QFile::encodeName(used);
        // A broken entry leaves no truncated file that would look complete.
        auto discard = [&] { ::unlinkat(folder, usedEncoded.constData(), 0); };
        // `n` is the number of bytes waiting in the buffer; the piece read for the password check
        // is the first one written.
        while (n > 0) {
            const char* data = buffer.data();
            ssize_t left = n;
            while (left > 0) {
                // write() may take fewer bytes than offered, so the pointer and the rest move on
                // by what it took.
                const ssize_t w = ::write(out, data, size_t(left));
                if (w < 0 && errno == EINTR)
                    continue;
                // Zero counts as a failure as well, or the loop could go round for ever without
                // progress.
                if (w <= 0) {
                    discard();
                    BVXADSetError(error, BVXADErrorCannotWriteFile,
                                  L10n::format(QStringLiteral("xad.error.writeFile"), name));
                    return false;
                }
                data += w;
                left -= w;
            }
            n = archive->read(buffer.data(), buffer.size());
        }
        if (n < 0) {
            discard();
            if (entry.encrypted)
                setPasswordError(error, archive->canDecrypt());
            else
                BVXADSetError(error, BVXADErrorExtractException, archive->readerError());
            return false;
        }
        // Set after the last write, since writing would change the date again.
        if (entry.modificationDate) {
            const qint64 ms = entry.modificationDate->toMSecsSinceEpoch();
            timespec times[2];
            times[0].tv_sec = 0;
            // Leaves the access time as it is; only the modification time comes from the archive.
            times[0].tv_nsec = UTIME_OMIT;
            times[1].tv_sec = time_t(ms / 1000);
            times[1].tv_nsec = long(ms % 1000) * 1000000;
            // Dates before 1970 have a negative remainder, and futimens wants nanoseconds from 0
            // to 999999999. For -1500 ms the division gives -1 s and -500000000 ns, which becomes
            // -2 s and 500000000 ns.
            if (times[1].tv_nsec < 0) {
                times[1].tv_sec -= 1;
                times[1].tv_nsec += 1000000000;
            }
            ::futimens(out, times); // a date that cannot be set is not worth failing over
        }
        // Entered only once the file is complete.
        written.insert(name, prefix + used);
    }

    // Without a selection, an archive that yields nothing is still a success.
    if (selection && extracted == 0) {
        BVXADSetError(error, BVXADErrorSelectionNotFound,
                      L10n::s(QStringLiteral("xad.error.selectionNotFound")));
        return false;
    }
    return true;
}

} // namespace

// Takes off leading "./" pairs first and then leading slashes: ".//a/b" becomes "a/b". Trailing
// slashes stay, and callers that compare paths cut them with trimmedSlashes. A name made of
// nothing else comes back empty.
QString BVXADNormalizeEntryName(const QString& name) {
    qsizetype start = 0;
    while (name.mid(start, 2) == QLatin1String("./"))
        start += 2;
    while (start < name.size() && name.at(start) == QLatin1Char('/'))
        ++start;
    return name.mid(start);
}

// True as soon as the library could be opened. Functions missing from it are reported only when an
// archive is opened.
bool BVXADLoadFramework(BVXADError* error) {
    return loadedApi(error).has_value();
}

// Makes the next call load the library again, even if the name is the same. The previous library
// stays open, so work that already has its copy of the table is not disturbed.
void BVXADSetFrameworkLibraryName(const QString& libraryName) {
    LoaderState& s = loader();
    std::lock_guard lock(s.mutex);
    s.libraryName = libraryName;
    s.attempted = false;
    s.loaded = false;
    s.loadError = {};
    s.api = {};
}

// Nothing means failure, while an empty list means an archive with nothing to show. Names are
// given as the archive has them, not normalized; the selection of an extraction accepts them in
// that form.
std::optional<QList<BVXADArchiveEntry>>
BVXADListArchive(const QStringList& volumes, const QString& password, BVXADError* error) {
    Utf8LocaleScope utf8;
    // A listing shows sizes, so a compressed single file is decompressed once to measure it when
    // its size is not stated.
    const auto archive = BVXADOpenArchive(makeSource(volumes, password), true, error);
    if (!archive)
        return std::nullopt;
    QList<BVXADArchiveEntry> list;
    for (const ScannedEntry& e : archive->entries()) {
        if (isSkippedName(e.name))
            continue;
        BVXADArchiveEntry entry;
        entry.name = e.name;
        entry.size = e.size;
        entry.directory = e.type == kTypeDirectory;
        entry.encrypted = e.encrypted;
        entry.modificationDate = e.modificationDate;
        list.append(std::move(entry));
    }
    return list;
}

std::optional<QList<BVXADArchiveEntry>>
BVXADListArchive(const QString& path, const QString& password, BVXADError* error) {
    return BVXADListArchive(QStringList{path}, password, error);
}

bool BVXADExtractArchive(const QStringList& volumes, const QString& destination,
                         const QString& password, BVXADError* error) {
    return BVXADExtractCore(makeSource(volumes, password), destination, std::nullopt, std::nullopt,
                            error);
}

bool BVXADExtractArchive(const QString& path, const QString& destination, const QString& password,
                         BVXADError* error) {
    return BVXADExtractArchive(QStringList{path}, destination, password, error);
}

bool BVXADExtractArchiveEntries(const QStringList& volumes, const QString& destination,
                                const QString& password, const QStringList& entries,
                                const std::optional<BVXADRenameMap>& map, BVXADError* error) {
    // `entries` is passed on as a selection even when it is empty, and then nothing matches;
    // extracting everything is what BVXADExtractArchive is for.
    return BVXADExtractCore(makeSource(volumes, password), destination, entries, map, error);
}

bool BVXADExtractArchiveEntries(const QString& path, const QString& destination,
                                const QString& password, const QStringList& entries,
                                const std::optional<BVXADRenameMap>& map, BVXADError* error) {
    return BVXADExtractArchiveEntries(QStringList{path}, destination, password, entries, map,
                                      error);
}

// Scans the headers to the end before it answers, so an archive with encrypted headers gives
// nothing here, as no password is passed.
std::optional<QString> BVXADArchiveFormatName(const QString& path) {
    Utf8LocaleScope utf8;
    const auto archive = BVXADOpenArchive(makeSource({path}, {}), false, nullptr);
    if (!archive)
        return std::nullopt;
    return archive->formatName();
}

// 2 means encrypted, 1 not encrypted, and 0 that it cannot be told: the archive did not open for
// another reason or has no entries.
int BVXADArchiveEncryptionStatus(const QString& path) {
    Utf8LocaleScope utf8;
    BVXADError error;
    // Opened without a password on purpose: an archive that hides even its names fails with the
    // password code, which is itself the answer.
    const auto archive = BVXADOpenArchive(makeSource({path}, {}), false, &error);
    if (!archive)
        return error.domain == QLatin1String(BVXADErrorDomain) && error.code == BVXADErrorPassword
                   ? 2
                   : 0;
    if (archive->entries().isEmpty())
        return 0;
    return archive->hasEncryptedEntries() ? 2 : 1;
}
