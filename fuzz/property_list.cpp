// Fuzzes the property-list reader of the update check and the version file's parse. The input
// is a downloaded version file, or one of the settings files: any of the three forms.
//
// What must hold: only the documented value types come out, nested no deeper than maxDepth and
// no more than maxValues of them; written back in the binary form by libplist, a value reads
// the same; a version file accepted by the parse has a build of at least 1, a version that is
// neither blank nor padded, and notes that are neither; the parse accepts nothing the reader
// refuses.
#include "FuzzCheck.h"

#include "model/PropertyListReader.h"
#include "model/UpdateChecker.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace reader = PropertyListReader;

namespace {

// Checks the types and bounds of a value read, counting its values; false when a text cannot
// go through libplist unchanged (an embedded NUL, or half of a surrogate pair).
bool checkShape(const QVariant& value, int depth, qint64& count) {
    ++count;
    FUZZ_CHECK(count <= reader::maxValues);
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        FUZZ_CHECK(depth < reader::maxDepth);
        const QVariantMap map = value.toMap();
        bool writable = true;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            writable = writable && !it.key().contains(QChar(0)) && it.key().isValidUtf16();
            writable = checkShape(it.value(), depth + 1, count) && writable;
        }
        return writable;
    }
    case QMetaType::QVariantList: {
        FUZZ_CHECK(depth < reader::maxDepth);
        bool writable = true;
        for (const QVariant& item : value.toList())
            writable = checkShape(item, depth + 1, count) && writable;
        return writable;
    }
    case QMetaType::QString: {
        const QString text = value.toString();
        return !text.contains(QChar(0)) && text.isValidUtf16();
    }
    case QMetaType::QDateTime:
        FUZZ_CHECK(value.toDateTime().isValid());
        return true;
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
    case QMetaType::QByteArray:
    case QMetaType::UnknownType:
        return true;
    default:
        FUZZ_CHECK(!"a value of a type the reader never yields");
        return false;
    }
}

// Equal values of equal types; NaN equals NaN here.
bool same(const QVariant& a, const QVariant& b) {
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it) {
            if (!same(it.value(), y.value(it.key())))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!same(x[i], y[i]))
                return false;
        }
        return true;
    }
    case QMetaType::Double: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    case QMetaType::UnknownType:
        return true;
    default:
        return a == b;
    }
}

// Seconds from the Unix epoch to 2001-01-01T00:00:00Z.
constexpr qint64 kReferenceDateOffset = 978307200;

plist_t toPlist(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            plist_dict_set_item(dict, it.key().toUtf8().constData(), toPlist(it.value()));
        return dict;
    }
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList())
            plist_array_append_item(array, toPlist(item));
        return array;
    }
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::LongLong:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        return plist_new_data(data.constData(), uint64_t(data.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - kReferenceDateOffset * 1000;
        const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        return plist_new_date(int32_t(seconds), int32_t((ms - seconds * 1000) * 1000));
    }
    default:
        return plist_new_uid(0);
    }
}

void checkRoundTrip(const QVariant& value) {
    plist_t node = toPlist(value);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    plist_free(node);
    FUZZ_CHECK(bytes != nullptr);
    const QByteArray written(bytes, qsizetype(length));
    std::free(bytes);
    const std::optional<QVariant> again = reader::read(written);
    FUZZ_CHECK(again.has_value());
    if (!same(value, *again))
        qWarning() << "read:" << value << "written and read again:" << *again;
    FUZZ_CHECK(same(value, *again));
}

void checkParse(const QByteArray& bytes, const std::optional<QVariant>& read) {
    const std::optional<UpdateInfo> info = UpdateChecker::parse(bytes);
    if (!info)
        return;
    FUZZ_CHECK(read && read->typeId() == QMetaType::QVariantMap);
    FUZZ_CHECK(info->build >= 1);
    FUZZ_CHECK(!info->version.isEmpty() && info->version == info->version.trimmed());
    for (const QString& note : info->notes)
        FUZZ_CHECK(!note.isEmpty() && note == note.trimmed());
    FUZZ_CHECK(info->notes.size() <= read->toMap().size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QVariant> read = reader::read(bytes);
    if (read) {
        qint64 count = 0;
        if (checkShape(*read, 0, count))
            checkRoundTrip(*read);
    }
    checkParse(bytes, read);
    return 0;
}
