/*
 * These tests build real tar and tar.xz files with TarQuorvin::createArchive, then judge them with
 * the system's tar and xz rather than with the program's own reader. Each test makes its sources
 * and output in fresh temporary folders, and several pass a callback that records the progress
 * phases. The failing cases expect an ArchiveEngineError and then check its detail text, what is
 * left on disk, or both. The last tests call runTool and failureFor directly and repeat the
 * archive round trip at every compression level.
 */
#include "engines/TarQuorvin.h"

#include "ArchiveTestTools.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <mutex>

namespace {

using Report = std::pair<ArchiveProgressPhase, std::optional<double>>;

// Collects progress reports in the order they arrive. The callback captures this object by
// pointer, so a Recorder must outlive the createArchive call it is passed to; the mutex lets
// reports come from another thread.
struct Recorder {
    std::mutex mutex;
    std::vector<Report> reports;
    ArchiveProgressCallback callback() {
        return [this](ArchiveProgressPhase phase, std::optional<double> fraction) {
            std::lock_guard guard(mutex);
            reports.emplace_back(phase, fraction);
        };
    }
};

// Searched for "brimvale-tar-" entries after a successful run as well as after failed ones.
QString tempRoot() {
    return QDir::tempPath();
}

} // namespace

// The sources are a folder and a file whose name starts with a dash, which tar could take for an
// option if it were passed bare. Comparing the unpacked tree with the whole source folder shows
// that both keep their names and contents.
TEST(TarQuorvin, WritesATarXzThatUnpacksToTheSameTree) {
    const QString src = testsupport::makeTempDir("src");
    archivetest::makeSampleTree(src);
    const QString out = testsupport::makeTempDir("out");
    Recorder recorder;
    TarQuorvin::createArchive({src + "/docs", src + "/-dash.txt"}, out + "/a.tar.xz", true,
                              recorder.callback());

    // Exactly two reports, neither with a fraction: compressed output announces its phases but
    // measures no progress.
    EXPECT_EQ(recorder.reports,
              (std::vector<Report>{{ArchiveProgressPhase::preparing, std::nullopt},
                                   {ArchiveProgressPhase::writing, std::nullopt}}));
    const QString unpacked = testsupport::makeTempDir("unpacked");
    const auto untar =
        testsupport::run("/usr/bin/tar", {"-xJf", out + "/a.tar.xz", "-C", unpacked});
    ASSERT_EQ(untar.exitCode, 0) << untar.err.toStdString();
    EXPECT_EQ(archivetest::snapshot(unpacked), archivetest::snapshot(src));
    EXPECT_TRUE(archivetest::leftovers(tempRoot(), "brimvale-tar-").isEmpty());
}

TEST(TarQuorvin, ReplacesAnExistingFileOnlyOnceTheNewArchiveIsComplete) {
    const QString src = testsupport::makeTempDir("src");
    testsupport::writeFile(src + "/new.txt", "new");
    const QString out = testsupport::makeTempDir("out");
    const QString destination = out + "/a.tar.xz";
    testsupport::writeFile(destination, "old archive");

    // A source that vanished makes tar fail: the old file must survive.
    try {
        // new.txt exists and gone.txt was never created, so the failure comes with one readable
        // source in the list, and the error has to name the missing one.
        TarQuorvin::createArchive({src + "/new.txt", src + "/gone.txt"}, destination, true, {});
        FAIL() << "expected a failure";
    } catch (const ArchiveEngineError& e) {
        EXPECT_EQ(e.kind(), ArchiveEngineError::Kind::compressionFailed);
        EXPECT_TRUE(e.detail().contains("gone.txt")) << e.detail().toStdString();
    }
    EXPECT_EQ(testsupport::readFile(destination), "old archive");
    EXPECT_TRUE(archivetest::leftovers(tempRoot(), "brimvale-tar-").isEmpty());

    TarQuorvin::createArchive({src + "/new.txt"}, destination, true, {});
    const auto listing = testsupport::run("/usr/bin/tar", {"-tJf", destination});
    // Members are stored relative to the source's own folder with a "./" prefix, so no part of the
    // temporary path enters the archive.
    EXPECT_EQ(listing.out.trimmed(), "./new.txt");
    EXPECT_EQ(archivetest::leftovers(out, ""), QStringList{"a.tar.xz"});
}

TEST(TarQuorvin, RefusesAFolderDestinationAndClashingNamesBeforeWriting) {
    const QString src = testsupport::makeTempDir("src");
    testsupport::writeFile(src + "/one/notes.txt", "1");
    testsupport::writeFile(src + "/two/notes.txt", "2");
    const QString out = testsupport::makeTempDir("out");
    QDir().mkpath(out + "/taken.tar.xz");
    testsupport::writeFile(out + "/taken.tar.xz/keep.txt", "keep");

    struct Case {
        QStringList sources;
        QString destination;
        QString mustMention;
    };
    // First a destination that is a non-empty folder, then two sources from different folders that
    // would both become notes.txt at the top of the archive.
    const Case cases[] = {
        {{src + "/one/notes.txt"}, out + "/taken.tar.xz", "taken.tar.xz"},
        {{src + "/one/notes.txt", src + "/two/notes.txt"}, out + "/new.tar.xz", "notes.txt"},
    };
    for (const Case& c : cases) {
        try {
            TarQuorvin::createArchive(c.sources, c.destination, true, {});
            // ADD_FAILURE lets the loop go on to the next case, where FAIL would leave the test.
            ADD_FAILURE() << "expected a failure for " << c.destination.toStdString();
        } catch (const ArchiveEngineError& e) {
            EXPECT_EQ(e.kind(), ArchiveEngineError::Kind::compressionFailed);
            EXPECT_TRUE(e.detail().contains(c.mustMention)) << e.detail().toStdString();
        }
    }
    // The exact snapshot proves two things at once: keep.txt is untouched inside the folder, and
    // new.tar.xz was never created.
    EXPECT_EQ(
        archivetest::snapshot(out),
        (QMap<QString, QByteArray>{{"taken.tar.xz", "D"}, {"taken.tar.xz/keep.txt", "F:keep"}}));
    EXPECT_TRUE(archivetest::leftovers(tempRoot(), "brimvale-tar-").isEmpty());
}

// A tree holding only folders gives no byte total to divide by, so writing is reported without a
// fraction; with a 1 MiB file it starts at 0.0.
TEST(TarQuorvin, UncompressedModeMeasuresOnlyWhenThereAreBytes) {
    const QString src = testsupport::makeTempDir("src");
    QDir().mkpath(src + "/empty/inner");
    testsupport::writeFile(src + "/data/blob.bin", QByteArray(1 << 20, 'b'));
    const QString out = testsupport::makeTempDir("out");

    Recorder empty;
    TarQuorvin::createArchive({src + "/empty"}, out + "/empty.tar", false, empty.callback());
    EXPECT_EQ(empty.reports, (std::vector<Report>{{ArchiveProgressPhase::preparing, std::nullopt},
                                                  {ArchiveProgressPhase::writing, std::nullopt}}));

    Recorder data;
    TarQuorvin::createArchive({src + "/data"}, out + "/data.tar", false, data.callback());
    std::lock_guard guard(data.mutex);
    // Has to stop the test here, since the next check reads index 1. Only a minimum is set because
    // further fractions may follow.
    ASSERT_GE(data.reports.size(), 2u);
    EXPECT_EQ(data.reports[1], (Report{ArchiveProgressPhase::writing, 0.0}));
    EXPECT_EQ(testsupport::run("/usr/bin/tar", {"-tf", out + "/data.tar"}).exitCode, 0);
}

TEST(TarQuorvin, DrainsAFloodOnStandardErrorAndReportsItInAFewLines) {
    // Thousands of missing sources: tar writes far more to standard error than a pipe holds,
    // and far more than an alert can show; the detail is capped as an extraction's is.
    const QString src = testsupport::makeTempDir("src");
    QStringList sources;
    for (int i = 0; i < 3000; ++i)
        sources << src + QStringLiteral("/missing-file-with-a-long-name-%1.txt").arg(i);
    try {
        TarQuorvin::createArchive(sources, testsupport::makeTempDir("out") + "/x.tar.xz", true, {});
        FAIL() << "expected a failure";
    } catch (const ArchiveEngineError& e) {
        EXPECT_EQ(e.kind(), ArchiveEngineError::Kind::compressionFailed);
        const QString detail = e.detail();
        EXPECT_TRUE(detail.contains("missing-file-with-a-long-name-0.txt")) << detail.toStdString();
        // Five pieces means at most four " | " separators, however many of the 3000 sources are
        // missing. The first missing name must still be among them.
        EXPECT_LE(detail.split(" | ").size(), 5);
        EXPECT_LT(detail.size(), 2000);
        EXPECT_FALSE(detail.contains('\n'));
    }
}

TEST(TarQuorvin, ReportsAStatusWhenTarSaysNothing) {
    // A non-zero exit comes back as a result instead of an exception. Only standard output was
    // written here, so failureFor has no error text to quote and falls back to the status.
    const auto run = TarQuorvin::runTool("/bin/sh", {"-c", "echo out; exit 2"}, "C.UTF-8");
    EXPECT_EQ(run.standardOutput, "out\n");
    EXPECT_EQ(TarQuorvin::failureFor(run),
              ArchiveEngineError::compressionFailed("tar exited with status 2"));
    // tar's own settings from the caller (TAR_OPTIONS=--dereference would archive what links
    // point to) never reach it.
    testsupport::ScopedEnv options("TAR_OPTIONS", "--dereference");
    // The shell prints "none" only when TAR_OPTIONS is unset; a variable that was merely emptied
    // would print nothing there. The third argument must reach both LANG and LC_ALL.
    const auto env = TarQuorvin::runTool(
        "/bin/sh", {"-c", "echo \"$LANG|$LC_ALL|$TZ|${TAR_OPTIONS-none}\" >&2"}, "zh_CN.UTF-8");
    EXPECT_EQ(env.standardError, "zh_CN.UTF-8|zh_CN.UTF-8|UTC0|none\n");
}

// xz runs on every core, so the stream is cut into independent blocks: at every level it must
// still pass xz's own check and list through tar, and an input larger than one block (the storing
// preset's block is 1 MiB) must come out as several blocks, which is what lets it decode in
// parallel later.
TEST(TarQuorvin, WritesAMultiBlockTarXzAtEveryLevel) {
    const QString src = testsupport::makeTempDir("src");
    QByteArray data(3 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(7);
    // The buffer starts uninitialized, so the fill must cover all of it: 3 MiB is 786432 whole
    // 32-bit words with no bytes left over. The fixed seed repeats the same data on each run, and
    // random bytes hardly compress.
    random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    testsupport::writeFile(src + "/data.bin", data);
    testsupport::writeFile(src + "/notes.txt", "notes");
    const QString out = testsupport::makeTempDir("out");

    for (const CompressionLevel level : CompressionLevels::allCases) {
        SCOPED_TRACE(int(level));
        const QString archive = out + "/" + QString::number(int(level)) + ".tar.xz";
        TarQuorvin::createArchive({src + "/data.bin", src + "/notes.txt"}, archive, true, {},
                                  {.level = level});
        const auto checked = testsupport::run("xz", {"-t", "--", archive});
        EXPECT_EQ(checked.exitCode, 0) << checked.err.toStdString();
        const auto listed = testsupport::run("/usr/bin/tar", {"-tJf", archive});
        EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
        EXPECT_EQ(QString::fromUtf8(listed.out).split('\n', Qt::SkipEmptyParts),
                  (QStringList{"./data.bin", "./notes.txt"}));
        if (level == CompressionLevel::storage) {
            const auto blocks = testsupport::run("xz", {"--robot", "--list", "--", archive});
            ASSERT_EQ(blocks.exitCode, 0) << blocks.err.toStdString();
            // "file  streams  blocks  ..." on the line that starts with "file".
            const QStringList fileLine =
                QString::fromUtf8(blocks.out).split('\n').filter(QRegularExpression("^file\\t"));
            ASSERT_EQ(fileLine.size(), 1);
            // Splitting on tabs puts "file" at index 0, streams at 1 and blocks at 2. A missing
            // field would read as 0 and fail the check.
            EXPECT_GT(fileLine.first().split('\t').value(2).toInt(), 1);
        }
    }
}
