#include "engines/ArchiveLibraryFallback.h"

#include "engines/ArchiveFileTypes.h"
#include "engines/LibarchiveBridge.h"
#include "engines/RarArchiveProbe.h"
#include "text/L10n.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int> libraryReads{0};

ArchiveEngineError lockedRar() {
    return ArchiveEngineError::extractionFailed(L10n::s(QStringLiteral("fallback.error.locked")));
}

// The words by which the workspace model takes an error for a password failure.
// A library message that holds one must not reach the user through this road:
// it would start prompts for a password the library cannot use.
bool soundsLikePasswordFailure(const QString& text) {
    const QString lower = text.toLower();
    for (const char* word : {"password", "pkzip", "encryption key", "passphrase", "encrypted"}) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return text.contains(QStringLiteral("密码")) || text.contains(QStringLiteral("加密"));
}

bool libraryCannotOpen(const LibarchiveError& error) {
    if (error.domain != QLatin1String(LibarchiveErrorDomain))
        return false;
    switch (error.code) {
    case LibarchiveErrorLibraryMissing:
    case LibarchiveErrorLibraryIncomplete:
    case LibarchiveErrorOpenException:
    case LibarchiveErrorCannotOpen:
        return true;
    default:
        return false;
    }
}

ArchiveEngineError mapped(const LibarchiveError& error, const QString& archivePath,
                          const ArchiveEngineError& toolError) {
    // The library knows the file no better than the tool: the tool's words are
    // the truer ones ("cannot open the file as archive").
    if (libraryCannotOpen(error))
        return toolError;
    if ((error.domain == QLatin1String(LibarchiveErrorDomain) &&
         error.code == LibarchiveErrorPassword) ||
        soundsLikePasswordFailure(error.localizedDescription))
        return lockedRar();
    const QString detail = error.localizedDescription.trimmed();
    return ArchiveEngineError::extractionFailed(detail.isEmpty() ? QFileInfo(archivePath).fileName()
                                                                 : detail);
}

// What the library is given to read: the archive, or every volume of a RAR set
// that starts with it. Refuses what the library would misread: encrypted RAR
// (it cannot decrypt it and, for RAR 5 members, hands out the cipher text as
// the file) and a set with a volume missing.
QStringList readableVolumes(const QString& archivePath, bool extracting,
                            const ArchiveEngineError& toolError) {
    // The library reads an empty file as an empty archive; there is no archive in it.
    if (QFileInfo(archivePath).size() == 0)
        throw toolError;
    const std::optional<RarArchiveInfo> first = RarArchiveProbe::probe(archivePath);
    if (!first)
        return {archivePath};
    if (first->headersEncrypted)
        throw lockedRar();
    if (!first->isVolume) {
        if (extracting && first->encryptedEntries)
            throw lockedRar();
        return {archivePath};
    }

    const QStringList volumes = RarArchiveProbe::volumeSet(archivePath);
    bool encrypted = first->encryptedEntries;
    std::optional<RarArchiveInfo> last = first;
    for (qsizetype i = 1; i < volumes.size(); ++i) {
        last = RarArchiveProbe::probe(volumes.at(i));
        if (last && last->headersEncrypted)
            throw lockedRar();
        encrypted = encrypted || (last && last->encryptedEntries);
    }
    if (extracting && encrypted)
        throw lockedRar();
    if (last && last->sawEnd && last->moreVolumesFollow) {
        throw ArchiveEngineError::extractionFailed(
            L10n::format(QStringLiteral("fallback.error.missingVolume"),
                         RarArchiveProbe::nextVolumeName(volumes.last())));
    }
    return volumes;
}

QString withoutTrailingSlashes(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The library's entries as the tool listing gives them: a folder's trailing "/" dropped, no
// entry for the archive's own "." folder. A member stored more than once (tar -r, tar -u) is
// listed once, as its last copy, which is the one extraction gives.
QList<ArchiveEntry> engineEntries(const QList<LibarchiveEntry>& listed) {
    QList<ArchiveEntry> entries;
    entries.reserve(listed.size());
    QHash<QString, qsizetype> listedAt; // a file's path as extraction reads it -> its entry
    for (const LibarchiveEntry& e : listed) {
        const QString path = withoutTrailingSlashes(e.name);
        if (path.isEmpty() || path == QLatin1String(".") || path == QLatin1String("./") ||
            path == QLatin1String("/"))
            continue;
        const bool directory = e.directory || e.name.endsWith(QLatin1Char('/'));
        const QString name = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        ArchiveEntry entry = ArchiveEntry::make(name.isEmpty() ? path : name, path,
                                                directory ? 0 : std::max<qint64>(e.size, 0),
                                                directory, e.modificationDate);
        if (!directory) {
            QString key = withoutTrailingSlashes(LibarchiveNormalizeEntryName(path));
            if (const auto at = listedAt.constFind(key); at != listedAt.cend()) {
                entries[*at] = std::move(entry);
                continue;
            }
            listedAt.insert(std::move(key), entries.size());
        }
        entries.append(std::move(entry));
    }
    return entries;
}

// Extracts `volumes` (all of it, or `members` and what lies below them) into `staging`. Selected
// members the archive does not hold are not an error: the caller's merge finds them missing.
bool extractVolumes(const QStringList& volumes, const QString& staging, const QString& password,
                    const QStringList& members, LibarchiveError* error, QStringList* notRecreated,
                    QStringList* damage) {
    // The engine judges the links of the whole staged tree, whichever reader wrote it.
    constexpr LibarchiveLinks links = LibarchiveLinks::judgedByCaller;
    bool done;
    if (members.isEmpty()) {
        done = volumes.size() == 1
                   ? LibarchiveExtractArchive(volumes.constFirst(), staging, password, error,
                                              links, notRecreated, damage)
                   : LibarchiveExtractArchive(volumes, staging, password, error, links,
                                              notRecreated, damage);
    } else {
        done =
            volumes.size() == 1
                ? LibarchiveExtractArchiveEntries(volumes.constFirst(), staging, password, members,
                                                  std::nullopt, error, links, notRecreated, damage)
                : LibarchiveExtractArchiveEntries(volumes, staging, password, members, std::nullopt,
                                                  error, links, notRecreated, damage);
    }
    return done || (error->domain == QLatin1String(LibarchiveErrorDomain) &&
                    error->code == LibarchiveErrorSelectionNotFound);
}

// A tar's failure in the library's own words (a damaged or truncated stream), or the file's name.
ArchiveEngineError tarError(const LibarchiveError& error, const QString& archivePath) {
    const QString detail = error.localizedDescription.trimmed();
    return ArchiveEngineError::extractionFailed(detail.isEmpty() ? QFileInfo(archivePath).fileName()
                                                                 : detail);
}

} // namespace

namespace ArchiveLibraryFallback {

bool applies(const QString& toolMessages) {
    static const QString cannotOpen = QStringLiteral("Cannot open the file as archive");
    static const QString openErrorAsType = QStringLiteral("Open ERROR: Cannot open the file as [");
    static const QString isNotArchive = QStringLiteral("Is not archive");
    // Lines that show a password is involved, or that the tool recognised the archive and
    // failed to read it.
    static const QStringList recognised{
        QStringLiteral("Wrong password"),
        QStringLiteral("Enter password"),
        QStringLiteral("Can not open encrypted archive"),
        QStringLiteral("Cannot open encrypted archive"),
        QStringLiteral("Open WARNING"),
        QStringLiteral("WARNINGS:"),
        QStringLiteral("Data Error"),
        QStringLiteral("CRC Failed"),
        QStringLiteral("Headers Error"),
        QStringLiteral("Unexpected end"),
        QStringLiteral("Unsupported"),
        QStringLiteral("There are data after the end"),
    };
    bool cannotOpenAsArchive = false;
    bool openErrorForType = false;
    bool notArchive = false;
    for (const QString& raw : toolMessages.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // Alone on its line, or after "ERROR: <archive> : ". "as [zip] archive" names the
        // format the file's extension suggested; with "Is not archive" after it, no other
        // format took the file either.
        if (line == cannotOpen || line.endsWith(QStringLiteral(" : ") + cannotOpen))
            cannotOpenAsArchive = true;
        else if (line.startsWith(openErrorAsType))
            openErrorForType = true;
        else if (line == isNotArchive)
            notArchive = true;
        for (const QString& prefix : recognised) {
            if (line.startsWith(prefix))
                return false;
        }
    }
    return cannotOpenAsArchive || (openErrorForType && notArchive);
}

QList<ArchiveEntry> listContents(const QString& archivePath, const std::optional<QString>& password,
                                 const ArchiveEngineError& toolError) {
    const QStringList volumes = readableVolumes(archivePath, false, toolError);
    ++libraryReads;
    LibarchiveError error;
    const QString key = password.value_or(QString());
    const std::optional<QList<LibarchiveEntry>> listed =
        volumes.size() == 1 ? LibarchiveListArchive(volumes.constFirst(), key, &error)
                            : LibarchiveListArchive(volumes, key, &error);
    if (!listed)
        throw mapped(error, archivePath, toolError);
    return engineEntries(*listed);
}

QStringList extractInto(const QString& archivePath, const QString& staging,
                        const std::optional<QString>& password, const QStringList& members,
                        const ArchiveEngineError& toolError, QStringList* damage) {
    const QStringList volumes = readableVolumes(archivePath, true, toolError);
    ++libraryReads;
    LibarchiveError error;
    QStringList notRecreated;
    if (extractVolumes(volumes, staging, password.value_or(QString()), members, &error,
                       &notRecreated, damage))
        return notRecreated;
    throw mapped(error, archivePath, toolError);
}

bool readsAsTar(const QString& archivePath) {
    return LibarchiveIsTarArchive(archivePath);
}

bool isCompressedTarDamagedFromTheStart(const QString& archivePath) {
    const QString name = QFileInfo(archivePath).fileName();
    return (name.endsWith(QLatin1String(".tar.gz"), Qt::CaseInsensitive) ||
            name.endsWith(QLatin1String(".tgz"), Qt::CaseInsensitive)) &&
           LibarchiveGzipStartIsDamaged(archivePath);
}

QList<ArchiveEntry> listTar(const QString& archivePath) {
    ++libraryReads;
    LibarchiveError error;
    // A tar split into numbered pieces (x.tar.001, x.tar.002, ...) is read as one stream.
    const std::optional<QList<LibarchiveEntry>> listed =
        LibarchiveListArchive(ArchiveFileTypes::numberedPieces(archivePath), QString(), &error);
    if (!listed)
        throw tarError(error, archivePath);
    return engineEntries(*listed);
}

QStringList extractTarInto(const QString& archivePath, const QString& staging,
                           const QStringList& members, QStringList* damage) {
    ++libraryReads;
    LibarchiveError error;
    QStringList notRecreated;
    if (!extractVolumes(ArchiveFileTypes::numberedPieces(archivePath), staging, QString(), members,
                        &error, &notRecreated, damage))
        throw tarError(error, archivePath);
    return notRecreated;
}

int libraryReadCount() {
    return libraryReads.load();
}

} // namespace ArchiveLibraryFallback
