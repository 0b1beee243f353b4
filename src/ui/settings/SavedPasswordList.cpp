/*
 * Prepares saved entries for display without keeping any state: it filters and sorts a copy of the
 * list, masks passwords and formats dates.
 */
#include "ui/settings/SavedPasswordList.h"

#include "text/L10n.h"
#include "ui/style/LocalizedDate.h"

#include <algorithm>

namespace SavedPasswordList {

QList<Entry> filteredEntries(const QList<Entry>& entries, Filter filter,
                             const QString& searchText) {
    QList<Entry> kept;
    for (const Entry& entry : entries) {
        if (!PurposeFilter::admits(filter, entry.purpose == Entry::Purpose::compression))
            continue;
        if (!searchText.isEmpty() && !entry.archivePath.contains(searchText, Qt::CaseInsensitive))
            continue;
        kept << entry;
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Entry& a, const Entry& b) { return a.updatedAt > b.updatedAt; });
    return kept;
}

QString maskedPassword(const QString& password) {
    // Counts code points, not UTF-16 units, so an emoji stored as a surrogate pair adds one
    // circle, not two. Three characters give 6 circles, nine give 9.
    const qsizetype characters = password.toUcs4().size();
    return QString(std::max<qsizetype>(6, characters), QChar(0x25CF));
}

QString formattedDate(const QDateTime& updatedAt) {
    return ui::localizedDate(updatedAt, QStringLiteral("yMMMMdHHmm"), L10n::locale());
}

} // namespace SavedPasswordList
