// The RAR fixtures are only as good as a real reader says they are: each shape the writer
// makes is read back with bsdtar.

#include "support/Rar5Writer.h"
#include "support/Rar4Writer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using testsupport::patternBytes;
using testsupport::Rar5Writer;

namespace {

// Whole seconds and an even second count, so formats that store times in one- or two-second steps
// can still hold this value exactly and the checks can compare with ==.
const QDateTime kTime = QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC);

// The 70000-byte member is larger than two volumes of 30000, so it has to be split. It has its own
// time, three days later, so a reader that gave all members one time would be caught. top.txt is
// added without a time, and expectSampleExtracted checks only its content.
Rar5Writer sample() {
    Rar5Writer w;
    w.addDirectory(QStringLiteral("docs"), kTime)
        .addFile(QStringLiteral("docs/readme.txt"), "hello rar\n", kTime)
        .addFile(QStringLiteral("docs/empty.bin"), {}, kTime)
        .addFile(QStringLiteral("größe/数据.dat"), patternBytes(70000, 1), kTime.addDays(3))
        .addFile(QStringLiteral("top.txt"), "top\n");
    return w;
}

void expectSampleExtracted(const QString& root) {
    EXPECT_EQ(testsupport::readFile(root + "/docs/readme.txt"), QByteArray("hello rar\n"));
    // QFileInfo::size() is also 0 for a file that does not exist, so the size check below proves
    // nothing unless this one holds.
    EXPECT_TRUE(QFileInfo(root + "/docs/empty.bin").isFile());
    EXPECT_EQ(QFileInfo(root + "/docs/empty.bin").size(), 0);
    EXPECT_EQ(testsupport::readFile(root + QStringLiteral("/größe/数据.dat")),
              patternBytes(70000, 1));
    EXPECT_EQ(testsupport::readFile(root + "/top.txt"), QByteArray("top\n"));
    EXPECT_EQ(QFileInfo(root + "/docs/readme.txt").lastModified().toUTC(), kTime);
    EXPECT_EQ(QFileInfo(root + QStringLiteral("/größe/数据.dat")).lastModified().toUTC(),
              kTime.addDays(3));
}

// The order of `paths` is the order of the stream: the volumes have to come first to last, as
// writeVolumes returns them.
QByteArray concatenated(const QStringList& paths) {
    QByteArray all;
    for (const QString& p : paths)
        all += testsupport::readFile(p);
    return all;
}

} // namespace

TEST(Rar5Writer, CrcIsTheIeeeOne) {
    // The standard check value of CRC-32: the checksum of the nine ASCII digits.
    EXPECT_EQ(Rar5Writer::crc32("123456789"), 0xCBF43926u);
    // The second argument is the checksum of the bytes that came before, so data taken in pieces
    // ends at the same value as data taken whole.
    EXPECT_EQ(Rar5Writer::crc32("6789", Rar5Writer::crc32("12345")), 0xCBF43926u);
}

TEST(Rar5Writer, BsdtarListsAndExtractsOneArchive) {
    const QString dir = testsupport::makeTempDir();
    const QString archive = dir + "/sample.rar";
    ASSERT_TRUE(sample().write(archive));

    const auto listed = testsupport::run("bsdtar", {"-tf", archive});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    // Members are listed in the order they were added. The output ends in a line break, which
    // would otherwise leave an empty last item.
    EXPECT_EQ(QString::fromUtf8(listed.out).split('\n', Qt::SkipEmptyParts),
              QStringList({"docs", "docs/readme.txt", "docs/empty.bin",
                           QStringLiteral("größe/数据.dat"), "top.txt"}));
    const auto verbose = testsupport::run("bsdtar", {"-tvf", archive});
    ASSERT_EQ(verbose.exitCode, 0);
    EXPECT_TRUE(verbose.out.contains("70000")) << verbose.out.toStdString();
    // The docs folder was added first, so the output begins with its mode column, whose first
    // letter is the type.
    EXPECT_TRUE(verbose.out.startsWith("d")) << "the folder is listed as one";

    const QString out = dir + "/out";
    // bsdtar does not create the folder given to -C.
    QDir().mkpath(out);
    const auto extracted = testsupport::run("bsdtar", {"-xf", archive, "-C", out});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err.toStdString();
    expectSampleExtracted(out);
}

// A member's data spread over several volumes, in both naming styles; bsdtar reads volumes
// given to it one after another as one stream.
TEST(Rar5Writer, VolumesSplitMembersAndJoinBackTogether) {
    for (const auto naming :
         {Rar5Writer::VolumeNaming::parts, Rar5Writer::VolumeNaming::oldStyle}) {
        const QString dir = testsupport::makeTempDir();
        const QStringList paths = sample().writeVolumes(dir, "set", 30000, naming);
        // The members hold 10 + 70000 + 4 = 70014 bytes: more than two volumes of 30000 can take,
        // less than three. It is an ASSERT because paths.at(2) is read below.
        ASSERT_EQ(paths.size(), 3);
        if (naming == Rar5Writer::VolumeNaming::parts) {
            EXPECT_EQ(QFileInfo(paths.at(0)).fileName(), "set.part1.rar");
            EXPECT_EQ(QFileInfo(paths.at(2)).fileName(), "set.part3.rar");
        } else {
            // The old style numbers from the second volume on, so the third one is .r01.
            EXPECT_EQ(QFileInfo(paths.at(0)).fileName(), "set.rar");
            EXPECT_EQ(QFileInfo(paths.at(1)).fileName(), "set.r00");
            EXPECT_EQ(QFileInfo(paths.at(2)).fileName(), "set.r01");
        }

        const QString out = dir + "/out";
        QDir().mkpath(out);
        const auto extracted =
            testsupport::run("bsdtar", {"-xf", "-", "-C", out}, {}, concatenated(paths));
        ASSERT_EQ(extracted.exitCode, 0) << extracted.err.toStdString();
        expectSampleExtracted(out);
    }
}

TEST(Rar5Writer, EncryptedArchivesAreNotReadable) {
    const QString dir = testsupport::makeTempDir();

    Rar5Writer headers;
    headers.encryptHeaders().addFile("secret.txt", "secret");
    ASSERT_TRUE(headers.write(dir + "/headers.rar"));
    // With encrypted headers not even the names can be read, so listing alone has to fail.
    EXPECT_NE(testsupport::run("bsdtar", {"-tf", dir + "/headers.rar"}).exitCode, 0);

    Rar5Writer files;
    files.encryptFiles().addFile("secret.txt", "secret");
    ASSERT_TRUE(files.write(dir + "/files.rar"));
    // Without this folder bsdtar would fail over -C, and the exit code would say nothing about
    // encryption.
    QDir().mkpath(dir + "/out");
    const auto extracted =
        testsupport::run("bsdtar", {"-xf", dir + "/files.rar", "-C", dir + "/out"});
    EXPECT_NE(extracted.exitCode, 0);
    // Whether no file or an unreadable one is left behind, the plain text must not be there.
    EXPECT_NE(testsupport::readFile(dir + "/out/secret.txt"), QByteArray("secret"));
}

TEST(Rar4Writer, BsdtarExtractsOneArchiveAndVolumes) {
    testsupport::Rar4Writer w;
    w.addDirectory("docs", kTime)
        .addFile("docs/readme.txt", "hello rar\n", kTime)
        .addFile("docs/empty.bin", {}, kTime)
        .addFile("data.dat", patternBytes(70000, 1), kTime.addDays(3));
    const QString dir = testsupport::makeTempDir();
    ASSERT_TRUE(w.write(dir + "/one.rar"));
    // Three streams in the end: the single archive, then one joined volume set for each naming.
    QList<QByteArray> streams{testsupport::readFile(dir + "/one.rar")};
    for (const auto naming : {testsupport::Rar4Writer::VolumeNaming::parts,
                              testsupport::Rar4Writer::VolumeNaming::oldStyle}) {
        const QStringList paths = w.writeVolumes(dir + "/v", "set", 30000, naming);
        ASSERT_EQ(paths.size(), 3);
        streams.append(concatenated(paths));
    }
    for (const QByteArray& stream : streams) {
        // A new folder for each stream, so files from an earlier pass cannot satisfy the checks.
        const QString out = testsupport::makeTempDir("out");
        const auto extracted = testsupport::run("bsdtar", {"-xf", "-", "-C", out}, {}, stream);
        ASSERT_EQ(extracted.exitCode, 0) << extracted.err.toStdString();
        EXPECT_EQ(testsupport::readFile(out + "/docs/readme.txt"), QByteArray("hello rar\n"));
        EXPECT_TRUE(QFileInfo(out + "/docs/empty.bin").isFile());
        EXPECT_EQ(testsupport::readFile(out + "/data.dat"), patternBytes(70000, 1));
        EXPECT_EQ(QFileInfo(out + "/data.dat").lastModified().toUTC(), kTime.addDays(3));
    }
}
