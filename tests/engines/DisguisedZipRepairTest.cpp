/*
 * Checks that `DisguisedZipRepair::prepared` turns a zip with altered signatures into a restored
 * private copy, and hands other input back under its own path. Archives come from `ZipBuilder` or
 * the real tool, pass through `disguise`, and in the fault cases have one field bent afterwards.
 * `expectRepaired` and `expectUnchanged` hold the two outcomes and both end with `cleanup`. The
 * tests share the folder that `repairFolder` names, so a copy left there by one can fail the
 * listing test, which wants it empty. The last test points the home and cache variables at a
 * temporary folder before it replaces that folder with a link.
 */
#include "engines/DisguisedZipRepair.h"

#include "ArchiveTestTools.h"
#include "engines/HeldFolder.h"
#include "engines/QuorvinEngine.h"
#include "platform/Locations.h"
#include "support/TestSupport.h"
#include "text/L10n.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

using archivetest::disguise;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

namespace {

// Low byte first, as zip stores its numbers: 0x1234 becomes 34 12. The wider writers split their
// value into halves and send the lower half first, so the order holds for them too.
void le16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
void le32(QByteArray& b, quint32 v) {
    le16(b, quint16(v & 0xFFFF));
    le16(b, quint16(v >> 16));
}
void le64(QByteArray& b, quint64 v) {
    le32(b, quint32(v & 0xFFFFFFFF));
    le32(b, quint32(v >> 32));
}

// A zip with stored members, built byte by byte so each field can be bent. With `zip64` the
// end record points to a zip64 end record through a locator.
struct ZipBuilder {
    struct Member {
        QByteArray name;
        QByteArray data;
    };
    QList<Member> members;
    bool zip64 = false;
    QByteArray comment;

    // Writes local headers with their data, then the central directory, the optional zip64 records
    // and the end record. The order matters, since each later part stores offsets or sizes
    // measured from `out` as it stood earlier.
    QByteArray build() const {
        QByteArray out;
        QList<quint32> offsets;
        for (const auto& m : members) {
            // Taken before the signature is appended, so that it points at the header's first
            // byte; the central entry of the same index stores it again.
            offsets.append(quint32(out.size()));
            out.append("PK\x03\x04", 4);
            le16(out, 20);
            le16(out, 0);
            le16(out, 0); // stored
            le32(out, 0);
            le32(out, crc(m.data));
            le32(out, quint32(m.data.size()));
            le32(out, quint32(m.data.size()));
            le16(out, quint16(m.name.size()));
            le16(out, 0);
            out.append(m.name);
            out.append(m.data);
        }
        const quint32 cdOffset = quint32(out.size());
        for (qsizetype i = 0; i < members.size(); ++i) {
            const auto& m = members[i];
            out.append("PK\x01\x02", 4);
            le16(out, 20);
            le16(out, 20);
            le16(out, 0);
            le16(out, 0);
            le32(out, 0);
            le32(out, crc(m.data));
            le32(out, quint32(m.data.size()));
            le32(out, quint32(m.data.size()));
            le16(out, quint16(m.name.size()));
            le16(out, 0);
            le16(out, 0);
            le16(out, 0);
            le16(out, 0);
            le32(out, 0);
            le32(out, offsets[i]);
            out.append(m.name);
        }
        // Must be measured before the zip64 records are appended, or they would count as part of
        // the directory.
        const quint32 cdSize = quint32(out.size()) - cdOffset;
        if (zip64) {
            const quint64 recordOffset = quint64(out.size());
            out.append("PK\x06\x06", 4);
            // The record's size leaves out its signature and this size field itself: 56 - 4 - 8 =
            // 44.
            le64(out, 44);
            le16(out, 45);
            le16(out, 45);
            le32(out, 0);
            le32(out, 0);
            le64(out, quint64(members.size()));
            le64(out, quint64(members.size()));
            le64(out, cdSize);
            le64(out, cdOffset);
            out.append("PK\x06\x07", 4);
            le32(out, 0);
            le64(out, recordOffset);
            le32(out, 1);
        }
        out.append("PK\x05\x06", 4);
        le16(out, 0);
        le16(out, 0);
        // All-ones values tell a reader that the real count, size and offset are in the zip64
        // record, found through the locator just before this end record.
        le16(out, zip64 ? 0xFFFF : quint16(members.size()));
        le16(out, zip64 ? 0xFFFF : quint16(members.size()));
        le32(out, zip64 ? 0xFFFFFFFF : cdSize);
        le32(out, zip64 ? 0xFFFFFFFF : cdOffset);
        // The length field has 16 bits, so a comment over 65535 bytes would get a wrong length
        // here.
        le16(out, quint16(comment.size()));
        out.append(comment);
        return out;
    }

    // CRC-32 worked out bit by bit, without a table. `0 - (c & 1)` is all ones when the lowest bit
    // is set and zero otherwise, so the polynomial is mixed in only for a set bit. Empty data
    // gives 0.
    static quint32 crc(const QByteArray& data) {
        quint32 c = 0xFFFFFFFF;
        for (const char ch : data) {
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
        }
        return ~c;
    }
};

// The offsets in the tests below follow from this layout. Each local part takes 41 bytes (30 + 5 +
// 6 and 30 + 9 + 2), so the headers start at 0 and 41 and the directory at 82. Its entries take 46
// + 5 and 46 + 9 bytes, 106 together, which puts the 22-byte end record at 188 and the file's end
// at 210.
ZipBuilder twoMembers() {
    ZipBuilder b;
    b.members = {{"a.txt", "hello\n"}, {"dir/b.txt", "x\n"}};
    return b;
}

// Hidden files count too, so a leftover under a dotted name is seen. A folder that does not exist
// yet gives an empty list.
QStringList repairFolderContents() {
    return QDir(DisguisedZipRepair::repairFolder()).entryList(QDir::Files | QDir::Hidden);
}

// Disguises `zip`, writes it, and checks that the repair gives back exactly `zip`.
void expectRepaired(const QByteArray& zip, const QString& name) {
    QByteArray disguised = zip;
    // Without a changed signature the rest would prove nothing. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_FALSE(disguise(disguised).isEmpty());
    const QString path = makeTempDir(QStringLiteral("dz")) + QLatin1Char('/') + name;
    writeFile(path, disguised);

    const auto prepared = DisguisedZipRepair::prepared(path);
    ASSERT_NE(prepared.path, path) << name.toStdString();
    // Folder and name are checked on this shown path, and so is the copy's absence after
    // `cleanup`, while bytes and mode are read through `prepared.path`.
    const QString copy = HeldFolder::shown(prepared.path);
    EXPECT_EQ(QFileInfo(copy).absolutePath(), DisguisedZipRepair::repairFolder());
    EXPECT_TRUE(QFileInfo(copy).fileName().endsWith(QLatin1Char('-') + name));
    EXPECT_EQ(readFile(prepared.path), zip);
    EXPECT_EQ(readFile(path), disguised) << "the given file is never changed";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(prepared.path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(DisguisedZipRepair::repairFolder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    prepared.cleanup();
    EXPECT_FALSE(QFile::exists(copy));
}

void expectUnchanged(const QByteArray& bytes, const char* why) {
    const QString path = makeTempDir(QStringLiteral("dz")) + QStringLiteral("/f.zip");
    writeFile(path, bytes);
    // Compared with a list taken beforehand rather than with an empty one, so files already in the
    // folder do not matter here.
    const QStringList before = repairFolderContents();
    const auto prepared = DisguisedZipRepair::prepared(path);
    EXPECT_EQ(prepared.path, path) << why;
    // Called although no copy was made: it must do no harm then, and the read that follows shows
    // that the given file outlived it.
    prepared.cleanup();
    EXPECT_EQ(readFile(path), bytes) << why;
    EXPECT_EQ(repairFolderContents(), before) << why;
}

} // namespace

TEST(DisguisedZipRepair, RestoresEverySignatureOfADisguisedZip) {
    expectRepaired(twoMembers().build(), QStringLiteral("two.zip"));
    ZipBuilder empty; // only the end record
    expectRepaired(empty.build(), QStringLiteral("empty.zip"));
    ZipBuilder zip64 = twoMembers();
    zip64.zip64 = true;
    expectRepaired(zip64.build(), QStringLiteral("zip64.zip"));
    // A second end-record signature inside the comment does not fit the file: the real one
    // is used.
    ZipBuilder commented = twoMembers();
    // 4 + 18 bytes make the fake exactly as long as an end record without a comment, and it fills
    // the last 22 bytes of the file, where such a record would stand. Bytes 20 and 21 are its
    // comment length, set to 65535 below.
    commented.comment = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    commented.comment[20] = char(0xFF); // this fake's own comment would run past the end
    commented.comment[21] = char(0xFF);
    QByteArray withComment = commented.build();
    QByteArray disguised = withComment;
    disguise(disguised);
    // The fake in the comment was disguised too and stays so: only real signatures are
    // restored.
    const QString path = makeTempDir(QStringLiteral("dz")) + QStringLiteral("/c.zip");
    writeFile(path, disguised);
    const auto prepared = DisguisedZipRepair::prepared(path);
    ASSERT_NE(prepared.path, path);
    const QByteArray repaired = readFile(prepared.path);
    // `expectRepaired` cannot serve here, as the whole file does not come back equal. Up to this
    // point the bytes must match the original, from here on the disguised file.
    const qsizetype commentStart = withComment.size() - commented.comment.size();
    EXPECT_EQ(repaired.left(commentStart), withComment.left(commentStart));
    EXPECT_EQ(repaired.mid(commentStart), disguised.mid(commentStart));
    prepared.cleanup();
}

// A zip made by the real tool, disguised by byte patching, lists after the repair, and the
// repaired copy is gone when the listing is done.
TEST(DisguisedZipRepair, DisguisedZipListsThroughTheEngine) {
    const QString dir = makeTempDir(QStringLiteral("dzl"));
    writeFile(dir + QStringLiteral("/src/a.txt"), "hello\n");
    writeFile(dir + QStringLiteral("/src/dir/b.txt"), "x\n");
    const auto made =
        run(QStringLiteral("7zz"),
            {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mx0"),
             dir + QStringLiteral("/real.zip"), QStringLiteral("a.txt"), QStringLiteral("dir")},
            dir + QStringLiteral("/src"));
    ASSERT_EQ(made.exitCode, 0) << made.out.toStdString();
    QByteArray zip = readFile(dir + QStringLiteral("/real.zip"));
    ASSERT_GE(disguise(zip).size(), 7); // 3 local, 3 central, 1 end
    writeFile(dir + QStringLiteral("/disguised.zip"), zip);

    const auto entries =
        QuorvinEngine().listContents(dir + QStringLiteral("/disguised.zip"), std::nullopt);
    QStringList paths;
    for (const auto& e : entries)
        paths.append(e.path);
    // Sorted so that the order in which the engine lists entries does not matter.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("a.txt"), QStringLiteral("dir"),
                                  QStringLiteral("dir/b.txt")}));
    EXPECT_TRUE(repairFolderContents().isEmpty());
}

TEST(DisguisedZipRepair, LeavesEverythingElseAlone) {
    const QByteArray zip = twoMembers().build();
    expectUnchanged(zip, "a standard zip");
    // One byte less than the smallest possible zip, a lone end record of 22 bytes.
    expectUnchanged(QByteArray("\x12\x34\x03\x04", 4) + QByteArray(17, 'x'), "21 bytes");
    expectUnchanged(QByteArray(4000, 'q'), "no zip at all");
    expectUnchanged(QByteArray("7z\xBC\xAF\x27\x1C", 6) + QByteArray(100, '\0'), "a 7z");

    // Faults in the structure under the disguise: the file is no zip.
    auto bent = [&](auto change) {
        // Each case starts from a new copy, so faults never add up, and bends it after the
        // disguise, so the signatures themselves are still the disguised ones.
        QByteArray d = zip;
        disguise(d);
        change(d);
        return d;
    };
    // Holds because this zip has no comment: 210 - 22 = 188. Counted from here, the total entry
    // count is at 10, the directory size at 12, its offset at 16 and the comment length at 20.
    const qsizetype eocd = zip.size() - 22;
    expectUnchanged(bent([&](QByteArray& d) { d[eocd + 10] = 3; }),
                    "more entries than the directory holds");
    // The size is 106, so adding or taking one changes the low byte alone, with no carry into the
    // next.
    expectUnchanged(bent([&](QByteArray& d) { d[eocd + 12] = char(d[eocd + 12] + 1); }),
                    "directory size past its entries");
    expectUnchanged(bent([&](QByteArray& d) { d[eocd + 12] = char(d[eocd + 12] - 1); }),
                    "directory size short of its entries");
    expectUnchanged(bent([&](QByteArray& d) {
                        // Reads the directory's start, 82, from the end record; the local header
                        // offset is the last 4 of the 46 fixed bytes of an entry, hence 42.
                        const qsizetype cd = qFromLittleEndian<quint32>(d.constData() + eocd + 16);
                        d.replace(cd + 42, 4, QByteArray(4, '\xFF'));
                    }),
                    "a local header offset of 0xFFFFFFFF");
    expectUnchanged(bent([&](QByteArray& d) { d[eocd + 20] = 1; }),
                    "a comment running past the end");
    // Sets the top byte of the offset, making 82 into 0x7F000052, far beyond 210 bytes yet still
    // positive as a signed 32-bit number.
    expectUnchanged(bent([&](QByteArray& d) { d[eocd + 19] = char(0x7F); }),
                    "a directory offset past the end");
    expectUnchanged(bent([&](QByteArray& d) { d[0] = 0x11; }), "a local header of another prefix");
    // Leaves 17 of the end record's 22 bytes.
    expectUnchanged(bent([&](QByteArray& d) { d.chop(5); }), "truncated");

    ZipBuilder zip64 = twoMembers();
    zip64.zip64 = true;
    const QByteArray big = zip64.build();
    // Overwrites bytes in place, counted from the end, so the length stays the same. The values
    // used are ones that overflow careless sums: the offset 2^64 - 16 plus the record's 56 bytes
    // wraps to 40, and 2^63 entries of at least 46 bytes wrap to 0.
    auto bent64 = [&](qsizetype fromEnd, const QByteArray& bytes) {
        QByteArray d = big;
        disguise(d);
        d.replace(d.size() - fromEnd, bytes.size(), bytes);
        return d;
    };
    // The locator's record offset is at 22 + 20 - 8 bytes from the end.
    expectUnchanged(bent64(34, QByteArray::fromHex("f0ffffffffffffff")),
                    "a zip64 record offset near 2^64");
    // The zip64 entry count is at 22 + 20 + 56 - 32 bytes from the end.
    expectUnchanged(bent64(66, QByteArray::fromHex("0000000000000080")),
                    "a zip64 entry count of 2^63");
    // This is 2^63 - 1, the largest signed 64-bit value, so a test for negative counts would not
    // catch it.
    expectUnchanged(bent64(66, QByteArray::fromHex("ffffffffffffff7f")),
                    "a zip64 entry count no directory can hold");
}

// The repair reads only what it needs: a FIFO is refused without waiting for a writer, and
// an existing link in place of the repair folder is never written through: the repair fails,
// saying why.
TEST(DisguisedZipRepair, NeverFollowsOrWaits) {
    // The cache named is the standard one under the home folder: there is no other to go to.
    const QString home = makeTempDir(QStringLiteral("home"));
    const testsupport::ScopedEnv homeEnv("HOME", QFile::encodeName(home));
    const testsupport::ScopedEnv cacheEnv("XDG_CACHE_HOME", QFile::encodeName(home + "/.cache"));
    const QString dir = makeTempDir(QStringLiteral("dzf"));
    const QString fifo = dir + QStringLiteral("/pipe.zip");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // plain open would hang the test.
    EXPECT_EQ(DisguisedZipRepair::prepared(fifo).path, fifo);

    QByteArray disguised = twoMembers().build();
    disguise(disguised);
    writeFile(dir + QStringLiteral("/d.zip"), disguised);
    const QString folder = DisguisedZipRepair::repairFolder();
    // The link can only be made where nothing has its name, and its parent folder must exist,
    // since `QFile::link` does not create one.
    QDir(folder).removeRecursively();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    const QString elsewhere = makeTempDir(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    const std::optional<ArchiveEngineError> refused =
        archivetest::errorOf([&] { DisguisedZipRepair::prepared(dir + QStringLiteral("/d.zip")); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->detail(),
              L10n::format("engine.repairFolderUnusable",
                           QStringList{"d.zip", platform::Locations::cacheHome()}));
    // Shows that the refusal came before anything was written through the link.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    // Removes the link itself, not the folder it points to, so that `mkpath` below makes a real
    // folder.
    QFile::remove(folder);

    // An existing folder with loose permissions is tightened before use.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const auto prepared = DisguisedZipRepair::prepared(dir + QStringLiteral("/d.zip"));
    EXPECT_NE(prepared.path, dir + QStringLiteral("/d.zip"));
    // The 0755 set above grants all three of these bits, so each must have been cleared by the
    // repair.
    EXPECT_EQ(QFileInfo(folder).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    prepared.cleanup();
}
