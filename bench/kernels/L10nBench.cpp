#include "platform/Locations.h"
#include "text/L10n.h"

#include <benchmark/benchmark.h>

namespace {

// A warm lookup includes reading "appLanguage" from the preference store, as every call does.
void BM_L10nLookupWarm(benchmark::State& state) {
    (void)L10n::s(QStringLiteral("app.name"));
    const QString key = QStringLiteral("error.invalidZip");
    for (auto _ : state)
        benchmark::DoNotOptimize(L10n::s(key));
}
BENCHMARK(BM_L10nLookupWarm);

void BM_L10nFormat(benchmark::State& state) {
    const QString key = QStringLiteral("error.extractionFailed");
    const QString arg = QStringLiteral("100% broken");
    for (auto _ : state)
        benchmark::DoNotOptimize(L10n::format(key, arg));
}
BENCHMARK(BM_L10nFormat);

} // namespace
