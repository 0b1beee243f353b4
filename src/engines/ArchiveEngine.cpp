/*
 * Holds the value logic the archive code shares: entries with their identity and hash, the names
 * and extensions of the formats, and the texts of errors. File names pass through one chain, in
 * which normalizedFilename() strips known archive extensions one by one and then adds the one for
 * the chosen format. Errors carry a kind with a detail or an attempt count, from which
 * errorDescription() builds the text for the user and caseName() a fixed identifier; what() joins
 * the two.
 */
#include "engines/ArchiveEngine.h"

#include "text/L10n.h"

#include <QFileInfo>

#include <filesystem>
#include <system_error>

// Each call draws a new random id, so two entries made from the same name and path still differ in
// it.
ArchiveEntry ArchiveEntry::make(QString name, QString path, qint64 byteCount, bool isDirectory,
                                std::optional<QDateTime> modifiedAt) {
    return ArchiveEntry{QUuid::createUuid(), std::move(name), std::move(path),
                        byteCount,           isDirectory,     std::move(modifiedAt)};
}

// A missing time is hashed as -1, the same as one millisecond before the epoch. Such a collision
// is harmless, since a hash need not be unique.
size_t qHash(const ArchiveEntry& entry, size_t seed) noexcept {
    return qHashMulti(seed, entry.id, entry.name, entry.path, entry.byteCount, entry.isDirectory,
                      entry.modifiedAt ? entry.modifiedAt->toMSecsSinceEpoch() : qint64(-1));
}

namespace CompressionFormats {

// The switch has no default, so a compiler can warn when a new format is not handled. A value
// outside the enumerators gives an empty string.
QString rawValue(CompressionFormat format) {
    switch (format) {
    case CompressionFormat::zip:
        return QStringLiteral("ZIP");
    case CompressionFormat::tar:
        return QStringLiteral("TAR");
    case CompressionFormat::xz:
        return QStringLiteral("XZ");
    case CompressionFormat::sevenZip:
        return QStringLiteral("7Z");
    case CompressionFormat::rar:
        return QStringLiteral("RAR");
    }
    return {};
}

// Searches through rawValue(), so the two directions cannot disagree. The match is exact and
// case-sensitive: "ZIP" is found, "zip" gives nullopt.
std::optional<CompressionFormat> fromRawValue(const QString& raw) {
    for (CompressionFormat f : allCases) {
        if (rawValue(f) == raw)
            return f;
    }
    return std::nullopt;
}

QString fileExtension(CompressionFormat format) {
    switch (format) {
    case CompressionFormat::zip:
        return QStringLiteral("zip");
    case CompressionFormat::tar:
        return QStringLiteral("tar");
    // An xz archive gets a double extension, which is why stripping has to repeat: one pass would
    // leave the ".tar".
    case CompressionFormat::xz:
        return QStringLiteral("tar.xz");
    case CompressionFormat::sevenZip:
        return QStringLiteral("7z");
    case CompressionFormat::rar:
        return QStringLiteral("rar");
    }
    return {};
}

bool takesPassword(CompressionFormat format) {
    return format == CompressionFormat::zip || format == CompressionFormat::sevenZip ||
           format == CompressionFormat::rar;
}

// Entries must be lower case and without a dot, because the lookup lowercases the extension and
// cuts the dot off first. The set is built once, on the first call.
const QSet<QString>& knownArchiveExtensions() {
    static const QSet<QString> extensions{
        QStringLiteral("zip"),  QStringLiteral("tar"), QStringLiteral("xz"),  QStringLiteral("7z"),
        QStringLiteral("rar"),  QStringLiteral("gz"),  QStringLiteral("bz2"), QStringLiteral("bz"),
        QStringLiteral("lzma"), QStringLiteral("zst")};
    return extensions;
}

namespace {

// The extension of the last path component: the text after its last ".", empty when the
// component has none or is only a leading-dot name such as ".zip".
qsizetype extensionDot(const QString& name) {
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Gives the position of the dot, or -1 for no extension. Without a slash the index is -1, so
    // ".zip" has its dot at 0 and is rejected, as is "a/.zip" with the slash at 1 and the dot at
    // 2. A dot in a folder name lies before the slash and is rejected too, and "name." has nothing
    // after its dot.
    if (dot <= slash + 1 || dot == name.size() - 1)
        return -1;
    return dot;
}

} // namespace

// Removes extensions from the end until one is unknown: "photos.TAR.gz" becomes "photos.TAR", then
// "photos", while "report.v2.zip" stops at "report.v2". The dot found is at index 1 or later, so
// each round shortens the name but leaves something of it.
QString strippingAccumulatedArchiveExtensions(const QString& name) {
    QString current = name;
    for (;;) {
        if (current.isEmpty())
            return current;
        const qsizetype dot = extensionDot(current);
        if (dot < 0)
            return current;
        const QString ext = current.mid(dot + 1).toLower();
        if (!knownArchiveExtensions().contains(ext))
            return current;
        const QString stripped = current.left(dot);
        if (stripped == current)
            return current;
        current = stripped;
    }
}

QString normalizedFilename(const QString& name, CompressionFormat format) {
    QString base = strippingAccumulatedArchiveExtensions(name);
    // Only an empty input gets here, since stripping does not empty a name that had characters.
    if (base.isEmpty())
        base = QStringLiteral("Archive");
    // Changing the format replaces the old extension: "photos.zip" for xz becomes "photos.tar.xz".
    return base + QLatin1Char('.') + fileExtension(format);
}

} // namespace CompressionFormats

QString ArchiveEngineError::errorDescription() const {
    switch (m_kind) {
    case Kind::unsupportedFormat:
        return L10n::format(QStringLiteral("error.unsupportedFormat"), m_detail);
    case Kind::extractionFailed:
        return L10n::format(QStringLiteral("error.extractionFailed"), m_detail);
    case Kind::compressionFailed:
        return L10n::format(QStringLiteral("error.compressionFailed"), m_detail);
    case Kind::passwordRequired:
        // A detail given here is the whole message, not a value to insert into a text as in the
        // cases above.
        return m_detail.isEmpty() ? L10n::s(QStringLiteral("error.passwordRequired")) : m_detail;
    case Kind::diskImageNeedsManualMount:
        return L10n::format(QStringLiteral("error.diskImageManualMount"), m_detail);
    case Kind::passwordAttemptsExhausted:
        // The number of attempts goes through L10n::count() and not format(), and m_detail is not
        // used.
        return L10n::count(QStringLiteral("error.passwordAttemptsExhausted"), qint64(m_attempts));
    case Kind::invalidZipArchive:
        return L10n::s(QStringLiteral("error.invalidZip"));
    case Kind::noCompressionSources:
        return L10n::s(QStringLiteral("error.noSources"));
    case Kind::unsupportedUntilEngineIntegrated:
        return L10n::s(QStringLiteral("error.engineUnavailable"));
    case Kind::notAnArchiveExecutable:
        return L10n::s(QStringLiteral("error.notAnArchiveExecutable"));
    }
    return {};
}

// These identifiers do not go through L10n, so they stay the same whatever the language of the
// description.
QString ArchiveEngineError::caseName() const {
    switch (m_kind) {
    case Kind::unsupportedFormat:
        return QStringLiteral("unsupportedFormat");
    case Kind::extractionFailed:
        return QStringLiteral("extractionFailed");
    case Kind::compressionFailed:
        return QStringLiteral("compressionFailed");
    case Kind::passwordRequired:
        return QStringLiteral("passwordRequired");
    case Kind::diskImageNeedsManualMount:
        return QStringLiteral("diskImageNeedsManualMount");
    case Kind::passwordAttemptsExhausted:
        return QStringLiteral("passwordAttemptsExhausted");
    case Kind::invalidZipArchive:
        return QStringLiteral("invalidZipArchive");
    case Kind::noCompressionSources:
        return QStringLiteral("noCompressionSources");
    case Kind::unsupportedUntilEngineIntegrated:
        return QStringLiteral("unsupportedUntilEngineIntegrated");
    case Kind::notAnArchiveExecutable:
        return QStringLiteral("notAnArchiveExecutable");
    }
    return {};
}

// Builds the text again on each call and keeps it in m_what, because the returned pointer needs
// storage that outlives the call. It stays valid until the next call or the end of this object.
const char* ArchiveEngineError::what() const noexcept {
    try {
        m_what = (caseName() + QStringLiteral(": ") + errorDescription()).toStdString();
    } catch (...) {
        // Building the strings can throw, for example when memory runs out, and an exception
        // leaving a noexcept function ends the program. A literal needs no allocation.
        return "ArchiveEngineError";
    }
    return m_what.c_str();
}
