/*
 * Settles the names chosen items get in a new archive and builds the errors for those it cannot
 * take. The name checks work on path text alone, while ownFolderInside asks the file system,
 * comparing device and inode numbers. archivedName is the shared rule: the duplicate check, the
 * error texts and the member paths all derive names from it, so they agree with one another.
 * Nothing here keeps state between calls.
 */
#include "engines/ArchivePlacement.h"

#include "engines/EntryNames.h"
#include "text/L10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdlib>

#include <sys/stat.h>

namespace ArchivePlacement {

namespace {

// Made absolute first, so that a relative choice such as "." is named by the folder it stands for.
// Links are not resolved.
QString cleanedAbsolute(const QString& source) {
    return QDir::cleanPath(QFileInfo(source).absoluteFilePath());
}

} // namespace

ArchiveEngineError specialFilesError(const SpecialFiles& found) {
    QStringList names;
    for (const QString& chosen : found.chosen)
        names << archivedName(cleanedAbsolute(chosen));
    for (const QString& inside : found.inside)
        names << EntryNames::readable(inside);
    // With five names, three are shown and then the ellipsis.
    constexpr qsizetype shownAtMost = 3;
    QString shown = names.mid(0, shownAtMost).join(QStringLiteral(", "));
    if (names.size() > shownAtMost)
        shown += QStringLiteral(", …");
    return ArchiveEngineError::compressionFailed(
        L10n::format(QStringLiteral("compress.error.specialFilesLeftOut"), shown));
}

QString archivedName(const QString& source) {
    // By the path's text alone: thousands of items are named without a look at the disk.
    const QString cleaned = QDir::cleanPath(source);
    // "/a/photos/" is cleaned to "/a/photos" and gives "photos"; "/" leaves nothing after its
    // slash.
    const QString name = cleaned.mid(cleaned.lastIndexOf(QLatin1Char('/')) + 1);
    return name.isEmpty() ? QStringLiteral(".") : name;
}

std::optional<QString> duplicateName(const QStringList& sources) {
    QSet<QString> seen;
    for (const QString& source : sources) {
        const QString name = archivedName(source);
        // Compared exactly, case included: "/a/x" and "/b/x/" clash, and so does one path given
        // twice.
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
    // With a null buffer realpath allocates the result, which is freed below once copied. A folder
    // that does not resolve gives an empty list.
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
    // For "/home/u/work" the ends are 7, 5 and 0: "/home/u", "/home" and "/". The folder itself is
    // not among them.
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
            // Skips the slash too: length 5 in "/home/u/work" leaves "u/work", and 0 for the root
            // leaves "home/u/work".
            const QString below = EntryNames::fromBytes(real.mid(folderAbove.length + 1));
            const QString into =
                cleaned.endsWith(QLatin1Char('/')) ? cleaned : cleaned + QLatin1Char('/');
            found.append({archivedName(cleaned) + QLatin1Char('/') + below, into + below});
            // The deepest match wins, which gives the shortest way down.
            break;
        }
    }
    return found;
}

} // namespace ArchivePlacement
