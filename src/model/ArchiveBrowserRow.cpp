/*
 * Turns an archive's flat list of member paths into the lines of one folder. The path helpers
 * build on one another: slashes are trimmed, then components resolved, then a folder's closing
 * slash added. rows() puts the folder and the entries through the same cleaning, so that a plain
 * prefix comparison decides what lies inside, and what follows the prefix decides between a folder
 * line and a file line. Nothing is kept between calls.
 */
#include "model/ArchiveBrowserRow.h"

#include "engines/EntryNames.h"
#include "text/L10n.h"

#include <QCollator>
#include <QHash>

#include <algorithm>

namespace {

// Whether a path trimmed of its outer slashes has no empty, "." or ".." component, so that
// comparing its characters is the same as comparing its components. Nearly every listed path is
// plain; only the others pay for being taken apart.
bool isPlain(QStringView path) {
    qsizetype componentStart = 0;
    // Runs one step past the last character so that the final component is checked too. An empty
    // path therefore yields one empty component and is not plain.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != u'/')
            continue;
        const QStringView component = path.sliced(componentStart, i - componentStart);
        if (component.isEmpty() || component == u"." || component == u"..")
            return false;
        componentStart = i + 1;
    }
    return true;
}

} // namespace

QString ArchiveBrowserRow::readableName(const QString& name) {
    return EntryNames::readable(name);
}

// The result is a view into the caller's characters and must not outlive them. A path of slashes
// alone gives an empty view.
QStringView ArchiveBrowserRow::trimmedSlashes(QStringView path) {
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && path[start] == u'/')
        ++start;
    while (end > start && path[end - 1] == u'/')
        --end;
    return path.sliced(start, end - start);
}

QString ArchiveBrowserRow::canonicalPath(QStringView path) {
    const QStringView trimmed = trimmedSlashes(path);
    if (isPlain(trimmed))
        return trimmed.toString();
    QList<QStringView> kept;
    for (QStringView component : trimmed.split(u'/')) {
        if (component.isEmpty() || component == u".")
            continue;
        if (component == u"..") {
            // At the root there is nothing to take away and the ".." is simply dropped: "../a"
            // gives "a".
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(component);
    }
    QString joined;
    for (QStringView component : kept) {
        if (!joined.isEmpty())
            joined += u'/';
        joined += component;
    }
    return joined;
}

QString ArchiveBrowserRow::normalizeDirectory(QStringView path) {
    QString canonical = canonicalPath(path);
    // The root stays empty instead of becoming "/", because rows() uses the result as a prefix and
    // every path starts with the empty string.
    if (!canonical.isEmpty())
        canonical += u'/';
    return canonical;
}

QString ArchiveBrowserRow::parentPath(QStringView path) {
    const QString canonical = canonicalPath(path);
    const qsizetype cut = canonical.lastIndexOf(u'/');
    // Keeps the slash at the cut: "a/b/" is cleaned to "a/b", cut at 1, and gives "a/". "a/" has
    // no slash left and gives the root.
    return cut < 0 ? QString() : canonical.left(cut + 1);
}

QList<ArchiveBrowserRow> ArchiveBrowserRow::rows(const QList<ArchiveEntry>& entries,
                                                 QStringView directory) {
    const QString base = normalizeDirectory(directory);
    QList<ArchiveBrowserRow> result;
    if (!base.isEmpty()) {
        ArchiveBrowserRow parent;
        parent.id = QStringLiteral("..");
        parent.name = QStringLiteral("..");
        parent.path = parentPath(base);
        parent.isDirectory = true;
        parent.isParent = true;
        result.append(parent);
    }

    // Folder lines by their id, in the order they first appear; a later entry inside the same
    // folder replaces the line, so its date is the last such entry's.
    QHash<QString, qsizetype> folderIndex;
    QList<ArchiveBrowserRow> folders;
    QList<ArchiveBrowserRow> files;
    // Outlives the block that fills it because `path`, `rest` and `component` may be views into it
    // until the next entry.
    QString canonicalStorage;
    qsizetype lastFolder = -1;
    for (const ArchiveEntry& entry : entries) {
        const QStringView raw = trimmedSlashes(entry.path);
        QStringView path = raw;
        if (!isPlain(raw)) {
            canonicalStorage = canonicalPath(raw);
            path = canonicalStorage;
        }
        // The closing slash of the base keeps "ab/c" out of "a/", and also skips the entry for the
        // folder "a" itself.
        if (!path.startsWith(base))
            continue;
        const QStringView rest = path.sliced(base.size());
        // Reached at the root by entries such as "./", whose cleaned path is empty.
        if (rest.isEmpty())
            continue;
        const qsizetype slash = rest.indexOf(u'/');
        const QStringView component = slash < 0 ? rest : rest.first(slash);
        // A name ending in ".app" gets a folder line even when its entry is not marked as a
        // directory.
        if (slash < 0 && !entry.isDirectory &&
            !component.endsWith(QLatin1String(".app"), Qt::CaseInsensitive)) {
            ArchiveBrowserRow file;
            // Taken from the trimmed path, not the cleaned one: "./a/b.txt" keeps its "./".
            file.id = raw.toString();
            file.name = entry.name;
            file.path = file.id;
            if (entry.byteCount > 0)
                file.byteCount = entry.byteCount;
            file.modifiedAt = entry.modifiedAt;
            files.append(std::move(file));
            continue;
        }
        // Listings keep a folder's members together: the line of the previous entry's folder
        // is found again without building its id.
        if (lastFolder >= 0 && folders[lastFolder].name == component) {
            folders[lastFolder].modifiedAt = entry.modifiedAt;
            continue;
        }
        QString id = base;
        id += component;
        id += u'/';
        ArchiveBrowserRow folder;
        folder.name = component.toString();
        folder.path = id;
        folder.isDirectory = true;
        folder.modifiedAt = entry.modifiedAt;
        folder.id = std::move(id);
        // Catches a folder whose members are not adjacent: for "a/x", "b/y", "a/z" the third entry
        // finds index 0 and replaces that line in place.
        auto found = folderIndex.constFind(folder.id);
        if (found != folderIndex.cend()) {
            lastFolder = *found;
            folders[lastFolder] = std::move(folder);
        } else {
            lastFolder = folders.size();
            // The id is copied into the index before the next line moves the row away.
            folderIndex.insert(folder.id, lastFolder);
            folders.append(std::move(folder));
        }
    }

    QCollator collator(L10n::locale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto byName = [&collator](const ArchiveBrowserRow& a, const ArchiveBrowserRow& b) {
        return collator.compare(a.name, b.name) < 0;
    };
    // Sorting waits until the loop is done, since it invalidates the indexes kept there. Names the
    // collator holds equal stay in listing order.
    std::stable_sort(folders.begin(), folders.end(), byName);
    std::stable_sort(files.begin(), files.end(), byName);
    result.reserve(result.size() + folders.size() + files.size());
    result.append(std::move(folders));
    result.append(std::move(files));
    return result;
}
