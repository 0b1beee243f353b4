#include "engines/DisguisedZipRepair.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A 4 GiB file that begins as a standard zip does (sparse, so it costs no disk). The repair
// must answer after its first four bytes instead of reading the file.
void BM_PreparedStandardZip4GiB(benchmark::State& state) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path() + QStringLiteral("/big.zip"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, "PK\x03\x04", 4) != 4 || ::ftruncate(fd, off_t(4) << 30) != 0) {
        state.SkipWithError("cannot make the file");
        return;
    }
    ::close(fd);
    const QString file = QFile::decodeName(path);
    for (auto _ : state) {
        const auto prepared = DisguisedZipRepair::prepared(file);
        benchmark::DoNotOptimize(prepared.path.constData());
    }
}
BENCHMARK(BM_PreparedStandardZip4GiB)->Unit(benchmark::kMicrosecond);

// A small disguised zip: validation, copy, restoring the signatures, clean-up.
void BM_PreparedDisguisedZip(benchmark::State& state) {
    QTemporaryDir dir;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path() + QStringLiteral("/cache")));
    // One stored member "a.txt" = "hello\n", every signature starting with 0x12 0x34.
    const QByteArray zip = QByteArray::fromHex(
        "123403040a0000000000000000002030363a060000000600000005000000612e747874"
        "68656c6c6f0a"
        "123401021400"
        "0a0000000000000000002030363a06000000060000000500000000000000000000000000000000"
        "00612e747874"
        "1234050600000000010001003300000029000000"
        "0000");
    const QString file = dir.path() + QStringLiteral("/d.zip");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(zip) != zip.size()) {
        state.SkipWithError("cannot write the zip");
        return;
    }
    f.close();
    for (auto _ : state) {
        const auto prepared = DisguisedZipRepair::prepared(file);
        if (prepared.path == file) {
            state.SkipWithError("not repaired");
            break;
        }
        prepared.cleanup();
    }
}
BENCHMARK(BM_PreparedDisguisedZip)->Unit(benchmark::kMicrosecond);

} // namespace
