#pragma once

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <string>

// One member of an archive, or one item of a mounted disk image.
struct ArchiveEntry {
    QUuid id;
    QString name;
    QString path;
    qint64 byteCount = 0;
    bool isDirectory = false;
    std::optional<QDateTime> modifiedAt;

    // A fresh id for every entry of every listing.
    static ArchiveEntry make(QString name, QString path, qint64 byteCount, bool isDirectory,
                             std::optional<QDateTime> modifiedAt);

    bool operator==(const ArchiveEntry& other) const = default;
};

// Every member relocates by a plain memory move, so a growing list of a large listing is
// reallocated in place instead of being moved entry by entry.
Q_DECLARE_TYPEINFO(ArchiveEntry, Q_RELOCATABLE_TYPE);

size_t qHash(const ArchiveEntry& entry, size_t seed = 0) noexcept;

// The step a creation is in when it reports progress.
enum class ArchiveProgressPhase { preparing, writing };

// Receives a phase and a fraction in [0, 1] (none while there is no measure). Called from any
// thread.
using ArchiveProgressCallback =
    std::function<void(ArchiveProgressPhase phase, std::optional<double> fraction)>;

// The formats a new archive can be written in.
enum class CompressionFormat { zip, tar, xz, sevenZip, rar };

namespace CompressionFormats {

inline constexpr std::array<CompressionFormat, 5> allCases = {
    CompressionFormat::zip, CompressionFormat::tar, CompressionFormat::xz,
    CompressionFormat::sevenZip, CompressionFormat::rar};

// "ZIP", "TAR", "XZ", "7Z", "RAR"
QString rawValue(CompressionFormat format);
inline QString id(CompressionFormat format) {
    return rawValue(format);
}
// Exactly one of the raw values, case-sensitive.
std::optional<CompressionFormat> fromRawValue(const QString& raw);
// "zip", "tar", "tar.xz", "7z", "rar"
QString fileExtension(CompressionFormat format);

// Lower-case extensions that count as archive extensions when a name is normalised.
const QSet<QString>& knownArchiveExtensions();

// backup.tar.gz -> backup, photos.zip.7z -> photos, notes.txt -> notes.txt
QString strippingAccumulatedArchiveExtensions(const QString& name);
// Strips accumulated archive extensions, uses "Archive" for an empty result, then appends the
// format's extension.
QString normalizedFilename(const QString& name, CompressionFormat format);
// Whether the format can be encrypted (zip, 7z, rar). A password given for tar or tar.xz is
// ignored by the engine and should not be kept by its caller.
bool takesPassword(CompressionFormat format);

} // namespace CompressionFormats

// How hard a new archive is compressed, from storing only to the smallest archive; `standard`
// is each tool's own default.
enum class CompressionLevel { storage, fastest, fast, standard, better, best };

namespace CompressionLevels {
inline constexpr std::array<CompressionLevel, 6> allCases = {
    CompressionLevel::storage,  CompressionLevel::fastest, CompressionLevel::fast,
    CompressionLevel::standard, CompressionLevel::better,  CompressionLevel::best};
} // namespace CompressionLevels

// The level of a new archive and what it leaves out. Items inside the chosen folders are left
// out by their own name, at any depth; an item chosen by name is always archived.
struct ArchiveCreationOptions {
    CompressionLevel level = CompressionLevel::standard;
    bool excludeHidden = false;         // names that start with "."
    bool excludeTemporary = false;      // leftovers of editors and office programs
    bool excludeVersionControl = false; // the folders of version-control systems
    // Set when the program names the archive (the file manager's zip commands), not the user:
    // it then takes the first free name among the destination's own and "<stem> 2.<extension>",
    // "<stem> 3.<extension>", ..., in the destination's folder, and replaces nothing, not even
    // what takes the name while the archive is written. Empty: the name is the user's choice.
    QString freeNameStem = {};

    bool operator==(const ArchiveCreationOptions& other) const = default;
};

// What engines and the workspace model raise. Each case carries the user-facing detail its
// description is built from.
class ArchiveEngineError : public std::exception {
public:
    enum class Kind {
        unsupportedFormat,
        extractionFailed,
        compressionFailed,
        passwordRequired,
        diskImageNeedsManualMount,
        passwordAttemptsExhausted,
        invalidZipArchive,
        noCompressionSources,
        unsupportedUntilEngineIntegrated,
        notAnArchiveExecutable,
    };

    static ArchiveEngineError unsupportedFormat(QString detail) {
        return {Kind::unsupportedFormat, std::move(detail)};
    }
    static ArchiveEngineError extractionFailed(QString detail) {
        return {Kind::extractionFailed, std::move(detail)};
    }
    static ArchiveEngineError compressionFailed(QString detail) {
        return {Kind::compressionFailed, std::move(detail)};
    }
    static ArchiveEngineError passwordRequired(QString detail = {}) {
        return {Kind::passwordRequired, std::move(detail)};
    }
    static ArchiveEngineError diskImageNeedsManualMount(QString detail) {
        return {Kind::diskImageNeedsManualMount, std::move(detail)};
    }
    static ArchiveEngineError passwordAttemptsExhausted(int attempts) {
        ArchiveEngineError e{Kind::passwordAttemptsExhausted, {}};
        e.m_attempts = attempts;
        return e;
    }
    static ArchiveEngineError invalidZipArchive() { return {Kind::invalidZipArchive, {}}; }
    static ArchiveEngineError noCompressionSources() { return {Kind::noCompressionSources, {}}; }
    static ArchiveEngineError unsupportedUntilEngineIntegrated() {
        return {Kind::unsupportedUntilEngineIntegrated, {}};
    }
    static ArchiveEngineError notAnArchiveExecutable() {
        return {Kind::notAnArchiveExecutable, {}};
    }

    Kind kind() const { return m_kind; }
    const QString& detail() const { return m_detail; }
    int attempts() const { return m_attempts; }

    // The user-facing text, looked up in the current interface language each time.
    QString errorDescription() const;
    // The case's name ("extractionFailed"), for logs and the bench harness.
    QString caseName() const;
    const char* what() const noexcept override;

    bool operator==(const ArchiveEngineError& other) const {
        return m_kind == other.m_kind && m_detail == other.m_detail &&
               m_attempts == other.m_attempts;
    }

private:
    ArchiveEngineError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {}

    Kind m_kind;
    QString m_detail;
    int m_attempts = 0;
    mutable std::string m_what;
};

// The engine interface. Calls block until the work is done and are safe on any thread (never
// call them on the GUI thread). Failures are thrown as ArchiveEngineError, or as
// std::system_error / std::filesystem::filesystem_error passed through unchanged.
class ArchiveEngineProtocol {
public:
    using EntryMap = QMap<QString, QString>;

    virtual ~ArchiveEngineProtocol() = default;

    // Members in the order the engine reads them. An empty password means none is given.
    virtual QList<ArchiveEntry> listContents(const QString& archivePath,
                                             const std::optional<QString>& password) = 0;
    // Extracts into `destination` without overwriting anything there. `onlyEntries` maps a
    // member path to its destination-relative path; absent or empty extracts everything.
    virtual void extract(const QString& archivePath, const QString& destination,
                         const std::optional<QString>& password,
                         const std::optional<EntryMap>& onlyEntries) = 0;
    // Writes a new archive at `destination` and gives the path it was placed at: `destination`,
    // or the free name it took (ArchiveCreationOptions::freeNameStem), in the folder chosen at the
    // start, named where that folder is by then.
    virtual QString createArchive(const QStringList& sources, const QString& destination,
                                  CompressionFormat format, const std::optional<QString>& password,
                                  const ArchiveProgressCallback& progress,
                                  const ArchiveCreationOptions& options) = 0;

    void extract(const QString& archivePath, const QString& destination,
                 const std::optional<QString>& password) {
        extract(archivePath, destination, password, std::nullopt);
    }
    QString createArchive(const QStringList& sources, const QString& destination,
                          CompressionFormat format, const std::optional<QString>& password,
                          const ArchiveProgressCallback& progress) {
        return createArchive(sources, destination, format, password, progress, {});
    }
};

// Lists a mounted disk image (or any folder) as archive entries. Hidden items and the
// contents of hidden folders are skipped; symbolic links are listed, never entered.
// Throws std::filesystem::filesystem_error when an item cannot be read; an empty list when
// the root cannot be walked at all.
QList<ArchiveEntry> archiveEntriesInMountedDirectory(const QString& root);
