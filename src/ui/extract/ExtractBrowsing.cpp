#include "ui/extract/ExtractBrowsing.h"

namespace ExtractBrowsing {

bool History::navigate(const QString& folder) {
    if (folder == current)
        return false;
    back.append(current);
    current = folder;
    forward.clear();
    return true;
}

bool History::goBack() {
    if (back.isEmpty())
        return false;
    forward.append(current);
    current = back.takeLast();
    return true;
}

bool History::goForward() {
    if (forward.isEmpty())
        return false;
    back.append(current);
    current = forward.takeLast();
    return true;
}

void History::reset() {
    current.clear();
    back.clear();
    forward.clear();
}

QList<ArchiveEntry> filteredEntries(const QList<ArchiveEntry>& entries, const QString& text) {
    if (text.isEmpty())
        return entries;
    QList<ArchiveEntry> matches;
    for (const ArchiveEntry& entry : entries) {
        if (entry.name.contains(text, Qt::CaseInsensitive))
            matches.append(entry);
    }
    return matches;
}

std::optional<QString> firstFilePath(const QList<ArchiveBrowserRow>& rows) {
    for (const ArchiveBrowserRow& row : rows) {
        if (!row.isDirectory && !row.isParent)
            return row.path;
    }
    return std::nullopt;
}

QList<ArchiveBrowserRow> selectedRows(const QList<ArchiveBrowserRow>& rows,
                                      const QSet<QString>& selection) {
    QList<ArchiveBrowserRow> chosen;
    if (selection.isEmpty())
        return chosen;
    for (const ArchiveBrowserRow& row : rows) {
        if (selection.contains(row.id))
            chosen.append(row);
    }
    return chosen;
}

std::optional<QString> previewPath(const QList<ArchiveBrowserRow>& rows,
                                   const QSet<QString>& selection,
                                   const std::optional<QString>& selectedPreviewPath) {
    if (selection.size() >= 2)
        return firstFilePath(selectedRows(rows, selection));
    if (selectedPreviewPath)
        return selectedPreviewPath;
    return firstFilePath(rows);
}

QSet<QString> visibleSelection(const QList<ArchiveBrowserRow>& rows,
                               const QSet<QString>& selection) {
    QSet<QString> kept;
    if (selection.isEmpty())
        return kept;
    for (const ArchiveBrowserRow& row : rows) {
        if (selection.contains(row.id))
            kept.insert(row.id);
    }
    return kept;
}

} // namespace ExtractBrowsing
