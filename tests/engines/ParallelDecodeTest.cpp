// Compressed tars decoded on several cores by the system's decoder program: the same entries and
// the same tree as the library decoding them itself, and a damaged stream reported, never read
// as a shorter archive.

#include "engines/ArchiveLibraryFallback.h"
#include "engines/ParallelStreamDecoder.h"
#include "engines/QuorvinEngine.h"

#include "ArchiveTestTools.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>

#include <limits.h>
#include <unistd.h>

using archivetest::errorOf;
using archivetest::mustRun;
using archivetest::noise;
using testsupport::makeTempDir;
using testsupport::writeFile;

namespace {

// A tree with what tarballs carry: folders, large files spread over many blocks, a link that
// goes up and stays inside, a hard link, an empty folder.
QString makeTree(const QString& dir) {
    const QString tree = dir + "/tree";
    writeFile(tree + "/a/first.txt", "the first member\n");
    writeFile(tree + "/a/big-1.bin", noise(900000, 1));
    writeFile(tree + "/b/c/big-2.bin", noise(900000, 2));
    writeFile(tree + "/b/last.txt", "the last member\n");
    QDir().mkpath(tree + "/empty");
    EXPECT_EQ(::symlink("../a/first.txt", QFile::encodeName(tree + "/b/link")), 0);
    EXPECT_EQ(::link(QFile::encodeName(tree + "/a/first.txt"), QFile::encodeName(tree + "/b/hard")),
              0);
    return tree;
}

// The tree as a plain tar, a multi-block xz, a single-block xz and a bzip2 of several blocks.
struct Fixtures {
    QString plain, multiBlockXz, singleBlockXz, bzip2;
};

Fixtures makeFixtures(const QString& dir) {
    const QString tree = makeTree(dir);
    Fixtures f{dir + "/t.tar", dir + "/multi.tar.xz", dir + "/single.tar.xz", dir + "/t.tar.bz2"};
    mustRun("tar", {"-cf", f.plain, "-C", tree, "a", "b", "empty"});
    mustRun("sh",
            {"-c", "xz -T2 --block-size=262144 -1 -c t.tar > multi.tar.xz && "
                   "xz -T1 -1 -c t.tar > single.tar.xz && bzip2 -1 -c t.tar > t.tar.bz2"},
            dir);
    return f;
}

// Flips bytes in the middle of the compressed data, away from every header.
void damage(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 at = file.size() / 2;
    file.seek(at);
    QByteArray bytes = file.read(16);
    for (char& c : bytes)
        c = char(~c);
    file.seek(at);
    file.write(bytes);
}

// The decoder programs this process started and has not waited for.
QStringList childProcesses() {
    QStringList children;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        children << QString::fromLatin1(
                        testsupport::readFile("/proc/self/task/" + task + "/children"))
                        .split(' ', Qt::SkipEmptyParts);
    return children;
}

QMap<QString, QByteArray>
extracted(const QString& archive, const QString& dest,
          const std::optional<ArchiveEngineProtocol::EntryMap>& only = std::nullopt) {
    QuorvinEngine().extract(archive, dest, std::nullopt, only);
    // Links by their stored target, which does not depend on where the tree is.
    QMap<QString, QByteArray> tree = archivetest::snapshot(dest);
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        if (!it.value().startsWith("L:"))
            continue;
        char target[PATH_MAX];
        const ssize_t n =
            ::readlink(QFile::encodeName(dest + "/" + it.key()).constData(), target, sizeof target);
        it.value() = "L:" + QByteArray(target, std::max<ssize_t>(n, 0));
    }
    return tree;
}

// Where a parallel decode is possible on this machine at all.
bool severalCores() {
    return ParallelStreamDecoder::usableCores() > 1;
}

} // namespace

TEST(ParallelDecode, OnlyStreamsOfSeveralBlocksGoToTheDecoder) {
    const QString dir = makeTempDir("pdec");
    const Fixtures f = makeFixtures(dir);
    using Kind = ParallelStreamDecoder::Kind;
    EXPECT_EQ(ParallelStreamDecoder::parallelKind(f.multiBlockXz), Kind::xz);
    EXPECT_EQ(ParallelStreamDecoder::parallelKind(f.singleBlockXz), Kind::none);
    EXPECT_EQ(ParallelStreamDecoder::parallelKind(f.bzip2), Kind::bzip2);
    EXPECT_EQ(ParallelStreamDecoder::parallelKind(f.plain), Kind::none);
    // A file cut short has no index to tell its blocks by: the library reads it as before.
    mustRun("sh", {"-c", "head -c 100000 multi.tar.xz > cut.tar.xz"}, dir);
    EXPECT_EQ(ParallelStreamDecoder::parallelKind(dir + "/cut.tar.xz"), Kind::none);
    EXPECT_FALSE(ParallelStreamDecoder::startFor(f.singleBlockXz));
}

// Listing, whole extraction and a selection give what the plain tar gives, whichever decoder
// reads the stream.
TEST(ParallelDecode, ListsAndExtractsWhatThePlainTarHolds) {
    if (!severalCores())
        GTEST_SKIP() << "one core: nothing is decoded in parallel";
    const QString dir = makeTempDir("pdec");
    const Fixtures f = makeFixtures(dir);
    QuorvinEngine engine;
    auto listing = [&](const QString& archive) {
        QStringList rows;
        for (const ArchiveEntry& e : engine.listContents(archive, std::nullopt))
            rows << e.path + (e.isDirectory ? "/" : "") + " " + QString::number(e.byteCount);
        rows.sort();
        return rows;
    };
    const QStringList expectedRows = listing(f.plain);
    const auto expectedTree = extracted(f.plain, dir + "/out-plain");
    const ArchiveEngineProtocol::EntryMap selection{{"b/c", "picked"}, {"b/hard", "hard"}};
    const auto expectedSelection = extracted(f.plain, dir + "/sel-plain", selection);
    ASSERT_EQ(expectedTree.value("b/link"), "L:../a/first.txt");

    for (const QString& archive : {f.multiBlockXz, f.bzip2}) {
        SCOPED_TRACE(archive.toStdString());
        const QString name = QFileInfo(archive).fileName();
        EXPECT_EQ(listing(archive), expectedRows);
        EXPECT_EQ(extracted(archive, dir + "/out-" + name), expectedTree);
        EXPECT_EQ(extracted(archive, dir + "/sel-" + name, selection), expectedSelection);
        EXPECT_TRUE(childProcesses().isEmpty()) << childProcesses().join(' ').toStdString();
    }
}

// A damaged block fails the listing, the extraction and a selection of a member that lies before
// it; nothing is placed and no decoder is left running.
TEST(ParallelDecode, ADamagedBlockIsReportedNotSkipped) {
    if (!severalCores())
        GTEST_SKIP() << "one core: nothing is decoded in parallel";
    const QString dir = makeTempDir("pdec");
    const Fixtures f = makeFixtures(dir);
    for (const QString& archive : {f.multiBlockXz, f.bzip2}) {
        SCOPED_TRACE(archive.toStdString());
        damage(archive);
        ASSERT_NE(ParallelStreamDecoder::parallelKind(archive), ParallelStreamDecoder::Kind::none);
        QuorvinEngine engine;
        const QString program = archive.endsWith(".xz") ? "xz: " : "lbzip2: ";
        const auto listed = errorOf([&] { engine.listContents(archive, std::nullopt); });
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->kind(), ArchiveEngineError::Kind::extractionFailed);
        EXPECT_TRUE(listed->detail().startsWith(program)) << listed->detail().toStdString();

        const QString dest = dir + "/out-" + QFileInfo(archive).fileName();
        QDir().mkpath(dest);
        const auto whole = errorOf([&] { extracted(archive, dest); });
        ASSERT_TRUE(whole);
        EXPECT_TRUE(whole->detail().startsWith(program)) << whole->detail().toStdString();
        const auto first = errorOf([&] {
            extracted(archive, dest, ArchiveEngineProtocol::EntryMap{{"a/first.txt", "first.txt"}});
        });
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->detail().startsWith(program)) << first->detail().toStdString();
        EXPECT_TRUE(QDir(dest).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        EXPECT_TRUE(childProcesses().isEmpty()) << childProcesses().join(' ').toStdString();
    }
}

// A reader that stops early (an error, a cancelled run) leaves no decoder behind, running or
// unreaped.
TEST(ParallelDecode, ADecoderDroppedMidStreamIsEndedAndReaped) {
    if (!severalCores())
        GTEST_SKIP() << "one core: nothing is decoded in parallel";
    const QString dir = makeTempDir("pdec");
    const Fixtures f = makeFixtures(dir);
    for (const QString& archive : {f.multiBlockXz, f.bzip2}) {
        SCOPED_TRACE(archive.toStdString());
        std::unique_ptr<ParallelStreamDecoder> decoder = ParallelStreamDecoder::startFor(archive);
        ASSERT_TRUE(decoder);
        const void* data = nullptr;
        EXPECT_GT(decoder->read(&data), 0);
        EXPECT_EQ(childProcesses().size(), 1);
        decoder.reset();
        EXPECT_TRUE(childProcesses().isEmpty()) << childProcesses().join(' ').toStdString();
    }
}
