// Fuzzes the reader of the hand-off record the file-manager extension leaves in the shared
// suite. The input is the suite's file as another process may have written it: it goes through
// the store's own decoder, then the record reader, as on every poll.
//
// What must hold: the reader touches no key but the record's four; a spent record (taken or
// discarded) is wholly gone and reading again finds nothing; a record left for its writer is
// left byte for byte; a taken command is exactly what was written (paths in order, never empty,
// the action clamped, silent only when it says so); a path accepted as usable is absolute with
// no empty, "." or ".." component.
#include "FuzzCheck.h"

#include "model/PendingContextRecord.h"
#include "platform/PreferenceStore.h"

#include <QVariant>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace record = PendingContextRecord;

namespace {

// Our clock during the run; the seeds' time stamps sit around it.
constexpr double kNow = 1800000000.0;

const QStringList& recordKeys() {
    static const QStringList keys = {record::timestampKey, record::actionKey, record::pathsKey,
                                     record::silentKey};
    return keys;
}

QVariantMap withoutRecord(QVariantMap values) {
    for (const QString& key : recordKeys())
        values.remove(key);
    return values;
}

bool hasAnyRecordKey(const QVariantMap& values) {
    return std::any_of(recordKeys().cbegin(), recordKeys().cend(),
                       [&](const QString& key) { return values.contains(key); });
}

// Same keys, same values of the same types; the store's own value types only.
bool same(const QVariantMap& a, const QVariantMap& b) {
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const QVariant& other = b.value(it.key());
        if (it.value().typeId() != other.typeId() || it.value() != other) {
            // NaN never equals itself, but the store never yields one.
            return false;
        }
    }
    return true;
}

void checkUsableForm(const QString& path) {
    if (!record::hasUsableForm(path))
        return;
    FUZZ_CHECK(path.startsWith(QLatin1Char('/')));
    if (path == QStringLiteral("/"))
        return;
    const QStringList parts = path.mid(1).split(QLatin1Char('/'));
    for (const QString& part : parts) {
        FUZZ_CHECK(!part.isEmpty());
        FUZZ_CHECK(part != QStringLiteral("."));
        FUZZ_CHECK(part != QStringLiteral(".."));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkUsableForm(QString::fromUtf8(bytes));

    const std::optional<QVariantMap> decoded = platform::PreferenceStore::decode(bytes);
    if (!decoded)
        return 0;
    const QVariantMap before = *decoded;
    QVariantMap values = before;
    const record::Reading reading = record::take(values, kNow);

    // Nothing but the record is ever touched.
    FUZZ_CHECK(same(withoutRecord(values), withoutRecord(before)));

    switch (reading.verdict) {
    case record::Verdict::none:
        FUZZ_CHECK(!hasAnyRecordKey(before));
        FUZZ_CHECK(same(values, before));
        break;
    case record::Verdict::incomplete: {
        FUZZ_CHECK(same(values, before));
        const double age = kNow - before.value(record::timestampKey).toDouble();
        FUZZ_CHECK(std::isfinite(age) && std::abs(age) <= record::kStaleAfterSeconds);
        // Left for its writer: the next poll judges it the same.
        QVariantMap again = values;
        FUZZ_CHECK(record::take(again, kNow).verdict == record::Verdict::incomplete);
        FUZZ_CHECK(same(again, before));
        break;
    }
    case record::Verdict::discarded:
        FUZZ_CHECK(reading.reason == QStringLiteral("noTimestamp") ||
                   reading.reason == QStringLiteral("stale"));
        FUZZ_CHECK(reading.paths.isEmpty());
        [[fallthrough]];
    case record::Verdict::taken: {
        FUZZ_CHECK(!hasAnyRecordKey(values));
        QVariantMap again = values;
        FUZZ_CHECK(record::take(again, kNow).verdict == record::Verdict::none);
        break;
    }
    }

    if (reading.verdict == record::Verdict::taken) {
        FUZZ_CHECK(reading.reason.isEmpty());
        FUZZ_CHECK(!reading.paths.isEmpty());
        const QVariantList written = before.value(record::pathsKey).toList();
        FUZZ_CHECK_EQ(qsizetype(written.size()), reading.paths.size());
        for (qsizetype i = 0; i < written.size(); ++i) {
            FUZZ_CHECK(written[i].typeId() == QMetaType::QString);
            FUZZ_CHECK_EQ(written[i].toString(), reading.paths[i]);
            checkUsableForm(reading.paths[i]);
        }
        const qint64 action = before.value(record::actionKey).toLongLong();
        FUZZ_CHECK_EQ(qint64(reading.action), std::clamp<qint64>(action, INT_MIN, INT_MAX));
        const QVariant silent = before.value(record::silentKey);
        FUZZ_CHECK(reading.silent == (silent.typeId() == QMetaType::Bool && silent.toBool()));
    }
    return 0;
}
