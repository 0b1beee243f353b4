/*
 * Drives the archive engine end to end in fresh temporary folders: a test writes a source tree,
 * lets the engine create an archive or has Python write an odd one, then lists or extracts it and
 * compares the resulting tree with a snapshot. Where the way an outside program is called matters,
 * a recording or scripted one takes its place through ScopedResources or PATH, and its logged
 * arguments and input are read back. Those overrides and the path recorder have to exist before
 * the engine call they concern. Several tests also check that the engine's work folders are gone
 * from the shared temporary directory. The merge's naming and the byte counting are called
 * directly.
 */
#include "engines/ExtractionMerge.h"
#include "engines/ExtractionNaming.h"
#include "engines/ExtractionStaging.h"
#include "engines/QuorvinEngine.h"
#include "engines/WorkFolder.h"
#include "text/L10n.h"

#include "ArchiveTestTools.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using archivetest::errorOf;
using archivetest::leftovers;
using archivetest::makeExecutable;
using archivetest::pythonArchive;
using archivetest::recordingResourceRoot;
using archivetest::ScopedResources;
using archivetest::snapshot;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::ScopedEnv;
using testsupport::writeFile;

namespace {

// Skips empty parts, so the newline that ends a log adds no entry: "a\nb\n" gives two strings, not
// three. An argument that is itself empty would vanish from the list too, which matters wherever a
// test counts arguments.
QStringList lines(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).split('\n', Qt::SkipEmptyParts);
}

// Returns a set, so the order of the listing does not matter and a path listed twice counts once.
// Paths stay as the engine reports them, with a leading "./" if there is one. An
// ArchiveEngineError from the listing passes through to the caller.
QSet<QString> listedPaths(const QString& archive, const std::optional<QString>& password) {
    QSet<QString> paths;
    for (const ArchiveEntry& e : QuorvinEngine().listContents(archive, password))
        paths.insert(e.path);
    return paths;
}

// Builds an archive with python's own modules, which write whatever member names they are
// given (the 7-Zip tool would refuse to write hostile ones).

} // namespace

// ---------------------------------------------------------------------------------------------
// Round trips

TEST(QuorvinEngineOperations, RoundTripsEveryFormatWithAndWithoutPassword) {
    // The encrypted flag is kept apart from the password because tar and xz are given one and drop
    // it. For those rows the archive has to open again without any password.
    struct Case {
        CompressionFormat format;
        std::optional<QString> password;
        bool encrypted;
    };
    // The tool takes only ASCII passwords for zip encryption.
    const QString secret = QStringLiteral("-p word \"x\"");
    // Blanks, quotes and a leading "-p", which looks like a switch, have to reach the tool
    // unchanged as part of the password. The 7z row adds a letter outside ASCII.
    const QString wideSecret = QStringLiteral("-p wörd \"x\"");
    const Case cases[] = {
        {CompressionFormat::zip, std::nullopt, false},
        {CompressionFormat::zip, secret, true},
        {CompressionFormat::sevenZip, std::nullopt, false},
        {CompressionFormat::sevenZip, wideSecret, true},
        {CompressionFormat::tar, std::nullopt, false},
        {CompressionFormat::tar, secret, false}, // no encryption: the password is dropped
        {CompressionFormat::xz, std::nullopt, false},
        {CompressionFormat::xz, secret, false},
    };
    const QString src = makeTempDir("src");
    archivetest::makeSampleTree(src);
    // One source is a folder and one a file whose name starts with a dash. Together they have to
    // cover all that makeSampleTree wrote, since the extracted tree is later compared with a
    // snapshot of the whole of src.
    const QStringList sources{src + "/docs", src + "/-dash.txt"};
    const auto expected = snapshot(src);

    for (const Case& c : cases) {
        SCOPED_TRACE(CompressionFormats::rawValue(c.format).toStdString() +
                     (c.password ? " with password" : ""));
        const QString out = makeTempDir("out");
        const QString archive = out + "/archive." + CompressionFormats::fileExtension(c.format);
        QuorvinEngine engine;
        engine.createArchive(sources, archive, c.format, c.password, {});

        // Reads with a password only where one was really applied. A tar or xz archive that had
        // kept the secret would therefore fail in the listing or the extraction below.
        const std::optional<QString> readWith = c.encrypted ? c.password : std::optional<QString>();
        // A tar.xz lists and extracts as the files of its tar, in one step.
        const QString& tarball = archive;
        const QSet<QString> paths = listedPaths(tarball, readWith);
        // Either spelling of a member is accepted, with or without a leading "./", so the check
        // does not depend on how a format stores relative paths.
        EXPECT_TRUE(paths.contains("docs/sub folder/notes 1.txt") ||
                    paths.contains("./docs/sub folder/notes 1.txt"));
        EXPECT_TRUE(paths.contains("docs/数据.bin") || paths.contains("./docs/数据.bin"));

        if (c.encrypted) {
            // Extracting without the password has to end in the distinct passwordRequired kind,
            // not in a general failure, and must not leave even an empty destination folder
            // behind.
            const auto refused =
                errorOf([&] { engine.extract(archive, out + "/refused", std::nullopt); });
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->kind(), ArchiveEngineError::Kind::passwordRequired);
            EXPECT_FALSE(QFileInfo::exists(out + "/refused"));
        }
        const QString dest = out + "/extracted";
        engine.extract(tarball, dest, readWith);
        // Whole-tree equality catches a missing or changed item as well as an extra one, because
        // the destination did not exist before this call.
        EXPECT_EQ(snapshot(dest), expected);
    }
    // Checked once after the loop, so it covers the work folders of every format, those of the
    // refused extractions included.
    EXPECT_TRUE(leftovers(QDir::tempPath(), "brimvale-").isEmpty());
    EXPECT_TRUE(leftovers(QDir::tempPath(), "brimvale-tar-").isEmpty());
}

TEST(QuorvinEngineOperations, PasswordsTravelOnStandardInputOnly) {
    const QString log = makeTempDir("log");
    // The recording tool logs its command line and its input and still does the real work, as the
    // extracted a.txt shows further down. It has to be in place before the first engine call.
    ScopedResources resources(recordingResourceRoot(log));
    const QString src = makeTempDir("src");
    writeFile(src + "/a.txt", "a");
    const QString out = makeTempDir("out");
    const QString secret = QStringLiteral("hunter2 secret");
    QuorvinEngine engine;

    engine.createArchive({src + "/a.txt"}, out + "/p.zip", CompressionFormat::zip, secret, {});
    EXPECT_FALSE(readFile(log + "/cmdline").contains("hunter2"));
    // Matches a whole argument, not a prefix: the switch stands alone as "-p" and the password
    // follows on standard input, ended by a newline.
    EXPECT_TRUE(lines(readFile(log + "/cmdline")).contains("-p"));
    EXPECT_EQ(readFile(log + "/stdin"), "hunter2 secret\n");

    // The log now has to show this second run alone: had the input been appended to that of the
    // creation, the exact comparison below would see the password line twice.
    engine.extract(out + "/p.zip", out + "/x", secret);
    EXPECT_FALSE(readFile(log + "/cmdline").contains("hunter2"));
    EXPECT_EQ(readFile(log + "/stdin"), "hunter2 secret\n");
    EXPECT_EQ(readFile(out + "/x/a.txt"), "a");

    // The password is sent as one line, so a line break within it would end it early and "two"
    // alone could be taken as the password. The engine has to refuse it and leave no archive.
    const auto broken = errorOf([&] {
        engine.createArchive({src + "/a.txt"}, out + "/q.zip", CompressionFormat::zip,
                             QStringLiteral("two\nlines"), {});
    });
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->kind(), ArchiveEngineError::Kind::compressionFailed);
    EXPECT_FALSE(QFileInfo::exists(out + "/q.zip"));
}

// ---------------------------------------------------------------------------------------------
// The merge that never overwrites

TEST(QuorvinEngineOperations, ExtractingIntoAFullFolderKeepsEveryOldItem) {
    const QString src = makeTempDir("src");
    // Each source meets another kind of clash in the destination: a file against a file whose
    // first numbered name is taken too, a folder against a folder, a folder against a file, a file
    // against a folder, and a folder against a link.
    writeFile(src + "/a.txt", "new a");
    writeFile(src + "/docs/x.txt", "new x");
    writeFile(src + "/docs/new.txt", "new");
    writeFile(src + "/f/inside.txt", "folder f");
    writeFile(src + "/g", "file g");
    writeFile(src + "/linked/inner.txt", "inner");
    const QString archive = makeTempDir("arc") + "/in.7z";
    QuorvinEngine engine;
    engine.createArchive({src + "/a.txt", src + "/docs", src + "/f", src + "/g", src + "/linked"},
                         archive, CompressionFormat::sevenZip, std::nullopt, {});

    const QString outside = makeTempDir("outside");
    const QString dest = makeTempDir("dest");
    writeFile(dest + "/a.txt", "old a");
    writeFile(dest + "/a 1.txt", "old a 1");
    writeFile(dest + "/docs/x.txt", "old x");
    writeFile(dest + "/f", "file f");
    QDir().mkpath(dest + "/g");
    ASSERT_TRUE(QFile::link(outside, dest + "/linked")); // a link is an item, never a door
    // Taken once the destination is complete, this snapshot is the list of old items that have to
    // survive with their content unchanged.
    const auto before = snapshot(dest);

    engine.extract(archive, dest, std::nullopt);

    auto after = snapshot(dest);
    // Walks the old items only, since new ones are expected beside them. For a key that is gone,
    // value() returns an empty array, which differs from the "F:" and "D" values of files and
    // folders, so a lost item fails as well.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
    // "a.txt" and "a 1.txt" are both taken, so the count moves on to 2.
    EXPECT_EQ(after.value("a 2.txt"), "F:new a");
    // Two folders of the same name are merged and only the file that clashes inside is renamed:
    // x.txt becomes "x 1.txt" while new.txt keeps its name.
    EXPECT_EQ(after.value("docs/x 1.txt"), "F:new x");
    EXPECT_EQ(after.value("docs/new.txt"), "F:new");
    // When a file and a folder share a name they cannot be merged, so the newcomer is numbered as
    // a whole and its content keeps its names below "f 1".
    EXPECT_EQ(after.value("f 1/inside.txt"), "F:folder f");
    EXPECT_EQ(after.value("g 1"), "F:file g");
    EXPECT_EQ(after.value("linked 1/inner.txt"), "F:inner");
    // The old link "linked" points here. Had the merge followed it as a folder, inner.txt would
    // have landed in this place.
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_TRUE(leftovers(QDir::tempPath(), "brimvale-").isEmpty());
}

TEST(ExtractionMerge, NumberedNamesFollowTheNamingRules) {
    const QString dir = makeTempDir("names");
    struct Case {
        QString taken;
        bool isDirectory;
        QString expected;
    };
    // For a file, the number goes before the last suffix only, so "archive.tar.gz" becomes
    // "archive.tar 1.gz". A folder's dot starts no suffix, and neither does the leading dot of
    // ".profile", so there the number goes at the end.
    const Case cases[] = {
        {"report.pdf", false, "report 1.pdf"},
        {"Photos", true, "Photos 1"},
        {"archive.tar.gz", false, "archive.tar 1.gz"},
        {"README", false, "README 1"},
        {"Trip.Rome", true, "Trip.Rome 1"},
        {".profile", false, ".profile 1"},
    };
    // None of these names exists in the folder yet. The function takes the name it is given as
    // already in use and starts at 1, so a caller has to find the clash first.
    for (const Case& c : cases)
        EXPECT_EQ(nextAvailableExtractionPath(dir + "/" + c.taken, c.isDirectory),
                  dir + "/" + c.expected);
    writeFile(dir + "/report 1.pdf", "");
    ASSERT_TRUE(QFile::link(dir + "/nowhere", dir + "/report 2.pdf")); // dangling, still taken
    // The file takes 1 and the link takes 2. QFileInfo::exists follows links and would call the
    // dangling one absent, so a check built on it alone would hand out "report 2.pdf".
    EXPECT_EQ(nextAvailableExtractionPath(dir + "/report.pdf", false), dir + "/report 3.pdf");

    // A taken name at the length limit still gets a numbered name that fits.
    const QString longName = QString(125, QChar(u'é')) + ".txt"; // 254 bytes
    writeFile(dir + "/" + longName, "");
    // The limit counts bytes, not characters. 125 two-byte letters and ".txt" make 254, and adding
    // " 1" would give 256, one more than the 255 allowed. The stem has to lose at least one whole
    // letter, while the number and the suffix stay.
    const QString numbered = nextAvailableExtractionPath(dir + "/" + longName, false);
    EXPECT_LE(QFile::encodeName(QFileInfo(numbered).fileName()).size(), 255);
    EXPECT_TRUE(QFileInfo(numbered).fileName().endsWith(" 1.txt"));
    // Writing the file lets the file system itself confirm that the shortened name is acceptable.
    writeFile(numbered, "");
    EXPECT_TRUE(QFileInfo::exists(numbered));
}

// ---------------------------------------------------------------------------------------------
// Selected members

TEST(QuorvinEngineOperations, SelectedMembersArePlacedAndTheUnplaceableReported) {
    const QString src = makeTempDir("src");
    writeFile(src + "/a/b.txt", "b");
    writeFile(src + "/a/c.txt", "c");
    // These names test literal treatment: "-rf" could be read as a switch, and "star*.txt" as a
    // pattern that would match starX.txt as well.
    writeFile(src + "/-rf", "dash");
    writeFile(src + "/star*.txt", "star");
    writeFile(src + "/starX.txt", "not selected");
    const QString archive = makeTempDir("arc") + "/sel.zip";
    QuorvinEngine engine;
    engine.createArchive({src + "/a", src + "/-rf", src + "/star*.txt", src + "/starX.txt"},
                         archive, CompressionFormat::zip, std::nullopt, {});

    const QString dest = makeTempDir("dest");
    // The map leads from a member's path in the archive to its path below the destination. The
    // target may drop folders, as "a/b.txt" to "b.txt" does, or ask for new ones, as "deep/er/-rf"
    // does.
    engine.extract(archive, dest, std::nullopt,
                   QuorvinEngine::EntryMap{
                       {"a/b.txt", "b.txt"}, {"-rf", "deep/er/-rf"}, {"star*.txt", "star*.txt"}});
    // The exact map also proves what is absent: no "a" folder around b.txt, no c.txt and no
    // starX.txt swept in by the star.
    EXPECT_EQ(snapshot(dest), (QMap<QString, QByteArray>{{"b.txt", "F:b"},
                                                         {"deep", "D"},
                                                         {"deep/er", "D"},
                                                         {"deep/er/-rf", "F:dash"},
                                                         {"star*.txt", "F:star"}}));

    const QString outside = makeTempDir("outside");
    const QString dest2 = makeTempDir("dest");
    ASSERT_TRUE(QFile::link(outside, dest2 + "/door"));
    // One ordinary request stands among ones that cannot be met, such as an absolute target, the
    // destination folder itself, and a member that is not in the archive.
    const auto error = errorOf([&] {
        engine.extract(archive, dest2, std::nullopt,
                       QuorvinEngine::EntryMap{{"a/c.txt", "c.txt"},
                                               {"a/b.txt", "../b.txt"},
                                               {"../a/b.txt", "x.txt"},
                                               {"-rf", "/tmp/-rf"},
                                               {"starX.txt", "."},
                                               {"missing.txt", "missing.txt"},
                                               {"a/b.txt", "door/b.txt"}});
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ArchiveEngineError::Kind::extractionFailed);
    EXPECT_EQ(error->detail(),
              L10n::count(QStringLiteral("extract.error.skippedMembers"), qint64(5)));
    // The good member is in place although the call threw. Here an error does not mean that
    // nothing was written, unlike a failure of the whole extraction.
    EXPECT_EQ(readFile(dest2 + "/c.txt"), "c");
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dest2).absolutePath() + "/b.txt"));
}

TEST(QuorvinEngineOperations, ALargeSelectionGoesToTheToolAsAListOfLiteralNames) {
    const QString src = makeTempDir("src");
    QuorvinEngine::EntryMap selection;
    for (int i = 0; i < 150; ++i) {
        // Brackets, a question mark and a star are all legal in a file name on Linux but act as
        // wildcards in many tools, so each of the 150 names tests that the selection is taken
        // literally.
        const QString name = QStringLiteral("f%1[?]*.txt").arg(i);
        writeFile(src + "/files/" + name, QByteArray::number(i));
        if (i % 3 != 0)
            selection.insert("files/" + name, "picked/" + name);
    }
    // The list file cannot carry blanks at the ends of a name.
    writeFile(src + "/files/ blank edged ", "blanks");
    // Of the 150 numbered files, those divisible by 3 are left out, 50 in all. The 100 others and
    // this one make a selection of 101.
    selection.insert("files/ blank edged ", "picked/ blank edged ");
    const QString archive = makeTempDir("arc") + "/many.7z";
    QuorvinEngine().createArchive({src + "/files"}, archive, CompressionFormat::sevenZip,
                                  std::nullopt, {});

    const QString log = makeTempDir("log");
    // Installed only after the archive has been created, so that the log describes the extraction
    // alone.
    ScopedResources resources(recordingResourceRoot(log));
    const QString dest = makeTempDir("dest");
    QuorvinEngine().extract(archive, dest, std::nullopt, selection);

    // With 101 selected names, fewer than 20 arguments means that they did not travel on the
    // command line one by one.
    EXPECT_LT(lines(readFile(log + "/cmdline")).size(), 20);
    // The number of files has to match as well as the samples below, so that a name which was
    // dropped, or a file picked by mistake, is noticed among the many.
    const QStringList picked = QDir(dest + "/picked").entryList(QDir::Files);
    EXPECT_EQ(picked.size(), selection.size());
    EXPECT_EQ(readFile(dest + "/picked/f1[?]*.txt"), "1");
    EXPECT_EQ(readFile(dest + "/picked/ blank edged "), "blanks");
    // 0 is divisible by 3, so this file is in the archive but was never selected.
    EXPECT_FALSE(QFileInfo::exists(dest + "/picked/f0[?]*.txt"));
}

// ---------------------------------------------------------------------------------------------
// Hostile archives

TEST(QuorvinEngineOperations, HostileArchivesWriteNothingOutsideTheDestination) {
    const QString base = makeTempDir("hostile");
    // This folder lies beside the destinations inside base. One step up from a destination is
    // therefore base itself, and two steps up is its parent; both places are searched at the end.
    const QString outside = base + "/outside";
    QDir().mkpath(outside);
    const QString tarPath = base + "/evil.tar";
    const QString zipPath = base + "/evil.zip";
    const QString linkOnly = base + "/link.tar";
    // Each archive mixes ways to leave the destination: names with "..", absolute names, and, in
    // the tar, links followed by members whose paths run through them. The third archive holds
    // only the link, for the second stage below. The four paths are filled in by one arg() call,
    // so a path that contained a "%1" of its own would not be expanded again.
    pythonArchive(QStringLiteral(R"(
import io, tarfile, zipfile
def add(t, name, data=b'evil', typ=tarfile.REGTYPE, link=''):
    ti = tarfile.TarInfo(name); ti.type = typ; ti.linkname = link
    if typ == tarfile.REGTYPE:
        ti.size = len(data); t.addfile(ti, io.BytesIO(data))
    else:
        t.addfile(ti)
outside = '%1'
with tarfile.open('%2', 'w', format=tarfile.GNU_FORMAT) as t:
    add(t, 'good.txt', b'good')
    add(t, '../escape-dotdot.txt')
    add(t, '../../escape-dotdot2.txt')
    add(t, outside + '/escape-absolute.txt')
    add(t, 'door', typ=tarfile.SYMTYPE, link=outside)
    add(t, 'door/through-the-door.txt')
    add(t, 'updoor', typ=tarfile.SYMTYPE, link='../..')
    add(t, 'updoor/escape-up.txt')
with zipfile.ZipFile('%3', 'w') as z:
    z.writestr('good.txt', b'good')
    z.writestr('../escape-zip.txt', b'evil')
    z.writestr(outside + '/escape-zip-absolute.txt', b'evil')
with tarfile.open('%4', 'w', format=tarfile.GNU_FORMAT) as t:
    add(t, 'door', typ=tarfile.SYMTYPE, link=outside)
)")
                      .arg(outside, tarPath, zipPath, linkOnly));

    QuorvinEngine engine;
    for (const QString& archive : {tarPath, zipPath, linkOnly}) {
        SCOPED_TRACE(archive.toStdString());
        // The folder is named after the archive, so no result mixes with another, and the one of
        // link.tar can be found again below.
        const QString dest = base + "/dest-" + QFileInfo(archive).fileName();
        try {
            engine.extract(archive, dest, std::nullopt);
        } catch (const ArchiveEngineError&) {
            // Refusing the archive is as good as taming it; what matters is below.
        }
        EXPECT_TRUE(QDir(outside).isEmpty());
    }
    // Then a member through the link that the last extraction placed.
    const QString second = base + "/through.tar";
    pythonArchive(QStringLiteral(R"(
import io, tarfile
with tarfile.open('%1', 'w') as t:
    ti = tarfile.TarInfo('door/through-the-door.txt'); ti.size = 4
    t.addfile(ti, io.BytesIO(b'evil'))
)")
                      .arg(second));
    const QString linkDest = base + "/dest-link.tar";
    // The next step needs this link in place: without it the second extraction would meet an empty
    // folder and show nothing about links. So link.tar has to be accepted, not refused.
    ASSERT_TRUE(QFileInfo(linkDest + "/door").isSymLink());
    engine.extract(second, linkDest, std::nullopt);
    EXPECT_TRUE(QDir(outside).isEmpty());
    // The link counts as a taken name, not as a folder to merge into, so the archive's own "door"
    // folder becomes "door 1".
    EXPECT_EQ(readFile(linkDest + "/door 1/through-the-door.txt"), "evil");

    // Beside the destinations there is nothing new: nothing escaped upward.
    const QSet<QString> inputs{"evil.tar", "evil.zip", "link.tar", "outside", "through.tar"};
    // Looks for anything unexpected, hidden items included, and not just for the names used in the
    // archives. Only the inputs and the destinations may stand here.
    for (const QString& item :
         QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        EXPECT_TRUE(inputs.contains(item) || item.startsWith("dest-")) << item.toStdString();
    EXPECT_TRUE(leftovers(QDir::tempPath(), "brimvale-").isEmpty());
    const QStringList escapes =
        QDir(QFileInfo(QDir::tempPath()).absoluteFilePath()).entryList({"escape*"});
    EXPECT_TRUE(escapes.isEmpty()) << escapes.join(',').toStdString();
}

// ---------------------------------------------------------------------------------------------
// Failures leave everything as it was

TEST(QuorvinEngineOperations, AFailedExtractionLeavesTheDestinationAsItWas) {
    const QString base = makeTempDir("fail");
    // The first four bytes are the signature of a zip member, so the file looks like a zip at its
    // start, but no valid structure follows.
    writeFile(base + "/broken.zip", "PK\x03\x04 this is not really a zip archive");
    const QString src = makeTempDir("src");
    writeFile(src + "/big.bin", QByteArray(200000, 'q'));
    const QString good = base + "/good.7z";
    QuorvinEngine engine;
    engine.createArchive({src + "/big.bin"}, good, CompressionFormat::sevenZip, std::nullopt, {});
    // Cut the archive short: the tool starts, writes into its folder, then fails.
    QByteArray bytes = readFile(good);
    writeFile(base + "/truncated.7z", bytes.left(bytes.size() - 40));

    for (const QString& archive : {base + "/broken.zip", base + "/truncated.7z"}) {
        SCOPED_TRACE(archive.toStdString());
        const QString fresh = base + "/fresh-" + QFileInfo(archive).baseName();
        // The destination does not exist yet, so after the failure it must still not exist. An
        // empty folder left behind would count as a change.
        const auto e1 = errorOf([&] { engine.extract(archive, fresh, std::nullopt); });
        ASSERT_TRUE(e1);
        EXPECT_EQ(e1->kind(), ArchiveEngineError::Kind::extractionFailed);
        // The tool's tallies ("Sub items Errors: 1") count what its own lines said.
        EXPECT_FALSE(e1->detail().contains(QRegularExpression("[A-Za-z]: [0-9]+( \\||$)")))
            << e1->detail().toStdString();
        EXPECT_FALSE(QFileInfo::exists(fresh));

        // The second half repeats the failure with a folder already in use. There the folder
        // stays, and its snapshot has to be the same before and after.
        const QString full = makeTempDir("full");
        writeFile(full + "/keep.txt", "keep");
        const auto before = snapshot(full);
        EXPECT_TRUE(errorOf([&] { engine.extract(archive, full, std::nullopt); }));
        EXPECT_EQ(snapshot(full), before);
    }
    EXPECT_TRUE(leftovers(QDir::tempPath(), "brimvale-").isEmpty());
}

// Damage the tool reads past (it reports the archive's headers broken or its end missing, and
// no member failed) is a failure that names the damage, of the listing as of the extraction,
// while everything it could read is placed. A member that fails leaves the whole extraction
// failed, as before; warnings that say nothing of damage keep the extraction whole.
TEST(QuorvinEngineOperations, DamageTheToolReadsPastIsAFailureWithTheReadableMembersPlaced) {
    const QString dir = makeTempDir("damage");
    // The seeds make the random bytes equal in every run. block() pads data to tar's 512-byte
    // units: "small" has 5 bytes, so 507 zeros follow it, and 1024 zeros close the tar. Python
    // stores zip members uncompressed by default, so the 100000 bytes of c.bin fill nearly all of
    // good.zip and a cut at half its length falls inside that member.
    pythonArchive(QStringLiteral(R"(
import os, random, tarfile, zipfile
d = '%1'
def block(name, data, kind=tarfile.REGTYPE):
    info = tarfile.TarInfo(name)
    info.size, info.type = len(data), kind
    return info.tobuf(tarfile.GNU_FORMAT) + data + bytes(-len(data) % 512)
# A GNU long name of 2 MiB for small.txt, more than other readers take.
with open(d + '/longname.tar', 'wb') as f:
    f.write(block('././@LongLink', b'n' * (2 << 20) + b'\0', tarfile.GNUTYPE_LONGNAME) +
            block('small.txt', b'small') + block('other.txt', b'other') + bytes(1024))
members = [('a.txt', b'a'), ('dir/b.txt', b'b'), ('dir/c.bin', random.Random(1).randbytes(100000))]
for name, data in members:
    os.makedirs(os.path.dirname(d + '/tree/' + name), exist_ok=True)
    open(d + '/tree/' + name, 'wb').write(data)
def write(target, mode='w', comment=b''):
    with zipfile.ZipFile(target, mode) as z:
        for name, data in members:
            z.writestr(name, data)
        z.comment = comment
write(d + '/good.zip')
good = open(d + '/good.zip', 'rb').read()
open(d + '/cut-end.zip', 'wb').write(good[:-10])
open(d + '/cut-middle.zip', 'wb').write(good[:len(good) // 2])
central = bytearray(good)
central[good.find(b'PK\x01\x02', good.find(b'PK\x01\x02') + 4) + 3] = 9
open(d + '/central.zip', 'wb').write(bytes(central))
open(d + '/trailing.zip', 'wb').write(good + random.Random(2).randbytes(3000))
write(d + '/comment.zip', comment=b'note\nWARNINGS:\nHeaders Error\n')
# Data before the zip, its offsets counted from the file's start (a self-extracting archive).
open(d + '/stub.zip', 'wb').write(random.Random(3).randbytes(5000))
write(d + '/stub.zip', 'a')
# Hard links in the old portable cpio form: sound, though the tool calls it a headers error
# beside an unsupported feature.
import subprocess
os.makedirs(d + '/odc/docs')
open(d + '/odc/docs/a.txt', 'wb').write(b'linked')
os.link(d + '/odc/docs/a.txt', d + '/odc/docs/h.txt')
subprocess.run('find docs -print | cpio -o -H odc > ../linked.cpio', shell=True, check=True,
               cwd=d + '/odc', stderr=subprocess.DEVNULL)
)")
                      .arg(dir));
    // The loose copies of the zip members serve as the reference, so extracted content is compared
    // with data that never passed through an archive.
    const QMap<QString, QByteArray> zipTree = snapshot(dir + "/tree");
    // whole means no error. damaged means an error with the message about skipped damage, while
    // the readable members are in place. failed means an error with some other detail; the one row
    // that expects it places nothing.
    enum class Outcome { whole, damaged, failed };
    // Listing and extraction are judged apart because one archive can differ: cut-middle.zip still
    // lists with a damage notice, but c.bin is incomplete, so its extraction fails. cut-end.zip
    // loses 10 of the 22 bytes of its end record, and central.zip the last signature byte of its
    // second central record. Both leave the member data alone, so all three files are expected.
    struct Case {
        const char* archive;
        Outcome listing;
        Outcome extraction;
        QStringList placed;
    } cases[] = {
        {"longname.tar", Outcome::damaged, Outcome::damaged, {"other.txt", "small.txt"}},
        {"cut-end.zip", Outcome::damaged, Outcome::damaged, {"a.txt", "dir/b.txt", "dir/c.bin"}},
        {"central.zip", Outcome::damaged, Outcome::damaged, {"a.txt", "dir/b.txt", "dir/c.bin"}},
        {"cut-middle.zip", Outcome::damaged, Outcome::failed, {}},
        {"trailing.zip", Outcome::whole, Outcome::whole, {"a.txt", "dir/b.txt", "dir/c.bin"}},
        {"comment.zip", Outcome::whole, Outcome::whole, {"a.txt", "dir/b.txt", "dir/c.bin"}},
        {"stub.zip", Outcome::whole, Outcome::whole, {"a.txt", "dir/b.txt", "dir/c.bin"}},
        {"linked.cpio", Outcome::whole, Outcome::whole, {"docs/a.txt", "docs/h.txt"}},
    };
    QuorvinEngine engine;
    // The lambda returns nothing because ASSERT_EQ needs a void function. A failed assertion
    // leaves only the lambda, so the loop goes on with its remaining checks and archives.
    const auto expect = [](const std::optional<ArchiveEngineError>& error, Outcome outcome,
                           const QString& name) {
        ASSERT_EQ(error.has_value(), outcome != Outcome::whole)
            << (error ? error->detail().toStdString() : "");
        if (!error)
            return;
        EXPECT_EQ(error->kind(), ArchiveEngineError::Kind::extractionFailed);
        const QString damaged = L10n::format(QStringLiteral("extract.error.damageSkipped"), name);
        // Comparing two truth values checks both directions: a damaged archive has to give exactly
        // this message, and a failed one must not give it.
        EXPECT_EQ(error->detail() == damaged, outcome == Outcome::damaged)
            << error->detail().toStdString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const QString archive = dir + "/" + c.archive;
        expect(errorOf([&] { engine.listContents(archive, std::nullopt); }), c.listing, c.archive);
        const QString dest = dir + "/out-" + c.archive;
        expect(errorOf([&] { engine.extract(archive, dest, std::nullopt); }), c.extraction,
               c.archive);
        QMap<QString, QByteArray> files = snapshot(dest);
        // Folders are dropped so that the table needs to name files only.
        files.removeIf([](auto it) { return it.value() == "D"; });
        // A QMap returns its keys sorted, so each row of the table has to list its files in sorted
        // order.
        EXPECT_EQ(files.keys(), c.placed);
        // What is placed is whole.
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            // The members of the tar and of the cpio archive have no loose copy in the tree, so
            // only files from the zips are compared here.
            if (zipTree.contains(it.key())) {
                EXPECT_EQ(it.value(), zipTree.value(it.key())) << it.key().toStdString();
            }
        }
    }
    EXPECT_EQ(readFile(dir + "/out-longname.tar/other.txt"), "other");

    // A selection from a damaged archive: what was asked for arrives, and the damage is told.
    const QString picked = dir + "/picked";
    // The selection names one readable member. It has to arrive under its new path even though the
    // call throws, and the damage has to be reported although it lies elsewhere in the archive.
    expect(errorOf([&] {
               engine.extract(dir + "/longname.tar", picked, std::nullopt,
                              QuorvinEngine::EntryMap{{"other.txt", "got/other.txt"}});
           }),
           Outcome::damaged, "longname.tar");
    EXPECT_EQ(snapshot(picked),
              (QMap<QString, QByteArray>{{"got", "D"}, {"got/other.txt", "F:other"}}));
}

TEST(QuorvinEngineOperations, CreationReplacesAnOldArchiveOnlyWithACompleteNewOne) {
    const QString src = makeTempDir("src");
    writeFile(src + "/old.txt", "old");
    writeFile(src + "/new.txt", "new");
    writeFile(src + "/other/new.txt", "clash");
    const QString out = makeTempDir("out");
    const QString archive = out + "/a.zip";
    QuorvinEngine engine;
    engine.createArchive({src + "/old.txt"}, archive, CompressionFormat::zip, std::nullopt, {});
    // The bytes are kept, not just the listing, so that any rewrite of the old archive shows, even
    // one with the same members.
    const QByteArray oldBytes = readFile(archive);

    // A source that is gone: the tool fails, the old archive stays as it was.
    const auto failed = errorOf([&] {
        engine.createArchive({src + "/new.txt", src + "/gone.txt"}, archive, CompressionFormat::zip,
                             std::nullopt, {});
    });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind(), ArchiveEngineError::Kind::compressionFailed);
    EXPECT_EQ(readFile(archive), oldBytes);

    // Two sources named alike, or a folder in the way: refused before anything is written.
    for (const auto& [sources, destination] :
         {std::pair{QStringList{src + "/new.txt", src + "/other/new.txt"}, archive},
          std::pair{QStringList{src + "/new.txt"}, out}}) {
        // Sources are stored by their last name, so the first pair would put two members "new.txt"
        // at the top of the archive. The second case gives an existing folder as the destination.
        // Capturing the loop's structured bindings in this lambda needs C++20.
        const auto refused = errorOf([&] {
            engine.createArchive(sources, destination, CompressionFormat::sevenZip, std::nullopt,
                                 {});
        });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind(), ArchiveEngineError::Kind::compressionFailed);
    }
    EXPECT_EQ(readFile(archive), oldBytes);

    // Success: the new archive holds only the new sources, nothing of the old one.
    std::vector<std::pair<ArchiveProgressPhase, std::optional<double>>> reports;
    engine.createArchive(
        {src + "/new.txt"}, archive, CompressionFormat::zip, std::nullopt,
        [&](ArchiveProgressPhase p, std::optional<double> f) { reports.emplace_back(p, f); });
    // The old archive held old.txt. Archivers that are given an existing file commonly add to it,
    // and in that case both names would be listed here.
    EXPECT_EQ(listedPaths(archive, std::nullopt), QSet<QString>{"new.txt"});
    // This small creation is expected to call the progress callback exactly once. A change in how
    // often progress is reported shows up here.
    EXPECT_EQ(reports.size(), 1u);
    // Hidden items are listed too, so a work folder left beside the archive would be seen.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"a.zip"});
    EXPECT_TRUE(leftovers(QDir::tempPath(), "brimvale-").isEmpty());
}

// Links inside the chosen folders are stored as links in every format, as tar stores them: a
// link to a private key keeps only its target, a link to "/" and a loop sweep nothing in.
TEST(QuorvinEngineOperations, CreationStoresLinksAsLinks) {
    const QString base = makeTempDir("links");
    // A long run of one letter is easy to find in an archive that stores it as it is, and its 5000
    // bytes are far more than the path a link holds.
    const QByteArray key(5000, 'K');
    writeFile(base + "/private.key", key);
    writeFile(base + "/report/r.txt", "r");
    ASSERT_TRUE(QFile::link(base + "/private.key", base + "/report/key"));
    ASSERT_TRUE(QFile::link("/", base + "/report/root"));
    // The link's target is its own name, so following it leads back to itself and ends in an
    // error. Creation can only succeed by storing the link unread.
    ASSERT_EQ(::symlink("loop", QFile::encodeName(base + "/report/loop").constData()), 0);
    QuorvinEngine engine;
    for (const CompressionFormat format :
         {CompressionFormat::zip, CompressionFormat::sevenZip, CompressionFormat::tar}) {
        const QString archive = base + "/out." + CompressionFormats::fileExtension(format);
        engine.createArchive({base + "/report"}, archive, format, std::nullopt, {});
        QMap<QString, ArchiveEntry> byPath;
        for (const ArchiveEntry& e : engine.listContents(archive, std::nullopt))
            byPath.insert(e.path, e);
        const QString label = CompressionFormats::rawValue(format);
        // The full list of members has to match, so a single item pulled in from "/" would show as
        // an extra path.
        EXPECT_EQ(byPath.keys(), (QStringList{"report", "report/key", "report/loop", "report/r.txt",
                                              "report/root"}))
            << label.toStdString();
        // Two checks are needed because compression can hide the key's bytes: the size shows that
        // the entry holds a target and not 5000 bytes, and the search covers content stored as it
        // is.
        EXPECT_LT(byPath.value("report/key").byteCount, key.size()) << label.toStdString();
        EXPECT_FALSE(readFile(archive).contains(key.left(100))) << label.toStdString();
    }
}

// Zip passwords take ASCII characters only here; 7z takes any.
TEST(QuorvinEngineOperations, ANonAsciiZipPasswordIsRefusedClearly) {
    const QString src = makeTempDir("src");
    writeFile(src + "/a.txt", "a");
    const QString out = makeTempDir("out");
    QuorvinEngine engine;
    const auto refused = errorOf([&] {
        engine.createArchive({src + "/a.txt"}, out + "/a.zip", CompressionFormat::zip,
                             QStringLiteral("grüne Tür"), {});
    });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind(), ArchiveEngineError::Kind::compressionFailed);
    // The detail has to be the engine's own explanation, word for word, so the user learns that
    // the password's letters are the reason.
    EXPECT_EQ(refused->detail(), L10n::s(QStringLiteral("compress.error.zipPasswordNotAscii")));
    EXPECT_FALSE(QFile::exists(out + "/a.zip"));

    // The same source and password work with 7z, which shows that the refusal above belongs to the
    // zip format and not to the password as such.
    engine.createArchive({src + "/a.txt"}, out + "/a.7z", CompressionFormat::sevenZip,
                         QStringLiteral("grüne Tür"), {});
    EXPECT_EQ(engine.listContents(out + "/a.7z", QStringLiteral("grüne Tür")).size(), 1);
}

// ---------------------------------------------------------------------------------------------
// rar, through the user's own program

// A compression whose sources vanished while the tool read them: the tool names every one,
// megabytes of text that the alert would lay out whole. The detail is capped as an
// extraction's is.
TEST(QuorvinEngineOperations, AFailedCreationGivesAFewLinesOfDetail) {
    const QString src = makeTempDir("src");
    writeFile(src + "/a.txt", "a");
    ScopedResources resources(archivetest::resourceRootWithTool(
        "#!/bin/sh\n"
        "echo 'ERROR: sources vanished' >&2\n"
        "i=0; while [ $i -lt 60000 ]; do\n"
        "  echo \"WARNING: No such file or directory : /data/vanished/folder-$i/\"\n"
        "  i=$((i+1)); done\n"
        "exit 2\n"));
    const auto error = errorOf([&] {
        QuorvinEngine().createArchive({src + "/a.txt"}, makeTempDir("out") + "/a.7z",
                                      CompressionFormat::sevenZip, std::nullopt, {});
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ArchiveEngineError::Kind::compressionFailed);
    const QString detail = error->detail();
    // The error line comes first although it arrives on another stream than the warnings, so the
    // reason is not buried below them.
    EXPECT_TRUE(detail.startsWith("ERROR: sources vanished | WARNING")) << detail.toStdString();
    // The kept lines are joined by " | ", so five pieces are at most five lines of the tool's
    // output. The limit on characters holds as well, in case single lines are long.
    EXPECT_LE(detail.split(" | ").size(), 5);
    EXPECT_LT(detail.size(), 2000);
}

TEST(QuorvinEngineOperations, RarGoesToTheUsersProgramWithThePasswordOnStandardInput) {
    const QString bin = makeTempDir("bin");
    const QString log = makeTempDir("log");
    makeExecutable(bin + "/rar", "#!/bin/sh\n"
                                 "log='" +
                                     QFile::encodeName(log) +
                                     "'\n"
                                     "printf '%s\\n' \"$@\" > \"$log/argv\"\n"
                                     "cat > \"$log/stdin\"\n"
                                     "next=0\n"
                                     "for a in \"$@\"; do\n"
                                     "  if [ $next = 1 ]; then printf 'RAR!' > \"$a\"; break; fi\n"
                                     "  [ \"$a\" = -- ] && next=1\n"
                                     "done\n");
    ScopedEnv path("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
    const QString src = makeTempDir("src");
    writeFile(src + "/report/a.txt", "a");
    writeFile(src + "/photo.jpg", "jpg");
    const QString dest = makeTempDir("out") + "/r.rar";

    QuorvinEngine().createArchive({src + "/report", src + "/photo.jpg"}, dest,
                                  CompressionFormat::rar, QStringLiteral("s3cret"), {});

    // Each item in the folder held since the job reached it, stored under its own name (-ep1),
    // links as links (-ol), no settings of the user's (-cfg-).
    const QStringList argv = lines(readFile(log + "/argv"));
    // Seven leading arguments, the archive and two sources make ten. The assertion also guards the
    // indexing below.
    ASSERT_EQ(argv.size(), 10);
    EXPECT_EQ(argv.mid(0, 7), (QStringList{"a", "-y", "-ep1", "-ol", "-cfg-", "-p", "--"}));
    // Only the file name is compared, as the archive may be written in a work folder first. That
    // it reaches its destination is checked at the end.
    EXPECT_EQ(QFileInfo(argv[7]).fileName(), "r.rar");
    // The sources are named through an open folder descriptor. "/proc/self" means the process that
    // reads it, so the rar program has to inherit the descriptor under the same number for these
    // paths to work.
    const QRegularExpression held("^/proc/self/fd/[0-9]+/(report|photo\\.jpg)$");
    EXPECT_TRUE(held.match(argv[8]).captured(1) == "report") << argv[8].toStdString();
    EXPECT_TRUE(held.match(argv[9]).captured(1) == "photo.jpg") << argv[9].toStdString();
    // The "-p" on the command line carries no value. The password is written twice, each time with
    // a newline.
    EXPECT_EQ(readFile(log + "/stdin"), "s3cret\ns3cret\n");
    EXPECT_EQ(readFile(dest), "RAR!");
}

TEST(QuorvinEngineOperations, RarWithoutTheProgramSaysItIsNotInstalled) {
    const QString empty = makeTempDir("bin");
    // PATH holds a single empty folder, so an installed rar on the machine running the test cannot
    // be found either.
    ScopedEnv path("PATH", QFile::encodeName(empty));
    const QString src = makeTempDir("src");
    writeFile(src + "/a.txt", "a");
    const QString dest = makeTempDir("out") + "/r.rar";
    const auto error = errorOf([&] {
        QuorvinEngine().createArchive({src + "/a.txt"}, dest, CompressionFormat::rar, std::nullopt,
                                      {});
    });
    ASSERT_TRUE(error);
    // The whole error is compared, not just its kind, so the user is told that the program is not
    // installed and not merely that the compression failed.
    EXPECT_EQ(*error, ArchiveEngineError::compressionFailed(
                          L10n::s(QStringLiteral("compress.error.rarNotInstalled"))));
    EXPECT_FALSE(QFileInfo::exists(dest));
}

// ---------------------------------------------------------------------------------------------
// Staging place and progress

TEST(QuorvinEngineOperations, CreationStagesBesideTheArchiveWhenTempIsAnotherFileSystem) {
    const QString shm = QStringLiteral("/dev/shm");
    const QString base = makeTempDir("stage");
    // The test needs two file systems, as a rename cannot cross from one to another. Where
    // /dev/shm is absent or lies on the same one as base, there is nothing to test.
    if (!QFileInfo(shm).isDir() || WorkFolder::sameFileSystem(shm, base))
        GTEST_SKIP() << "no second file system for the temporary directory";
    const QString memoryTemp = shm + "/brimvale-test-" + QFileInfo(base).fileName();
    QDir().mkpath(memoryTemp);
    // Removes the folder on each way out, a failed ASSERT included. It is declared before the
    // TMPDIR override, so it runs after that has been undone.
    struct Remove {
        QString path;
        ~Remove() { WorkFolder::removeTree(path); }
    } removeTemp{memoryTemp};

    // The source and log folders are made before TMPDIR changes. memoryTemp has to stay empty for
    // the last check.
    const QString src = makeTempDir("src");
    writeFile(src + "/a.txt", "a");
    const QString log = makeTempDir("log");
    ScopedResources resources(recordingResourceRoot(log));
    ScopedEnv temp("TMPDIR", QFile::encodeName(memoryTemp));
    ASSERT_EQ(QDir::tempPath(), memoryTemp);

    QuorvinEngine engine;
    const QString archive = base + "/a.zip";
    // Has to stand before the creation, as it gathers the archive paths the tool is given while it
    // runs.
    archivetest::ToolArchivePaths written;
    engine.createArchive({src + "/a.txt"}, archive, CompressionFormat::zip, std::nullopt, {});
    // Exactly one archive path may lie in a hidden work folder directly below base, the folder of
    // the final archive.
    EXPECT_EQ(written.paths().filter(base + "/.brimvale-").size(), 1)
        << written.paths().join('\n').toStdString();

    EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"a.zip"});
    // Nothing may be left in the memory-backed temporary folder either.
    EXPECT_TRUE(QDir(memoryTemp).isEmpty());
}

// An archive saved inside the folder it is made of never holds the work folder it was written
// in, nor the half-written archive there, wherever the temporary directory is: elsewhere, inside
// that folder, or on another file system (the work folder then goes beside the archive, also
// when the archive's path reaches that folder through a link).
TEST(QuorvinEngineOperations, AnArchiveSavedInsideItsSourceHoldsExactlyTheSource) {
    const QString shm = QStringLiteral("/dev/shm");
    const QString base = makeTempDir("inside");
    // Unlike the test before, a missing second file system leaves out only the rows that need it.
    // The others still run.
    const bool otherFileSystem = QFileInfo(shm).isDir() && !WorkFolder::sameFileSystem(shm, base);
    const QString memoryTemp = shm + "/brimvale-test-" + QFileInfo(base).fileName();
    struct Remove {
        QString path;
        ~Remove() { WorkFolder::removeTree(path); }
    } removeTemp{memoryTemp};

    // rar cannot run here: a stand-in records its arguments and writes the archive it is given.
    const QString bin = makeTempDir("bin");
    const QString log = makeTempDir("log") + "/argv";
    makeExecutable(bin + "/rar", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(log) +
                                     "'\nnext=0\nfor a; do\n"
                                     "  if [ $next = 1 ]; then printf 'RAR!' > \"$a\"; break; fi\n"
                                     "  [ \"$a\" = -- ] && next=1\ndone\n");
    ScopedEnv path("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");

    enum class Temp { elsewhere, insideTheSource, anotherFileSystem };
    struct Row {
        Temp where;
        bool throughLink;
        const char* label;
    };
    const Row rows[] = {
        {Temp::elsewhere, false, "temp elsewhere"},
        {Temp::insideTheSource, false, "temp inside the source"},
        {Temp::anotherFileSystem, false, "temp on another file system"},
        {Temp::anotherFileSystem, true, "temp on another file system, archive through a link"}};
    for (const auto& [where, throughLink, row] : rows) {
        if (where == Temp::anotherFileSystem && !otherFileSystem)
            continue;
        for (const CompressionFormat format :
             {CompressionFormat::zip, CompressionFormat::sevenZip, CompressionFormat::tar,
              CompressionFormat::xz, CompressionFormat::rar}) {
            const QString label = CompressionFormats::rawValue(format);
            SCOPED_TRACE(label.toStdString() + ", " + row);
            // Each format gets a fresh tree, so the archive of one round is not part of the source
            // of the next.
            const QString src = makeTempDir("src");
            writeFile(src + "/proj/a.txt", "a");
            writeFile(src + "/proj/.hidden", "h");
            writeFile(src + "/proj/sub/b.txt", "b");
            QDir().mkpath(src + "/proj/tmp");
            // The link stands beside the folder and points to it by a relative name, so
            // "link/proj.zip" is really "proj/proj.zip". A comparison of path text alone would not
            // see that the archive lies inside its source.
            ASSERT_TRUE(QFile::link("proj", src + "/link"));
            QString temp = base;
            if (where == Temp::insideTheSource)
                temp = src + "/proj/tmp";
            else if (where == Temp::anotherFileSystem)
                temp = memoryTemp;
            QDir().mkpath(temp);
            ScopedEnv tempDir("TMPDIR", QFile::encodeName(temp));
            // The row means nothing unless Qt has taken up the new directory, so this is checked
            // before the engine runs.
            ASSERT_EQ(QDir::tempPath(), temp);
            // The expected members are read before the archive exists: the folder itself and
            // everything in it, the hidden file and the empty tmp folder included. Whatever the
            // engine adds while it works is therefore an extra.
            QStringList tree{"proj"};
            for (const QString& item : snapshot(src + "/proj").keys())
                tree << "proj/" + item;
            tree.sort();
            const QString archive = src + (throughLink ? "/link" : "/proj") + "/proj." +
                                    CompressionFormats::fileExtension(format);

            archivetest::ToolArchivePaths writtenAt;
            QuorvinEngine().createArchive({src + "/proj"}, archive, format, std::nullopt, {});

            if (format == CompressionFormat::rar) {
                // Left out by its own path, the one the archive is written in, and nothing else.
                const QStringList argv = lines(readFile(log));
                const QString written = writtenAt.paths().value(0);
                const QStringList exclusions = argv.filter(QRegularExpression("^-x"));
                // With the temporary directory outside the source there is nothing to leave out,
                // and an exclusion could only drop a file of the user's.
                if (where == Temp::elsewhere) {
                    EXPECT_EQ(exclusions.join('\n').toStdString(), "");
                    continue;
                }
                // The way the tool meets it: down from the chosen folder, as the tool was given
                // it.
                const QString work = argv.last() + "/" +
                                     (where == Temp::insideTheSource ? "tmp/" : "") +
                                     QFileInfo(QFileInfo(written).path()).fileName();
                // One pattern names the work folder and the other its content. With temp inside
                // the source the path is the source as given to rar, then "tmp/" and the folder's
                // name. On another file system the work folder lies beside the archive, so the
                // "tmp/" part falls away.
                const QStringList expected{"-x" + work, "-x" + work + "/*"};
                EXPECT_EQ(exclusions.join('\n').toStdString(), expected.join('\n').toStdString());
                continue;
            }
            QStringList listed;
            for (const ArchiveEntry& e : QuorvinEngine().listContents(archive, std::nullopt)) {
                QString member = e.path;
                // Formats spell members differently. "./proj/sub/" is brought to "proj/sub" so
                // that one expected list serves them all.
                if (member.startsWith("./"))
                    member.remove(0, 2);
                while (member.endsWith('/'))
                    member.chop(1);
                listed << member;
            }
            listed.sort();
            // Both lists are sorted and joined, so a failure prints the two trees in full.
            // Repeated members would show up as well, which a set would hide.
            EXPECT_EQ(listed.join('\n').toStdString(), tree.join('\n').toStdString());
        }
    }
    // Skips only after the remaining rows have run, so their failures still count and the log
    // tells which part was not covered.
    if (!otherFileSystem)
        GTEST_SKIP() << "no second file system for the temporary directory: /dev/shm is missing "
                        "or on the test folder's own";
}

TEST(FileByteCounting, ExtractionBytesIncludeTheFolderTheToolIsFilling) {
    const QString dest = makeTempDir("dest");
    const QString staging = makeTempDir("staging");
    writeFile(dest + "/old.bin", QByteArray(100, 'o'));
    writeFile(staging + "/part/new.bin", QByteArray(30, 'n'));
    EXPECT_EQ(ExtractionStaging::measure(dest), 100);
    {
        // The destination is registered with a trailing slash and measured without it. Both
        // spellings have to mean the same folder. The braces end the registration before the next
        // measurement.
        const ExtractionStaging::Registration running(dest + "/", staging);
        // 100 bytes already in the destination and 30 in the registered staging folder make 130.
        EXPECT_EQ(ExtractionStaging::measure(dest), 130);
    }
    EXPECT_EQ(ExtractionStaging::measure(dest), 100);

    // A staging folder inside the destination counts once, as what the tool has written.
    const QString inside = dest + "/.brimvale-extract-X/out";
    // The staging folder now lies below the destination, so its 30 bytes could be met twice, once
    // in the walk of the destination and once as staging. The result has to be 130 and not 160.
    writeFile(inside + "/part/new.bin", QByteArray(30, 'n'));
    const ExtractionStaging::Registration running(dest, inside);
    EXPECT_EQ(ExtractionStaging::measure(dest), 130);
}

TEST(FileByteCounting, RepeatedExtractionMeasuresFollowEveryChange) {
    const QString dest = makeTempDir("dest");
    const QString staging = makeTempDir("staging");
    // A finished file (its stored time set) in a folder that has been quiet for a while.
    writeFile(staging + "/quiet/done.bin", QByteArray(50, 'd'));
    writeFile(staging + "/quiet/growing.bin", QByteArray(5, 'g'));
    // Sets the access and modification times of a path to a moment long past. Like any lambda with
    // an ASSERT in it, it returns nothing.
    const auto past = [](const QString& path) {
        const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    past(staging + "/quiet/done.bin");
    // Comes after both files are written, since creating a file in a folder renews the folder's
    // modification time. growing.bin keeps its fresh time.
    past(staging + "/quiet");
    const ExtractionStaging::Registration running(dest, staging);
    // 50 bytes of the finished file and 5 of the growing one. The later measurements run under
    // this same registration, so anything remembered from this one must not hide a change.
    EXPECT_EQ(ExtractionStaging::measure(dest), 55);

    // The growing file grows, a file arrives in the quiet folder, another in a new folder.
    QFile growing(staging + "/quiet/growing.bin");
    // Appending changes the file but not the modification time of its folder. A measurement that
    // skipped folders with an unchanged time would still say 55 instead of 75.
    ASSERT_TRUE(growing.open(QIODevice::Append));
    growing.write(QByteArray(20, 'g'));
    growing.close();
    EXPECT_EQ(ExtractionStaging::measure(dest), 75);
    writeFile(staging + "/quiet/new.bin", QByteArray(7, 'n'));
    writeFile(staging + "/fresh/more.bin", QByteArray(3, 'm'));
    // 75, then 7 bytes for a new file in the quiet folder and 3 in a folder that did not exist at
    // the last measurement.
    EXPECT_EQ(ExtractionStaging::measure(dest), 85);
    QFile::remove(staging + "/quiet/new.bin");
    // Sizes can also fall: without the 7 bytes of new.bin, 85 becomes 78. The result is what is
    // there now, not the highest value seen.
    EXPECT_EQ(ExtractionStaging::measure(dest), 78);
}
