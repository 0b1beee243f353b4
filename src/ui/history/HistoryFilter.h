#pragma once

#include "model/HistoryStore.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <array>
#include <optional>

// Which records the history page lists, and how a record's date reads.
namespace HistoryFilter {

enum class Filter { all, compression, extraction };

inline constexpr std::array<Filter, 3> allCases = {Filter::all, Filter::compression,
                                                   Filter::extraction};

// "all", "compression", "extraction"
QString rawValue(Filter filter);
std::optional<Filter> fromRawValue(const QString& raw);
// The key of the filter's segment title.
QString titleKey(Filter filter);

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
