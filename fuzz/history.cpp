// Fuzzes the history store's reading of its stored list. The list lives in the preference
// file, which another process may have written, so its bytes are outside input.
//
// The input is the stored data itself, as the store hands it to decodeRecords() at launch.
#include "FuzzCheck.h"

#include "model/HistoryStore.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<HistoryStore::Record> records = HistoryStore::decodeRecords(bytes);

    // No record out of nothing: the smallest readable element is {"action":"","archivePath":""}.
    FUZZ_CHECK(records.size() <= qsizetype(size) / 30);
    for (qsizetype i = 0; i < records.size(); ++i) {
        FUZZ_CHECK(records[i].date.isValid());
        FUZZ_CHECK(records[i].archivePath.size() <= qsizetype(size));
        if (i > 0)
            FUZZ_CHECK(records[i - 1].date >= records[i].date); // newest first
    }

    // Whatever was read is written back and reads back the same: ids, actions, paths, dates to
    // the millisecond and the order of equal dates. A second rewrite changes no byte.
    const QByteArray written = HistoryStore::encodeRecords(records);
    const QList<HistoryStore::Record> again = HistoryStore::decodeRecords(written);
    FUZZ_CHECK(again == records);
    FUZZ_CHECK_EQ(HistoryStore::encodeRecords(again), written);
    return 0;
}
