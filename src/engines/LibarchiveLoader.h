#pragma once

#include "engines/LibarchiveBridge.h"

#include <QString>

#include <optional>

#include <locale.h>
#include <sys/types.h>

// The pieces of the bridge (LibarchiveBridge.h) share what is declared here and in
// LibarchiveReader.h and LibarchiveWriter.h; nothing outside the bridge uses them.
namespace libarchive {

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
    int (*read_support_format_tar)(archive*) = nullptr;
    int64_t (*filter_bytes)(archive*, int) = nullptr;

    bool complete = false; // every required function was found
};

// ---------------------------------------------------------------------------------------------
// Errors

void setError(LibarchiveError* error, int code, const QString& message,
              const char* domain = LibarchiveErrorDomain);
void setPosixError(LibarchiveError* error, int errnoValue, const QString& relativePath);
// A password is missing or wrong; or the entry is encrypted in a way the library cannot read,
// which no password would change, and the text says so.
void setPasswordError(LibarchiveError* error, bool libraryCanDecrypt);

// ---------------------------------------------------------------------------------------------
// Loading

// The library's functions, or nothing with the load error.
std::optional<Api> loadedApi(LibarchiveError* error);

// The name of the library this process loads (see LibarchiveSetLibraryName()).
QString libraryName();

// ---------------------------------------------------------------------------------------------
// Names are converted to UTF-8 by the library according to the thread's character type locale;
// the bridge runs every library call under a UTF-8 one so names never depend on the process's.

locale_t utf8Locale();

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

} // namespace libarchive
