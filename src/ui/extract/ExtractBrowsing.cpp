/*
 * Keeps folder history as two stacks around the current folder, narrows a listing by typed text,
 * and picks rows by id for selection and preview. Each search hands its matches to the next as
 * positions in the listing, so the stored steps and folded names hold only while that listing
 * stays the same. The row functions keep no state; previewPath builds on selectedRows and
 * firstFilePath.
 */
#include "ui/extract/ExtractBrowsing.h"

namespace ExtractBrowsing {

bool History::navigate(const QString& folder) {
    if (folder == current)
        return false;
    // Pushed before current is overwritten. Going from A to B to C leaves A, B in back; goBack
    // then shows B and puts C on forward.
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

void SearchResults::clear() {
    m_steps.clear();
    m_folded.clear();
}

QList<ArchiveEntry> SearchResults::filtered(const QList<ArchiveEntry>& entries,
                                            const QString& text) {
    if (text.isEmpty()) {
        // The folded names stay, so the next search need not fold them again.
        m_steps.clear();
        return entries;
    }
    const QString folded = text.toCaseFolded();
    // Steps whose text the new one does not contain cannot narrow it: erased characters.
    while (!m_steps.isEmpty() && !folded.contains(m_steps.last().text))
        m_steps.removeLast();
    QList<qsizetype> matches;
    // After "re", "rep" and "repo", typing "rex" drops the last two steps and searches the matches
    // of "re"; erasing "repo" to "rep" finds its step here and searches nothing.
    if (!m_steps.isEmpty() && m_steps.last().text == folded) {
        matches = m_steps.last().matches;
    } else {
        // Folded once per listing, the names are then searched byte for byte.
        if (m_folded.size() != entries.size()) {
            m_folded.clear();
            m_folded.reserve(entries.size());
            for (const ArchiveEntry& entry : entries)
                m_folded.append(ArchiveBrowserRow::readableName(entry.name).toCaseFolded());
        }
        if (m_steps.isEmpty()) {
            for (qsizetype i = 0; i < entries.size(); ++i) {
                if (m_folded.at(i).contains(folded))
                    matches.append(i);
            }
        } else {
            // Positions stay ascending, which keeps the result in listing order.
            for (const qsizetype i : m_steps.last().matches) {
                if (m_folded.at(i).contains(folded))
                    matches.append(i);
            }
        }
        m_steps.append({folded, matches});
    }
    QList<ArchiveEntry> result;
    result.reserve(matches.size());
    for (const qsizetype i : matches)
        result.append(entries.at(i));
    return result;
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
    // Walking the rows, not the set, gives display order: a QSet has none, and previewPath needs
    // the first file.
    for (const ArchiveBrowserRow& row : rows) {
        if (selection.contains(row.id))
            chosen.append(row);
    }
    return chosen;
}

std::optional<QString> previewPath(const QList<ArchiveBrowserRow>& rows,
                                   const QSet<QString>& selection,
                                   const std::optional<QString>& selectedPreviewPath) {
    // This counts ids, not rows found: two ids that match no file give no path, without falling
    // back to the folder's first file.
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
