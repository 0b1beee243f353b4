// brimvale-bench extract [--monitor=PLANNED_BYTES] ARCHIVE DEST [MEMBER=RELPATH ...]
// brimvale-bench create [--level N] [--exclude-...] FORMAT DEST SOURCE...
#include "bench/harness/Harness.h"

#include "engines/ProgressSampling.h"
#include "engines/QuorvinEngine.h"
#include "engines/ExtractionStaging.h"

#include <QTextStream>

#include <atomic>
#include <ctime>

namespace harness {

namespace {

// Counts only the calling thread, so two readings can be subtracted only when both were taken on
// the same thread.
double threadCpuMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// With --monitor, the extraction runs with the byte sampler the workspace runs beside it, and
// the sampler's own processor time is reported on standard error.
int extract(const Invocation& invocation) {
    QStringList positional;
    // Stays empty without --monitor, which leaves the extraction running with no sampler beside
    // it.
    std::optional<qint64> planned;
    for (const QString& a : invocation.arguments) {
        if (a.startsWith(QLatin1String("--monitor="))) {
            bool ok = false;
            // Skips the 10 characters of "--monitor=". An empty or non-numeric rest clears ok and
            // ends in a usage error.
            planned = a.mid(10).toLongLong(&ok);
            if (!ok)
                return usageError(QStringLiteral("--monitor takes a byte count"));
        } else {
            positional << a;
        }
    }
    if (positional.size() < 2)
        return usageError(QStringLiteral("extract needs an archive and a destination"));
    const QString archive = positional[0];
    const QString destination = positional[1];
    // Left empty when no pairs are given, so the engine can tell "no selection" from a map of
    // selected members.
    std::optional<ArchiveEngineProtocol::EntryMap> only;
    for (const QString& pair : positional.mid(2)) {
        // Splits at the first equals sign: "a/b.txt=out/c.txt" maps a/b.txt to out/c.txt, and
        // "a=b=c" maps a to "b=c".
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq < 0)
            return usageError(QStringLiteral("a selection is MEMBER=RELPATH: ") + pair);
        if (!only)
            only.emplace();
        only->insert(pair.left(eq), pair.mid(eq + 1));
    }

    // Filled by the monitor's callbacks and read here after the extraction, hence the atomics. The
    // callbacks share ownership, so the figures exist as long as either side needs them. A last
    // fraction of -1 means none was ever reported.
    struct Stats {
        std::atomic<double> cpuMs{0};
        std::atomic<int> samples{0};
        std::atomic<double> lastFraction{-1};
    };
    auto stats = std::make_shared<Stats>();
    std::shared_ptr<ProgressSamplingMonitor> monitor;
    // A planned size of zero or less starts no monitor, and then no monitor lines are printed.
    if (planned && *planned > 0) {
        monitor = ProgressSamplingMonitor::create(
            QStringLiteral("com.tarnwick.lumera.extract-progress"), *planned, true,
            [destination, stats] {
                // Both readings are taken inside the callback, on the thread that does the
                // measuring, so the difference covers measure() and not the extraction itself.
                const double start = threadCpuMilliseconds();
                const qint64 bytes = ExtractionStaging::measure(destination);
                stats->cpuMs = stats->cpuMs + (threadCpuMilliseconds() - start);
                ++stats->samples;
                return bytes;
            },
            [stats](double fraction) { stats->lastFraction = fraction; });
        monitor->start();
    }
    // Cancels the monitor if the extraction throws, since the explicit cancel further down is then
    // skipped. It holds a reference to the pointer, so after the normal path has reset it, the
    // destructor finds null and does nothing.
    struct Stop {
        std::shared_ptr<ProgressSamplingMonitor>& monitor;
        ~Stop() {
            if (monitor)
                monitor->cancel();
        }
    } stop{monitor};

    // Failures leave by exception and are reported by run(), so reaching the next line means the
    // extraction returned normally.
    QuorvinEngine().extract(archive, destination, invocation.password, only);
    if (monitor) {
        // Cancelled before the figures are read, so the report comes after sampling has been told
        // to stop.
        monitor->cancel();
        monitor.reset();
        QTextStream(stderr) << "monitor_cpu_ms: " << QString::number(stats->cpuMs.load(), 'f', 1)
                            << "\nmonitor_samples: " << stats->samples.load()
                            << "\nmonitor_last_fraction: " << stats->lastFraction.load() << '\n';
    }
    return 0;
}

// --level N takes the compression sheet's level, 0 (storing only) to 5 (best).
int create(const Invocation& invocation) {
    QStringList args;
    ArchiveCreationOptions options;
    for (qsizetype i = 0; i < invocation.arguments.size(); ++i) {
        const QString& a = invocation.arguments[i];
        if (a == QLatin1String("--level") || a.startsWith(QLatin1String("--level="))) {
            // Takes both "--level=3" and "--level 3". Only the second form advances i, so the
            // value is not also taken as a positional argument. When --level is the last word,
            // value() returns an empty string, which fails the number check.
            const QString value = a.contains(QLatin1Char('=')) ? a.section(QLatin1Char('='), 1)
                                                               : invocation.arguments.value(++i);
            bool ok = false;
            const int level = value.toInt(&ok);
            // The level is used as an index into allCases, so the bounds are checked against its
            // size before the lookup.
            if (!ok || level < 0 || level >= int(CompressionLevels::allCases.size()))
                return usageError(QStringLiteral("--level takes 0 to 5"));
            options.level = CompressionLevels::allCases[size_t(level)];
        } else if (a == QLatin1String("--exclude-hidden")) {
            options.excludeHidden = true;
        } else if (a == QLatin1String("--exclude-temporary")) {
            options.excludeTemporary = true;
        } else if (a == QLatin1String("--exclude-vcs")) {
            options.excludeVersionControl = true;
        } else {
            // Order matters from here on: the first is the format, the second the destination and
            // the rest are sources.
            args << a;
        }
    }
    if (args.size() < 3)
        return usageError(QStringLiteral("create needs a format, a destination and sources"));
    const std::optional<CompressionFormat> format = CompressionFormats::fromRawValue(args[0]);
    // Checked before the engine is called, so an unknown format exits with the usage code and
    // creates nothing.
    if (!format)
        return usageError(QStringLiteral("unknown format (ZIP TAR XZ 7Z RAR): ") + args[0]);
    // The engine takes the sources first, then the destination, the reverse of the command line.
    QuorvinEngine().createArchive(args.mid(2), args[1], *format, invocation.password, {}, options);
    return 0;
}

// Constructing this object is what adds the command to the table. The empty last field means it
// runs in this process rather than being handed to another program.
const Registration extractRegistration{
    {QStringLiteral("extract"),
     QStringLiteral("extract [--monitor=PLANNED_BYTES] ARCHIVE DEST [MEMBER=RELPATH ...]"),
     extract,
     {}}};
const Registration createRegistration{
    {QStringLiteral("create"),
     QStringLiteral("create [--level N] [--exclude-hidden] [--exclude-temporary] [--exclude-vcs] "
                    "FORMAT DEST SOURCE...  (ZIP TAR XZ 7Z RAR; N: 0 storing to 5 best)"),
     create,
     {}}};

} // namespace

} // namespace harness
