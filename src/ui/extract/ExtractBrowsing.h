#pragma once

#include "model/ArchiveBrowserRow.h"
#include "model/ArchiveVocabulary.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What the extract page decides without widgets: the folder history, the search over the
// listing, and which member the preview button and a double-click below the rows act on.
namespace ExtractBrowsing {

// The browsed folder with its back and forward history. Folders are compared as exact strings;
// neither stack has a limit.
struct History {
    QString current;
    QStringList back;    // most recent last
    QStringList forward; // most recent last

    // Moves to `folder`, remembering where the user was; false (and nothing recorded) when it is
    // the folder shown.
    bool navigate(const QString& folder);
    bool goBack();
    bool goForward();
    bool canGoBack() const { return !back.isEmpty(); }
    bool canGoForward() const { return !forward.isEmpty(); }
    // The archive's root with no history.
    void reset();
};

// The search of the listing as the user types. Each text is answered from the result of a text
// it contains (every name that matches "repo" matches "rep"), so a keystroke that narrows the
// search looks only at what still matched, and erasing goes back to a result already known.
class SearchResults {
public:
    // The entries whose own name (not their folder path) contains `text`, letter case ignored,
    // in listing order; all of them for an empty text. The listing must be the one given last;
    // clear() when it changes.
    QList<ArchiveEntry> filtered(const QList<ArchiveEntry>& entries, const QString& text);
    void clear();

private:
    struct Step {
        QString text;
        QList<qsizetype> matches; // positions in the listing
    };
    // From the widest search to the narrowest, each text containing the one before it.
    QList<Step> m_steps;
    // The listing's names with their letter case folded, made at the first search.
    QStringList m_folded;
};

// The path of the first file line, the folder's first file in display order.
std::optional<QString> firstFilePath(const QList<ArchiveBrowserRow>& rows);

// The rows whose id is selected, in display order.
QList<ArchiveBrowserRow> selectedRows(const QList<ArchiveBrowserRow>& rows,
                                      const QSet<QString>& selection);

// What the preview button shows. With two or more selected rows, the first selected file in
// display order (none when no selected row is a file). Otherwise the file the table chose for
// preview, else the folder's first file.
std::optional<QString> previewPath(const QList<ArchiveBrowserRow>& rows,
                                   const QSet<QString>& selection,
                                   const std::optional<QString>& selectedPreviewPath);

// The selection kept when the rows shown change: only what is still on screen.
QSet<QString> visibleSelection(const QList<ArchiveBrowserRow>& rows,
                               const QSet<QString>& selection);

} // namespace ExtractBrowsing
