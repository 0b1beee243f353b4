/*
 * Times ArchiveBrowserRow::rows over one shared list, once for the folder above the 100 module
 * folders and once for a single module of 1,000 files. Both kernels hand over the whole list, so
 * their item rate counts entries passed in, not rows given back.
 */
#include "model/ArchiveBrowserRow.h"

#include <benchmark/benchmark.h>

namespace {

// 100,000 entries: 100 top folders of 1,000 files each, every folder also listed itself, the
// way a large source tree lists.
const QList<ArchiveEntry>& listing() {
    // Built on the first call and kept for the process; the kernels call listing() before their
    // loops, so the building is not timed.
    static const QList<ArchiveEntry> entries = [] {
        QList<ArchiveEntry> out;
        // 100 folders, each with its own entry and 1,000 files: 100 * 1,001 = 100,100.
        out.reserve(100100);
        const QDateTime date = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        for (int folder = 0; folder < 100; ++folder) {
            const QString base = QStringLiteral("project/module-%1/").arg(folder);
            out << ArchiveEntry::make(QStringLiteral("module-%1").arg(folder), base, 0, true, date);
            for (int file = 0; file < 1000; ++file) {
                const QString name = QStringLiteral("source-file-%1.txt").arg(file);
                out << ArchiveEntry::make(name, base + name, 1000 + file, false, date);
            }
        }
        return out;
    }();
    return entries;
}

void BM_BrowserRowsAtRoot(benchmark::State& state) {
    const auto& entries = listing();
    for (auto _ : state)
        benchmark::DoNotOptimize(ArchiveBrowserRow::rows(entries, u"project/"));
    state.SetItemsProcessed(state.iterations() * entries.size());
}
BENCHMARK(BM_BrowserRowsAtRoot)->Unit(benchmark::kMillisecond);

void BM_BrowserRowsInAFolderOf1000(benchmark::State& state) {
    const auto& entries = listing();
    for (auto _ : state)
        benchmark::DoNotOptimize(ArchiveBrowserRow::rows(entries, u"project/module-42/"));
    state.SetItemsProcessed(state.iterations() * entries.size());
}
BENCHMARK(BM_BrowserRowsInAFolderOf1000)->Unit(benchmark::kMillisecond);

} // namespace
