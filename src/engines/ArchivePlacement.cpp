#include "engines/ArchivePlacement.h"

#include "engines/EntryNames.h"
#include "text/L10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace ArchivePlacement {

namespace {

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

bool isSpecial(std::filesystem::file_type type) {
    using std::filesystem::file_type;
    return type == file_type::fifo || type == file_type::socket || type == file_type::block ||
           type == file_type::character;
}

QString cleanedAbsolute(const QString& source) {
    return QDir::cleanPath(QFileInfo(source).absoluteFilePath());
}

} // namespace

SpecialFiles specialFiles(const QStringList& sources) {
    namespace fs = std::filesystem;
    SpecialFiles found;
    for (const QString& source : sources) {
        const QString cleaned = cleanedAbsolute(source);
        const fs::path root = nativePath(cleaned);
        std::error_code error;
        const fs::file_type type = fs::symlink_status(root, error).type();
        if (error)
            continue; // the tool reports what cannot be read
        if (isSpecial(type)) {
            found.chosen << source;
            continue;
        }
        if (type != fs::file_type::directory)
            continue;
        const QString name = archivedName(cleaned);
        // The entries' types come with the folder listing: no extra look per item.
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                            error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::error_code typeError;
            if (!isSpecial(it->symlink_status(typeError).type()) || typeError)
                continue;
            // By the names' own bytes, which the tool is handed back: a name that is not UTF-8
            // decoded lossily would match nothing, and the tool would open the pipe.
            found.inside << name + QLatin1Char('/') +
                                EntryNames::fromBytes(it->path().lexically_relative(root).native());
            found.insidePaths << EntryNames::fromBytes(it->path().native());
        }
    }
    return found;
}

QStringList withoutSpecialFiles(const QStringList& sources, const SpecialFiles& found) {
    QStringList kept;
    for (const QString& source : sources) {
        if (!found.chosen.contains(source))
            kept << source;
    }
    return kept;
}

ArchiveEngineError specialFilesError(const SpecialFiles& found) {
    QStringList names;
    for (const QString& chosen : found.chosen)
        names << archivedName(cleanedAbsolute(chosen));
    for (const QString& inside : found.inside)
        names << EntryNames::readable(inside);
    constexpr qsizetype shownAtMost = 3;
    QString shown = names.mid(0, shownAtMost).join(QStringLiteral(", "));
    if (names.size() > shownAtMost)
        shown += QStringLiteral(", …");
    return ArchiveEngineError::compressionFailed(
        L10n::format(QStringLiteral("compress.error.specialFilesLeftOut"), shown));
}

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

void checkSources(const QStringList& sources) {
    if (auto name = duplicateName(sources))
        throw duplicateNameError(*name);
}

QList<OwnFolderInside> ownFolderInside(const QStringList& sources, const QString& folder) {
    QList<OwnFolderInside> found;
    char* resolved = ::realpath(QFile::encodeName(folder).constData(), nullptr);
    if (!resolved)
        return found;
    const QByteArray real(resolved);
    std::free(resolved);
    // Each folder above it, by identity and by the length of its path, deepest first.
    struct Above {
        dev_t device;
        ino_t inode;
        qsizetype length;
    };
    QList<Above> above;
    for (qsizetype end = real.lastIndexOf('/'); end >= 0;
         end = end == 0 ? -1 : real.lastIndexOf('/', end - 1)) {
        const QByteArray path = end == 0 ? QByteArray("/") : real.left(end);
        struct stat st;
        if (::lstat(path.constData(), &st) == 0)
            above.append({st.st_dev, st.st_ino, end});
    }
    for (const QString& source : sources) {
        const QString cleaned = cleanedAbsolute(source);
        // A chosen link is stored as a link: no tool walks into it.
        struct stat st;
        if (::lstat(EntryNames::toBytes(cleaned).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        for (const Above& folderAbove : std::as_const(above)) {
            if (folderAbove.device != st.st_dev || folderAbove.inode != st.st_ino)
                continue;
            const QString below = EntryNames::fromBytes(real.mid(folderAbove.length + 1));
            const QString into =
                cleaned.endsWith(QLatin1Char('/')) ? cleaned : cleaned + QLatin1Char('/');
            found.append({archivedName(cleaned) + QLatin1Char('/') + below, into + below});
            break;
        }
    }
    return found;
}

} // namespace ArchivePlacement
