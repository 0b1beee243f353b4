/*
 * Opens the archive library at run time and turns its exported functions into a table of typed
 * pointers, so a library that cannot be opened becomes an error value. One process-wide state,
 * guarded by a mutex, holds the library name, the outcome of the load and the table. The first
 * request for the table does the loading; later ones get a copy of the table or the same stored
 * error until another library name is set. The error setters and the UTF-8 locale stand apart from
 * that state and take no lock.
 */
#include "engines/LibarchiveLoader.h"

#include "text/L10n.h"

#include <QFile>

#include <mutex>

#include <dlfcn.h>

namespace libarchive {

namespace {

// F is deduced from the slot, so the cast takes its signature from the Api field. dlsym knows only
// the name: a field declared with the wrong signature still resolves and goes wrong when called. A
// missing symbol leaves the slot null.
template <typename F> bool resolve(void* handle, const char* name, F& slot) {
    slot = reinterpret_cast<F>(::dlsym(handle, name));
    return slot != nullptr;
}

// The lookups joined with &= are the required ones. The operator does not short-circuit, so one
// missing symbol clears ok while the rest are still looked up.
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
    // Settled before the lookups below, whose results are dropped: those functions are optional,
    // and a caller must test such a pointer for null before using it.
    api.complete = ok;
    resolve(handle, "archive_read_open_filenames", api.read_open_filenames);
    resolve(handle, "archive_read_open", api.read_open);
    resolve(handle, "archive_read_support_format_tar", api.read_support_format_tar);
    resolve(handle, "archive_filter_bytes", api.filter_bytes);
    resolve(handle, "archive_read_add_passphrase", api.read_add_passphrase);
    resolve(handle, "archive_read_has_encrypted_entries", api.read_has_encrypted_entries);
    resolve(handle, "archive_entry_pathname_utf8", api.entry_pathname_utf8);
    resolve(handle, "archive_entry_symlink_utf8", api.entry_symlink_utf8);
    resolve(handle, "archive_entry_hardlink_utf8", api.entry_hardlink_utf8);
    resolve(handle, "archive_entry_is_data_encrypted", api.entry_is_data_encrypted);
    resolve(handle, "archive_entry_is_metadata_encrypted", api.entry_is_metadata_encrypted);
    resolve(handle, "archive_filter_bytes", api.filter_bytes);
    return api;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Errors

void setError(LibarchiveError* error, int code, const QString& message, const char* domain) {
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
    // Both cases carry the same code, so only the text tells them apart.
    setError(error, LibarchiveErrorPassword,
             L10n::s(libraryCanDecrypt
                         ? QStringLiteral(L10N_KEY("xad.error.password"))
                         : QStringLiteral(L10N_KEY("xad.error.encryptionUnsupported"))));
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

// While attempted is false the outcome fields mean nothing yet. Once it is true, loaded decides
// which one counts: api if set, loadError if not.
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

} // namespace

// The library's functions, or nothing with the load error.
std::optional<Api> loadedApi(LibarchiveError* error) {
    LoaderState& s = loader();
    std::lock_guard lock(s.mutex);
    if (!s.attempted) {
        // Set before the outcome is known, so a failure is remembered too and dlopen is not
        // retried on every call. The lock is held throughout, so threads arriving together cause a
        // single load.
        s.attempted = true;
        // Handles stay open for the process: function pointers handed out may still be in use.
        void* handle =
            ::dlopen(QFile::encodeName(s.libraryName).constData(), RTLD_NOW | RTLD_LOCAL);
        // RTLD_NOW binds the library's own undefined functions at once, so an unmet dependency
        // ends in the else branch rather than in a later call.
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
    // A copy taken under the lock, which stays usable after LibarchiveSetLibraryName clears the
    // stored one. Having a value means the library opened; whether every required function was
    // found is in Api::complete.
    return s.api;
}

QString libraryName() {
    LoaderState& s = loader();
    std::lock_guard lock(s.mutex);
    return s.libraryName;
}

// ---------------------------------------------------------------------------------------------
// Names are converted to UTF-8 by the library according to the thread's character type locale;
// the bridge runs every library call under a UTF-8 one so names never depend on the process's.

locale_t utf8Locale() {
    // Built once, from the first of these names the system has, and shared from then on, so
    // callers must not free it. With none installed the result is null, and uselocale treats null
    // as a query that changes nothing.
    static const locale_t utf8 = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            if (locale_t l = ::newlocale(LC_CTYPE_MASK, name, locale_t(nullptr)))
                return l;
        }
        return locale_t(nullptr);
    }();
    return utf8;
}

} // namespace libarchive

using namespace libarchive;

// On success the error argument is left as it was, so go by the return value.
bool LibarchiveLoad(LibarchiveError* error) {
    return loadedApi(error).has_value();
}

// Opens nothing itself: clearing attempted makes the next loadedApi call try the new name. Tables
// already handed out keep pointing into the earlier library.
void LibarchiveSetLibraryName(const QString& libraryName) {
    LoaderState& s = loader();
    std::lock_guard lock(s.mutex);
    s.libraryName = libraryName;
    s.attempted = false;
    s.loaded = false;
    s.loadError = {};
    s.api = {};
}
