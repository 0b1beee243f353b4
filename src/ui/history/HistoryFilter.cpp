#include "ui/history/HistoryFilter.h"

#include "engines/L10n.h"
#include "ui/style/LocalizedDate.h"

namespace HistoryFilter {

QString rawValue(Filter filter) {
    switch (filter) {
    case Filter::all:
        return QStringLiteral("all");
    case Filter::compression:
        return QStringLiteral("compression");
    case Filter::extraction:
        return QStringLiteral("extraction");
    }
    return {};
}

std::optional<Filter> fromRawValue(const QString& raw) {
    for (const Filter filter : allCases) {
        if (rawValue(filter) == raw)
            return filter;
    }
    return std::nullopt;
}

QString titleKey(Filter filter) {
    switch (filter) {
    case Filter::all:
        return QStringLiteral(L10N_KEY("history.filter.all"));
    case Filter::compression:
        return QStringLiteral(L10N_KEY("history.filter.compression"));
    case Filter::extraction:
        return QStringLiteral(L10N_KEY("history.filter.extraction"));
    }
    return {};
}

bool keeps(const HistoryStore::Record& record, Filter filter, const QString& searchText) {
    if (filter == Filter::compression && record.action != HistoryStore::Action::compression)
        return false;
    if (filter == Filter::extraction && record.action != HistoryStore::Action::extraction)
        return false;
    return searchText.isEmpty() || record.archivePath.contains(searchText, Qt::CaseInsensitive);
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
