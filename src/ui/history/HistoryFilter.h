#pragma once

#include "model/HistoryStore.h"
#include "ui/controls/PurposeFilter.h"

#include <QList>
#include <QLocale>
#include <QString>

// Which records the history page lists, and how a record's date reads.
namespace HistoryFilter {

using Filter = PurposeFilter::Filter;

// Whether `record` passes `filter` and its path holds `searchText` (ignoring case; an empty
// text keeps all).
bool keeps(const HistoryStore::Record& record, Filter filter, const QString& searchText);
// The records kept, in the store's order.
QList<HistoryStore::Record> filteredRecords(const QList<HistoryStore::Record>& records,
                                            Filter filter, const QString& searchText);

// The weekday, day, full month name, year and a 24-hour time with seconds, as `locale` writes
// them.
QString formattedDate(const QDateTime& date, const QLocale& locale);

} // namespace HistoryFilter
