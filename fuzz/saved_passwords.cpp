// Fuzzes the reading of the saved archive-password list. The list comes from the secret store
// (or, once, from an old preference key) and another process may have written it.
//
// The input is the stored list itself.
#include "FuzzCheck.h"

#include "model/ArchiveWorkspaceModel.h"

#include <QTimeZone>

#include <cstddef>
#include <cstdint>

using Entry = ArchiveWorkspaceModel::SavedPasswordEntry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5, 678), QTimeZone::utc());
    const std::optional<QList<Entry>> entries = Entry::decodeList(bytes, now);
    if (!entries)
        return 0;

    // No entry out of nothing: the smallest is {"archivePath":"","password":""}.
    FUZZ_CHECK(entries->size() <= qsizetype(size) / 31);
    for (const Entry& e : *entries) {
        FUZZ_CHECK(e.updatedAt.isValid());
        FUZZ_CHECK(e.archivePath.size() + e.password.size() <= qsizetype(size));
    }

    // What was read is written back and reads back the same, dates to the millisecond; the
    // list is rewritten after every change, so a drift would pile up.
    const QByteArray written = Entry::encodeList(*entries);
    const std::optional<QList<Entry>> again = Entry::decodeList(written, now);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *entries);
    FUZZ_CHECK_EQ(Entry::encodeList(*again), written);
    return 0;
}
