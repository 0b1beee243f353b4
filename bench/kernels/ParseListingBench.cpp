/*
 * Makes the text of a 7z listing with 100,000 members and times QuorvinEngine::parseListing on it,
 * once from bytes and once from a QString. Each kernel prepares its input before the loop, so
 * neither the building nor the conversion to text is timed. The bytes kernel also checks that each
 * member gave one entry.
 */
#include "engines/QuorvinEngine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

namespace {

// A technical listing of `count` members as the tool prints it for a 7z archive: folders
// with attributes only, fractional times spread over many minutes.
QByteArray syntheticListing(int count) {
    QByteArray out;
    out.reserve(qsizetype(count) * 260);
    out.append("\n7-Zip (z) 26.02 (x64)\n\nScanning the drive for archives:\n1 file\n\n"
               "Listing archive: /data/big.7z\n\n--\nPath = /data/big.7z\nType = 7z\n"
               "Physical Size = 123456789\nHeaders Size = 4567\nMethod = LZMA2:24\nSolid = +\n"
               "Blocks = 1\n\n----------\n");
    for (int i = 0; i < count; ++i) {
        // Each run of 50 members is a folder and its 49 files: i = 100 is project/module-2, and
        // 101 to 149 are the files in it.
        const bool folder = i % 50 == 0;
        out.append("Path = project/module-");
        out.append(QByteArray::number(i / 50));
        if (!folder) {
            out.append("/source-file-");
            out.append(QByteArray::number(i));
            out.append(".txt");
        }
        out.append("\nSize = ");
        out.append(QByteArray::number(folder ? 0 : 1000 + i));
        out.append("\nPacked Size = \nModified = 2024-05-");
        // The clock moves on a minute per member and the day every 1,440 members, going round days
        // 10 to 27, so the date is valid for any i: 1500 gives 2024-05-11 01:00:00.1878500.
        out.append(QByteArray::number(10 + (i / 1440) % 18));
        out.append(' ');
        const int minuteOfDay = i % 1440;
        char clock[32];
        // i * 7919 is int arithmetic and fits up to i = 271,181; a listing longer than that needs
        // a wider type here.
        std::snprintf(clock, sizeof clock, "%02d:%02d:%02d.%07d", minuteOfDay / 60,
                      minuteOfDay % 60, i % 60, (i * 7919) % 10000000);
        out.append(clock);
        out.append(folder ? "\nAttributes = D drwxr-xr-x\n" : "\nAttributes = A -rw-r--r--\n");
        out.append("CRC = 363A3020\nEncrypted = -\nMethod = LZMA2:24\nBlock = 0\n\n");
    }
    return out;
}

void BM_ParseListing100k(benchmark::State& state) {
    const QByteArray listing = syntheticListing(100000);
    for (auto _ : state) {
        const QList<ArchiveEntry> entries = QuorvinEngine::parseListing(listing);
        if (entries.size() != 100000)
            state.SkipWithError("wrong entry count");
        benchmark::DoNotOptimize(entries.constData());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    state.SetBytesProcessed(state.iterations() * listing.size());
}
BENCHMARK(BM_ParseListing100k)->Unit(benchmark::kMillisecond);

// The same listing handed over as text, as a caller holding the whole output would.
void BM_ParseListing100kFromText(benchmark::State& state) {
    const QString listing = QString::fromUtf8(syntheticListing(100000));
    for (auto _ : state)
        benchmark::DoNotOptimize(QuorvinEngine::parseListing(listing).constData());
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ParseListing100kFromText)->Unit(benchmark::kMillisecond);

} // namespace
