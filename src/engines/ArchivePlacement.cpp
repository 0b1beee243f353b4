#include "engines/ArchivePlacement.h"

#include "text/L10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace ArchivePlacement {

namespace {

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

QString archivedName(const QString& source) {
    const QString cleaned = QDir::cleanPath(source);
    const QString name = QFileInfo(cleaned).fileName();
    return name.isEmpty() ? QStringLiteral(".") : name;
}

std::optional<QString> duplicateName(const QStringList& sources) {
    QSet<QString> seen;
    for (const QString& source : sources) {
        const QString name = archivedName(source);
        if (seen.contains(name))
            return name;
        seen.insert(name);
    }
    return std::nullopt;
}

ArchiveEngineError duplicateNameError(const QString& name) {
    return ArchiveEngineError::compressionFailed(
        L10n::format(QStringLiteral("compress.error.duplicateSourceName"), name));
}

std::optional<ArchiveEngineError> destinationFolderError(const QString& destination) {
    struct stat st;
    if (::stat(QFile::encodeName(destination).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return ArchiveEngineError::compressionFailed(
            L10n::format(QStringLiteral("compress.error.destinationIsFolder"), destination));
    return std::nullopt;
}

void checkSourcesAndDestination(const QStringList& sources, const QString& destination) {
    if (auto error = destinationFolderError(destination))
        throw *error;
    if (auto name = duplicateName(sources))
        throw duplicateNameError(*name);
}

void placeArchive(const QString& archive, const QString& destination) {
    const QByteArray from = QFile::encodeName(archive);
    const QByteArray to = QFile::encodeName(destination);
    if (std::rename(from.constData(), to.constData()) == 0)
        return;
    const int error = errno;
    if (error != EXDEV)
        throw std::filesystem::filesystem_error("cannot place the archive", nativePath(archive),
                                                nativePath(destination),
                                                std::error_code(error, std::generic_category()));
    const QFileInfo target(destination);
    const QString beside = target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                           QLatin1Char('-') +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    std::error_code copyError;
    std::filesystem::copy_file(nativePath(archive), nativePath(beside), copyError);
    if (!copyError && std::rename(QFile::encodeName(beside).constData(), to.constData()) != 0)
        copyError = std::error_code(errno, std::generic_category());
    if (copyError) {
        QFile::remove(beside);
        throw std::filesystem::filesystem_error("cannot place the archive", nativePath(archive),
                                                nativePath(destination), copyError);
    }
}

} // namespace ArchivePlacement
