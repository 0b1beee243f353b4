/*
 * Decides by purpose and path text which history records are listed and formats their dates; the
 * list function applies the same single-record test that the page uses to hide rows.
 */
#include "ui/history/HistoryFilter.h"

#include "ui/style/LocalizedDate.h"

namespace HistoryFilter {

bool keeps(const HistoryStore::Record& record, Filter filter, const QString& searchText) {
    // The purpose is reduced to compression or not, so every other action counts as one kind.
    return PurposeFilter::admits(filter, record.action == HistoryStore::Action::compression) &&
           (searchText.isEmpty() || record.archivePath.contains(searchText, Qt::CaseInsensitive));
}

QList<HistoryStore::Record> filteredRecords(const QList<HistoryStore::Record>& records,
                                            Filter filter, const QString& searchText) {
    QList<HistoryStore::Record> kept;
    for (const HistoryStore::Record& record : records) {
        if (keeps(record, filter, searchText))
            kept << record;
    }
    return kept;
}

QString formattedDate(const QDateTime& date, const QLocale& locale) {
    return ui::localizedDate(date, QStringLiteral("yMMMMdEEEEHHmmss"), locale);
}

} // namespace HistoryFilter
