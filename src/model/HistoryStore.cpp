/*
 * Keeps the archive records in memory and mirrors them to the preferences as one JSON array. The
 * constructor loads the stored list; each change edits the list in memory, writes it out whole and
 * then signals, with removing and clearing signalling only if something went away. The helpers
 * that encode and decode a record must agree on the four keys, the date scale and the identifier
 * form.
 */
#include "model/HistoryStore.h"

#include "platform/PreferenceStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace HistoryActions {

// These words are written into the stored records. Renaming the one for extraction would make
// records already stored read back as compression, because decodeRecord takes unknown text that
// way.
QString rawValue(HistoryStore::Action action) {
    switch (action) {
    case HistoryStore::Action::compression:
        return QStringLiteral("compression");
    case HistoryStore::Action::extraction:
        return QStringLiteral("extraction");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// Searches allCases with rawValue, so the two directions cannot drift apart. The match is exact,
// including case.
std::optional<HistoryStore::Action> fromRawValue(const QString& raw) {
    for (HistoryStore::Action action : allCases) {
        if (rawValue(action) == raw)
            return action;
    }
    return std::nullopt;
}

} // namespace HistoryActions

namespace {

// Dates are stored as seconds since 2001-01-01 00:00:00 UTC, with fraction.
constexpr qint64 referenceEpochMs = 978307200000LL;
// Far beyond any real record, well inside what QDateTime holds.
constexpr double maxStoredSeconds = 1e12;

// One minute and a half second past the reference date gives 60.5; earlier dates come out
// negative.
double storedSeconds(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

// Gives the 36-character form that parseId accepts.
QString storedId(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The 8-4-4-4-12 form in either case; braces and other forms QUuid would take are refused.
std::optional<QUuid> parseId(const QString& text) {
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                     (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

QJsonObject encodeRecord(const HistoryStore::Record& record) {
    return QJsonObject{
        {QStringLiteral("id"), storedId(record.id)},
        {QStringLiteral("action"), HistoryActions::rawValue(record.action)},
        {QStringLiteral("archivePath"), record.archivePath},
        {QStringLiteral("date"), storedSeconds(record.date)},
    };
}

// Nothing when the element breaks the record's rules.
std::optional<HistoryStore::Record> decodeRecord(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    HistoryStore::Record record;

    const QJsonValue id = object.value(QStringLiteral("id"));
    // A record without an id gets a new one at every load until the list is next written back.
    if (id.isUndefined() || id.isNull()) {
        record.id = QUuid::createUuid();
    } else {
        if (!id.isString())
            return std::nullopt;
        const auto parsed = parseId(id.toString());
        if (!parsed)
            return std::nullopt;
        record.id = *parsed;
    }

    const QJsonValue action = object.value(QStringLiteral("action"));
    if (!action.isString())
        return std::nullopt;
    const QString actionText = action.toString();
    // The Chinese word for extraction reads as extraction too; any other text as compression.
    if (actionText == QStringLiteral("extraction") || actionText == QStringLiteral("解压"))
        record.action = HistoryStore::Action::extraction;
    else
        record.action = HistoryStore::Action::compression;

    const QJsonValue path = object.value(QStringLiteral("archivePath"));
    if (!path.isString())
        return std::nullopt;
    record.archivePath = path.toString();

    const QJsonValue date = object.value(QStringLiteral("date"));
    // A record without a date counts as made now, which sorts it ahead of those with past dates.
    if (date.isUndefined() || date.isNull()) {
        record.date = QDateTime::currentDateTimeUtc();
    } else {
        if (!date.isDouble())
            return std::nullopt;
        const double seconds = date.toDouble();
        // The bound also keeps the conversion below in range: 1e12 seconds are 1e15 milliseconds,
        // which a 64-bit integer holds easily.
        if (!std::isfinite(seconds) || std::fabs(seconds) > maxStoredSeconds)
            return std::nullopt;
        // Rounded, not cut, because a decimal fraction may be held as a double slightly below its
        // value, and cutting would lose a millisecond.
        record.date = QDateTime::fromMSecsSinceEpoch(
            referenceEpochMs + std::llround(seconds * 1000.0), QTimeZone::utc());
    }
    return record;
}

} // namespace

HistoryStore::HistoryStore(QObject* parent)
    : QObject(parent), m_records(loadRecords(defaultsKey)) {}

void HistoryStore::add(Action action, const QString& archivePath) {
    // Comes before the prepend, or the new record would match and be removed as well.
    m_records.removeIf(
        [&](const Record& r) { return r.action == action && r.archivePath == archivePath; });
    m_records.prepend(
        Record{QUuid::createUuid(), action, archivePath, QDateTime::currentDateTimeUtc()});
    // The newest record is in front, so the cut drops records from the old end.
    if (m_records.size() > maxRecords)
        m_records.resize(maxRecords);
    persist();
    emit recordsChanged();
}

void HistoryStore::remove(const Record& record) {
    // Matches by id alone; the other fields of the given record play no part. The list is written
    // even when nothing matched, but the signal is sent only for a real removal.
    const bool removed = m_records.removeIf([&](const Record& r) { return r.id == record.id; }) > 0;
    persist();
    if (removed)
        emit recordsChanged();
}

void HistoryStore::clear() {
    const bool hadRecords = !m_records.isEmpty();
    m_records.clear();
    persist();
    if (hadRecords)
        emit recordsChanged();
}

void HistoryStore::persist() const {
    platform::PreferenceStore::standard().setData(defaultsKey, encodeRecords(m_records));
}

QByteArray HistoryStore::encodeRecords(const QList<Record>& records) {
    QJsonArray array;
    for (const Record& record : records)
        array.append(encodeRecord(record));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<HistoryStore::Record> HistoryStore::loadRecords(const QString& key) {
    const std::optional<QByteArray> data = platform::PreferenceStore::standard().data(key);
    if (!data)
        return {};
    return decodeRecords(*data);
}

QList<HistoryStore::Record> HistoryStore::decodeRecords(const QByteArray& data) {
    const QJsonDocument document = QJsonDocument::fromJson(data);
    // Malformed JSON gives a null document, so it ends here with an empty list too.
    if (!document.isArray())
        return {};
    // An element that cannot be read is left out rather than costing the whole history: the
    // next change writes the list back, and would otherwise wipe every stored record.
    QList<Record> records;
    for (const QJsonValue& value : document.array()) {
        if (auto record = decodeRecord(value))
            records.append(std::move(*record));
    }
    // Stable, so records with equal dates keep their stored order. The limit maxRecords is applied
    // when a record is added, not here.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.date > b.date; });
    return records;
}
