/*
 * Turns filters into raw text and back, gives their title keys and decides which items pass.
 */
#include "ui/controls/PurposeFilter.h"

#include "text/L10n.h"

namespace PurposeFilter {

QString rawValue(Filter filter) {
    switch (filter) {
    case Filter::all:
        return QStringLiteral("all");
    case Filter::compression:
        return QStringLiteral("compression");
    case Filter::extraction:
        return QStringLiteral("extraction");
    }
    // Reached only by a number cast to Filter that matches none of the cases.
    return QStringLiteral("all");
}

std::optional<Filter> fromRawValue(const QString& raw) {
    // Searching through rawValue keeps both directions in step; the match is exact, so "All" gives
    // nullopt.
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

bool admits(Filter filter, bool isCompression) {
    // For extraction the inner comparison is false, so it equals isCompression just when the item
    // is not a compression.
    return filter == Filter::all || (filter == Filter::compression) == isCompression;
}

} // namespace PurposeFilter
