/*
 * Judges a handed-over command record inside a map of values and takes its fields out once it is
 * spent. take checks the time stamp first, then the action and paths, using helpers that look at a
 * value's stored type rather than converting it. It edits the caller's map in place, and an
 * incomplete record leaves that map unchanged. hasUsableForm is a separate check on one path,
 * which take does not run.
 */
#include "model/PendingContextRecord.h"

#include <QDir>
#include <QMetaType>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace PendingContextRecord {

namespace menus = platform::FileManagerMenus;

const QString timestampKey = QLatin1String(menus::kPendingTimestampKey);
const QString actionKey = QLatin1String(menus::kPendingActionKey);
const QString pathsKey = QLatin1String(menus::kPendingPathsKey);
const QString silentKey = QLatin1String(menus::kPendingSilentKey);

namespace {

// QVariant would convert a string such as "5" or a boolean to a number, so the stored type
// decides.
bool isInteger(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return true;
    default:
        return false;
    }
}

bool isNumber(const QVariant& value) {
    return value.metaType().id() == QMetaType::Double || isInteger(value);
}

// One item that is not a string refuses the whole list; an empty list is returned as such, so take
// tests for emptiness itself.
std::optional<QStringList> stringList(const QVariant& value) {
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList();
    if (value.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList list;
    for (const QVariant& item : value.toList()) {
        if (item.metaType().id() != QMetaType::QString)
            return std::nullopt;
        list << item.toString();
    }
    return list;
}

} // namespace

QVariantMap fields(const QVariantMap& values) {
    QVariantMap record;
    for (const QString* key : {&timestampKey, &actionKey, &pathsKey, &silentKey}) {
        if (auto it = values.constFind(*key); it != values.cend())
            record.insert(*key, it.value());
    }
    return record;
}

Reading take(QVariantMap& values, double nowSeconds) {
    Reading reading;
    if (!values.contains(timestampKey) && !values.contains(actionKey) &&
        !values.contains(pathsKey) && !values.contains(silentKey))
        return reading;
    auto removeRecord = [&] {
        for (const QString* key : {&actionKey, &pathsKey, &timestampKey, &silentKey})
            values.remove(*key);
    };
    // A missing key gives an invalid QVariant, which isNumber refuses just like a wrong type.
    const QVariant stamp = values.value(timestampKey);
    if (!isNumber(stamp)) {
        // Without a time stamp a record could never age out: it would run whenever it is found,
        // however old.
        reading.verdict = Verdict::discarded;
        reading.reason = QStringLiteral("noTimestamp");
        removeRecord();
        return reading;
    }
    const double age = nowSeconds - stamp.toDouble();
    // The absolute value also discards stamps too far in the future. NaN compares false with
    // everything, so only the isfinite test catches it.
    if (!std::isfinite(age) || std::abs(age) > kStaleAfterSeconds) {
        reading.verdict = Verdict::discarded;
        reading.reason = QStringLiteral("stale");
        removeRecord();
        return reading;
    }
    const QVariant action = values.value(actionKey);
    std::optional<QStringList> paths = stringList(values.value(pathsKey));
    if (!isInteger(action) || !paths || paths->isEmpty()) {
        // The extension may still be writing it; it ages out when it never completes.
        reading.verdict = Verdict::incomplete;
        return reading;
    }
    const QVariant silent = values.value(silentKey);
    reading.verdict = Verdict::taken;
    // Narrowing alone could turn one code into another: 4294967297 would become 1, while the clamp
    // gives 2147483647.
    reading.action = int(std::clamp<qint64>(action.toLongLong(), INT_MIN, INT_MAX));
    reading.paths = std::move(*paths);
    // A missing or mistyped flag counts as false and does not hold the command back.
    reading.silent = silent.metaType().id() == QMetaType::Bool && silent.toBool();
    removeRecord();
    return reading;
}

bool hasUsableForm(const QString& path) {
    // Qt counts ":/name" (its built-in resources) as absolute and finds items there; to the
    // tool such a name is relative to its working folder.
    if (!path.startsWith(QLatin1Char('/')) || QDir::cleanPath(path) != path)
        return false;
    // Cleaning keeps a ".." right under the root ("/../x").
    const QList<QStringView> parts = QStringView(path).split(QLatin1Char('/'));
    // Whole components are compared, so a name like "/a..b" passes.
    return std::none_of(parts.cbegin(), parts.cend(),
                        [](QStringView part) { return part == QLatin1String(".."); });
}

} // namespace PendingContextRecord
