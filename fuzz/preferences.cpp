// Fuzzes the preference store's file decoder. Another process may have written the file, so
// its bytes are outside input.
//
// Whatever decodes must survive being written and read again unchanged, value types included:
// the store relies on that every time it rewrites the file to change one key.
#include "FuzzCheck.h"

#include "platform/PreferenceStore.h"

#include <QVariant>

#include <cmath>
#include <cstddef>
#include <cstdint>

using platform::PreferenceStore;

namespace {

constexpr int kMaxDepth = 64;

// Equal values of equal types all the way down; QVariant's own == would call 1 and 1.0 equal.
bool sameValue(const QVariant& a, const QVariant& b, int depth = 0) {
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::QVariantList: {
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i) {
            if (!sameValue(la[i], lb[i], depth + 1))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        if (ma.keys() != mb.keys())
            return false;
        for (auto it = ma.cbegin(); it != ma.cend(); ++it) {
            if (!sameValue(it.value(), mb.value(it.key()), depth + 1))
                return false;
        }
        return true;
    }
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return x == y && std::signbit(x) == std::signbit(y);
    }
    default:
        return a == b;
    }
}

// Only the types the store documents, nested no deeper than it reads.
bool onlyStoreTypes(const QVariant& v, int depth = 0) {
    if (depth > kMaxDepth)
        return false;
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return true;
    case QMetaType::Double:
        return std::isfinite(v.toDouble());
    case QMetaType::QVariantList:
        for (const QVariant& item : v.toList()) {
            if (!onlyStoreTypes(item, depth + 1))
                return false;
        }
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            if (!onlyStoreTypes(it.value(), depth + 1))
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QVariantMap> decoded = PreferenceStore::decode(bytes);
    if (!decoded)
        return 0;
    for (auto it = decoded->cbegin(); it != decoded->cend(); ++it)
        FUZZ_CHECK(onlyStoreTypes(it.value()));

    const QByteArray encoded = PreferenceStore::encode(*decoded);
    const std::optional<QVariantMap> again = PreferenceStore::decode(encoded);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(sameValue(QVariant(*again), QVariant(*decoded)));
    // Writing is a fixed point: a second rewrite of an untouched file changes no byte.
    FUZZ_CHECK_EQ(PreferenceStore::encode(*again), encoded);
    return 0;
}
