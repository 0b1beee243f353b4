// The history page with the full history of 200 records: opening it, a keystroke in its search,
// and a new record arriving.
#include "model/HistoryStore.h"
#include "ui/history/HistoryPage.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

// The full history of 200 records on the page, shown.
struct ShownHistory {
    HistoryStore store;
    std::unique_ptr<HistoryPage> page;

    ShownHistory() {
        for (int i = 0; i < HistoryStore::maxRecords; ++i)
            add(i);
        page = std::make_unique<HistoryPage>(&store, nullptr);
        page->resize(780, 612);
        page->show();
        QCoreApplication::processEvents();
    }
    void add(int i) {
        store.add(i % 2 ? HistoryStore::Action::compression : HistoryStore::Action::extraction,
                  QStringLiteral("/home/user/Documents/project %1/archive-%1.zip").arg(i));
    }
    void draw() {
        QCoreApplication::sendPostedEvents();
        page->repaint();
    }
};

// The page made and drawn, as when the sidebar switches to it.
void BM_HistoryPageOpened(benchmark::State& state) {
    ShownHistory history;
    for (auto _ : state) {
        auto page = std::make_unique<HistoryPage>(&history.store, nullptr);
        page->resize(780, 612);
        page->show();
        QCoreApplication::sendPostedEvents();
        page->repaint();
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryPageOpened)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistorySearchKeystroke(benchmark::State& state) {
    ShownHistory history;
    bool narrow = false;
    for (auto _ : state) {
        narrow = !narrow;
        history.page->setSearchText(narrow ? QStringLiteral("ARCHIVE-1") : QString());
        history.draw();
    }
}
BENCHMARK(BM_HistorySearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new record (an extraction or compression that just ended) while the page is shown.
void BM_HistoryRecordAdded(benchmark::State& state) {
    ShownHistory history;
    int next = HistoryStore::maxRecords;
    for (auto _ : state) {
        history.add(next++);
        history.draw();
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryRecordAdded)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
