/*
 * Checks the libarchive bridge against real archives, which command-line tools build from one
 * fixed sample tree in a temporary folder. The fixture makes that tree for each test; the helpers
 * pack it, and turn both a listing and an extracted folder into plain sets and maps that can be
 * compared with the expected ones. Later tests damage archives, encrypt them or fill them with
 * hostile names and links, and check the error codes and that nothing unwanted stays on disk. The
 * library name is process-wide state, so the fixture sets it before a test and restores it
 * afterwards. The tests need 7zz, tar, genisoimage, gzip, xz and split on the machine.
 */
#include "engines/LibarchiveBridge.h"
#include "engines/ExtractionNaming.h"
#include "engines/QuorvinEngine.h"
#include "support/TestSupport.h"
#include "text/L10n.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <clocale>
#include <set>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

// Readable failures.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The space in the password is deliberate test material: it must reach the tool and the library
// unsplit, which is why it is never pasted into a shell command.
const QByteArray kPassword = "s3cret pass";
// Every file of the sample tree carries this time, so listings can be compared exactly.
const char* const kStamp = "2020-01-02 03:04:06 UTC";
// The same instant as kStamp, written as a value. The two must change together, or the date checks
// fail for the formats that keep file times.
const QDateTime kStampTime = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 6), Qt::UTC);

// A big file crosses the copy's 1 MiB pieces.
QByteArray bigContent() {
    // A fixed recurrence with a fixed start gives the same bytes on each call, so tests can call
    // it again instead of keeping a copy. Taking the top byte of each step gives data that hardly
    // compresses, which keeps the packed archives large enough to split and to cut in half. At
    // 2,600,000 bytes it spans two whole 1 MiB pieces (2,097,152 bytes) and part of a third.
    QByteArray bytes;
    bytes.reserve(2600000);
    quint32 x = 12345;
    while (bytes.size() < 2600000) {
        x = x * 1103515245u + 12345u;
        bytes.append(char(x >> 24));
    }
    return bytes;
}

// "docs2/readme" sits beside "docs" so that a selection matched by bare text prefix, and not by
// path component, would be caught. The Chinese name exercises UTF-8 paths in each format.
const QMap<QString, QByteArray>& sampleFiles() {
    static const QMap<QString, QByteArray> files = {
        {"docs/readme.txt", "hello docs\n"},
        {"docs/sub/deep.txt", "deep inside\n"},
        {"docs2/readme", "not docs\n"},
        {"top.bin", bigContent()},
        {QString::fromUtf8("中文/名字.txt"), "utf-8 name\n"},
    };
    return files;
}
// Must name each parent folder of the sample files, because extracted trees are compared whole.
// "empty" holds no file, so it only comes out if the archive's own folder entry is honoured.
const QStringList kSampleFolders = {"docs", "docs/sub", "docs2", "empty",
                                    QString::fromUtf8("中文")};
// Passing these names to the packers, and not ".", keeps a leading "./" out of the stored names. A
// new top-level item in the sample tree has to be added here too.
const QStringList kTopLevel = {"docs", "docs2", "empty", "top.bin", QString::fromUtf8("中文")};

// An ASSERT inside a void helper ends only that helper, so a failure here is recorded while the
// calling test goes on.
void makeSampleTree(const QString& root) {
    for (auto it = sampleFiles().cbegin(); it != sampleFiles().cend(); ++it)
        writeFile(root + '/' + it.key(), it.value());
    QDir(root).mkpath("empty");
    // The times are set last, in one call, because creating a file inside a folder changes that
    // folder's own time.
    QStringList all;
    for (const QString& f : sampleFiles().keys())
        all << root + '/' + f;
    for (const QString& d : kSampleFolders)
        all << root + '/' + d;
    ASSERT_EQ(run("touch", QStringList{"-h", "-d", kStamp} + all).exitCode, 0);
}

// Returns void because ASSERT macros need that. A failed command is reported with its output, but
// the caller still continues with whatever file the tool left.
void runOk(const QString& program, const QStringList& args, const QString& cwd = {},
           const std::optional<QByteArray>& input = {}) {
    const auto r = run(program, args, cwd, input);
    ASSERT_EQ(r.exitCode, 0) << program.toStdString() << ": " << r.out.toStdString()
                             << r.err.toStdString();
}

// Archives of the sample tree in the formats the bridge must read.
QString makeArchive(const QString& kind, const QString& tree, const QString& outDir) {
    // The kind doubles as the file suffix and the case chosen below, so "tar.gz" gives
    // "sample.tar.gz". The tools run inside the tree, which makes the stored names relative. A
    // kind that no branch knows gives a path to a file that was not made.
    const QString out = outDir + "/sample." + kind;
    if (kind == "zip" || kind == "7z")
        runOk("7zz", QStringList{"a", "-t" + kind, out} + kTopLevel, tree);
    else if (kind == "tar")
        runOk("tar", QStringList{"-cf", out} + kTopLevel, tree);
    else if (kind == "tar.gz")
        runOk("tar", QStringList{"-czf", out} + kTopLevel, tree);
    else if (kind == "tar.bz2")
        runOk("tar", QStringList{"-cjf", out} + kTopLevel, tree);
    else if (kind == "iso")
        runOk("genisoimage", {"-quiet", "-R", "-J", "-input-charset", "utf-8", "-o", out, "."},
              tree);
    return out;
}

// The password goes to 7zz on its standard input.
QString makeEncrypted(const QString& kind, const QString& tree, const QString& outDir,
                      const QStringList& extra = {}) {
    // A bare -p makes 7zz ask for the password and then for its confirmation, hence the two lines
    // of input.
    const QString out = outDir + "/secret." + kind;
    runOk("7zz", QStringList{"a", "-t" + kind, "-p"} + extra + QStringList{out} + kTopLevel, tree,
          kPassword + "\n" + kPassword + "\n");
    return out;
}

using Listing = std::set<std::tuple<QString, bool, qint64>>;

// Folders are entered with size 0, the value listingOf() gives them, so both sides of a comparison
// use the same form.
Listing expectedListing() {
    Listing expected;
    for (auto it = sampleFiles().cbegin(); it != sampleFiles().cend(); ++it)
        expected.insert({it.key(), false, it.value().size()});
    for (const QString& d : kSampleFolders)
        expected.insert({d, true, 0});
    return expected;
}

// Folder sizes differ between formats (some report a block size); names lose trailing "/".
Listing listingOf(const QList<LibarchiveEntry>& entries) {
    // A set drops the order of entries, which differs between packers. It also merges equal
    // entries, so a member listed twice would not show up in a comparison.
    Listing got;
    for (const LibarchiveEntry& e : entries) {
        QString name = e.name;
        while (name.endsWith('/'))
            name.chop(1);
        got.insert({name, e.directory, e.directory ? 0 : e.size});
    }
    return got;
}

// Every item below `root` (links not followed) with its contents, "<dir>" or "-> target".
QMap<QString, QByteArray> treeOf(const QString& root) {
    return testsupport::snapshotTree(root, {.folder = "<dir>", .linkPrefix = "-> "});
}

// Works on a copy of the shared sample map, which therefore stays as it was. The "<dir>" marker
// must match the one treeOf() uses.
QMap<QString, QByteArray> expectedTree() {
    QMap<QString, QByteArray> tree = sampleFiles();
    for (const QString& d : kSampleFolders)
        tree.insert(d, "<dir>");
    return tree;
}

// Gives each test a fresh work folder and sample tree, so a test may add to the tree or damage an
// archive without touching the others.
class LibarchiveBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Names must come out as UTF-8 even when the process runs in the plain C locale.
        std::setlocale(LC_ALL, "C");
        LibarchiveSetLibraryName("libarchive.so.13");
        work = makeTempDir("libarchive");
        tree = work + "/tree";
        makeSampleTree(tree);
    }
    // Runs even when an ASSERT ended the test early, so a test that switched the library cannot
    // spoil the next one.
    void TearDown() override { LibarchiveSetLibraryName("libarchive.so.13"); }

    // Only builds the path and creates nothing. Several tests depend on that when they check that
    // a failed extraction left no destination folder.
    QString dest(const QString& name = "out") const { return work + '/' + name; }

    QString work;
    QString tree;
};

} // namespace

TEST(ExtractionNaming, NumberedNamesFollowTheMerge) {
    struct Case {
        QString name;
        bool isDirectory;
        QString first;
    };
    // The number goes before the last dot only, so "archive.tar.gz" becomes "archive.tar 1.gz". A
    // folder name has no extension, so "Trip.Rome" gets its number at the end, and the leading dot
    // of ".profile" does not start an extension either.
    const Case cases[] = {
        {"report.pdf", false, "report 1.pdf"}, {"archive.tar.gz", false, "archive.tar 1.gz"},
        {"README", false, "README 1"},         {"Photos", true, "Photos 1"},
        {"Trip.Rome", true, "Trip.Rome 1"},    {".profile", false, ".profile 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numberedExtractionName(c.name, c.isDirectory, 1), c.first)
            << c.name.toStdString();
    EXPECT_EQ(numberedExtractionName("report.pdf", false, 2), "report 2.pdf");

    const QString dir = makeTempDir("naming");
    writeFile(dir + "/report.pdf", "x");
    writeFile(dir + "/report 1.pdf", "x");
    // A dangling link takes its name too.
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(dir + "/report 2.pdf")), 0);
    // "report.pdf" and "report 1.pdf" are files and "report 2.pdf" is a link to nowhere, so 3 is
    // the first free number. A plain existence check follows links and would have called 2 free.
    EXPECT_EQ(nextAvailableExtractionPath(dir + "/report.pdf", false), dir + "/report 3.pdf");
    // As a folder the same name is numbered at its end, and "report.pdf 1" is still free because
    // the numbered files carry the number before the extension.
    EXPECT_EQ(nextAvailableExtractionPath(dir + "/report.pdf", true), dir + "/report.pdf 1");
}

TEST(LibarchiveBridgeNames, NormalizationStripsLeadingDotSlashThenSlash) {
    // Repeated leading "./" and "/" go, while the inside of a name is left alone. ".." is kept on
    // purpose here, so a normalized name is not yet fit to be joined to a destination; the
    // extraction tests check that separately.
    EXPECT_EQ(LibarchiveNormalizeEntryName("././a/b"), "a/b");
    EXPECT_EQ(LibarchiveNormalizeEntryName("//etc/x"), "etc/x");
    EXPECT_EQ(LibarchiveNormalizeEntryName("a/./b"), "a/./b");
    EXPECT_EQ(LibarchiveNormalizeEntryName("../x"), "../x");
}

TEST_F(LibarchiveBridgeTest, ListsAndExtractsEveryFormat) {
    for (const QString kind : {"zip", "7z", "tar", "tar.gz", "tar.bz2", "iso"}) {
        SCOPED_TRACE(kind.toStdString());
        const QString archive = makeArchive(kind, tree, work);
        LibarchiveError error;
        const auto entries = LibarchiveListArchive(archive, {}, &error);
        ASSERT_TRUE(entries) << error.localizedDescription.toStdString();
        EXPECT_EQ(listingOf(*entries), expectedListing());
        for (const LibarchiveEntry& e : *entries) {
            EXPECT_FALSE(e.encrypted);
            if (!e.directory && kind != "iso") { // the image keeps its own recording time
                EXPECT_EQ(e.modificationDate, kStampTime) << e.name.toStdString();
            }
        }
        // The status is 1 for a readable archive without encryption, 2 for an encrypted one and 0
        // when it could not be determined; the tests below cover the other two.
        EXPECT_EQ(LibarchiveArchiveEncryptionStatus(archive), 1);
        EXPECT_TRUE(LibarchiveArchiveFormatName(archive).has_value());

        // Each format gets its own folder, since a second extraction into the same one would meet
        // existing files and give numbered names.
        const QString out = dest(kind);
        ASSERT_TRUE(LibarchiveExtractArchive(archive, out, {}, &error))
            << error.localizedDescription.toStdString();
        EXPECT_EQ(treeOf(out), expectedTree());
        if (kind != "iso") {
            EXPECT_EQ(QFileInfo(out + "/docs/readme.txt").lastModified().toUTC(), kStampTime);
        }
    }
}

TEST_F(LibarchiveBridgeTest, BareCompressedFilesAreOneEntry) {
    writeFile(work + "/notes.txt", "a single compressed file\n");
    // -k keeps the source file, which xz still has to compress on the next line.
    runOk("gzip", {"-k", "notes.txt"}, work);
    runOk("xz", {"-k", "notes.txt"}, work);
    for (const QString kind : {"gz", "xz"}) {
        SCOPED_TRACE(kind.toStdString());
        const QString archive = work + "/notes.txt." + kind;
        const auto entries = LibarchiveListArchive(archive, {});
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries->size(), 1);
        EXPECT_EQ(entries->at(0).name, "notes.txt");
        // 25 is the length of the decoded text with its newline, not the size of the compressed
        // file. The xz format stores no file name, so there "notes.txt" has to come from the
        // archive's own name without its suffix.
        EXPECT_EQ(entries->at(0).size, 25);
        EXPECT_FALSE(entries->at(0).directory);
        EXPECT_EQ(LibarchiveArchiveFormatName(archive), kind == "gz" ? "gzip" : "xz");
        ASSERT_TRUE(LibarchiveExtractArchive(archive, dest(kind), {}));
        EXPECT_EQ(treeOf(dest(kind)),
                  (QMap<QString, QByteArray>{{"notes.txt", "a single compressed file\n"}}));
    }
}

TEST_F(LibarchiveBridgeTest, MultiVolumeArchiveReadsItsPartsInOrder) {
    const QString whole = makeArchive("tar.gz", tree, work);
    // The cuts fall at arbitrary bytes, so only the first part starts like a gzip file and the
    // others make sense only as its continuation. About 2.6 MB in pieces of 300,000 bytes gives
    // some nine parts, and the numeric suffixes make name order equal to part order.
    runOk("split", {"-b", "300000", "-d", whole, work + "/part."});
    QStringList parts = QDir(work).entryList({"part.*"}, QDir::Files, QDir::Name);
    ASSERT_GE(parts.size(), 3);
    for (QString& p : parts)
        p.prepend(work + '/');
    const auto entries = LibarchiveListArchive(parts, {});
    ASSERT_TRUE(entries);
    EXPECT_EQ(listingOf(*entries), expectedListing());
    // "top.bin" is larger than one part, so its content is only right if reading carries on across
    // the joins.
    ASSERT_TRUE(LibarchiveExtractArchiveEntries(parts, dest(), {}, {"top.bin"}, std::nullopt));
    EXPECT_EQ(readFile(dest() + "/top.bin"), bigContent());
}

TEST_F(LibarchiveBridgeTest, SelectionTakesFoldersWithTheirContentsAndRenamesCarryThem) {
    const QString archive = makeArchive("zip", tree, work);
    LibarchiveError error;

    // The trailing slash in "docs/" must not matter, and the folder brings its contents along.
    // "docs2" has to stay out although its name starts the same way.
    ASSERT_TRUE(
        LibarchiveExtractArchiveEntries(archive, dest("plain"), {}, {"docs/"}, std::nullopt));
    EXPECT_EQ(treeOf(dest("plain")),
              (QMap<QString, QByteArray>{{"docs", "<dir>"},
                                         {"docs/readme.txt", "hello docs\n"},
                                         {"docs/sub", "<dir>"},
                                         {"docs/sub/deep.txt", "deep inside\n"}}));

    // The folder's files follow it to its new name; the file's own entry wins over its folder's.
    ASSERT_TRUE(
        LibarchiveExtractArchiveEntries(archive, dest("renamed"), {}, {"docs", "top.bin"},
                                        LibarchiveRenameMap{{"docs", "Renamed"},
                                                            {"docs/sub/deep.txt", "Deep/moved.txt"},
                                                            {"top.bin", "data/big.bin"}},
                                        &error))
        << error.localizedDescription.toStdString();
    // "docs/readme.txt" has no rename of its own and follows its folder to "Renamed/readme.txt",
    // while "docs/sub/deep.txt" has one and goes to "Deep/moved.txt". "Deep" and "data" are not in
    // the archive; they are made as parents of the new paths.
    EXPECT_EQ(treeOf(dest("renamed")),
              (QMap<QString, QByteArray>{{"Renamed", "<dir>"},
                                         {"Renamed/readme.txt", "hello docs\n"},
                                         {"Renamed/sub", "<dir>"},
                                         {"Deep", "<dir>"},
                                         {"Deep/moved.txt", "deep inside\n"},
                                         {"data", "<dir>"},
                                         {"data/big.bin", bigContent()}}));

    // Output paths that would leave the destination are skipped; with nothing left, the
    // selection counts as not found.
    EXPECT_FALSE(LibarchiveExtractArchiveEntries(
        archive, dest("escape"), {}, {"docs", "top.bin"},
        LibarchiveRenameMap{{"docs", "../outside"}, {"top.bin", "/abs.bin"}}, &error));
    EXPECT_EQ(error.code, 11);
    // From the destination "escape", "../outside" would land exactly here. The destination itself
    // must be missing as well, so nothing may be created before the first member is accepted.
    EXPECT_FALSE(QFileInfo::exists(work + "/outside"));
    EXPECT_FALSE(QFileInfo::exists("/abs.bin"));
    EXPECT_FALSE(QFileInfo::exists(dest("escape")));

    // "doc" is the start of "docs" but no member's full name, so neither selection matches
    // anything.
    EXPECT_FALSE(LibarchiveExtractArchiveEntries(archive, dest("none"), {}, {"nope", "doc"},
                                                 std::nullopt, &error));
    EXPECT_EQ(error.domain, "Brimvale.XAD");
    EXPECT_EQ(error.code, 11);
    EXPECT_EQ(error.localizedDescription, L10n::s("xad.error.selectionNotFound"));
    EXPECT_FALSE(QFileInfo::exists(dest("none")));
}

TEST_F(LibarchiveBridgeTest, ExtractionNeverReplacesOrFollowsWhatIsThere) {
    const QString archive = makeArchive("zip", tree, work);
    const QString outside = work + "/outside";
    QDir().mkpath(outside);
    writeFile(outside + "/victim.bin", "keep me");
    const QString out = dest();
    // Each obstacle below takes a name the archive also wants: a file with its first numbered
    // name, a link to a folder, a link to a file, and a file where a folder belongs.
    writeFile(out + "/docs2/readme", "older readme");
    writeFile(out + "/docs2/readme 1", "older numbered");
    ASSERT_EQ(::symlink(QFile::encodeName(outside), QFile::encodeName(out + "/docs")), 0);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(outside + "/victim.bin"), QFile::encodeName(out + "/top.bin")),
        0);
    writeFile(out + "/empty", "a file where the archive has a folder");

    LibarchiveError error;
    ASSERT_TRUE(LibarchiveExtractArchive(archive, out, {}, &error))
        << error.localizedDescription.toStdString();
    const auto got = treeOf(out);
    EXPECT_EQ(got.value("docs2/readme"), "older readme");
    EXPECT_EQ(got.value("docs2/readme 1"), "older numbered");
    // The plain name and number 1 are taken, so the member gets number 2.
    EXPECT_EQ(got.value("docs2/readme 2"), "not docs\n");
    EXPECT_EQ(got.value("docs"), "-> " + QFile::encodeName(outside));
    // "docs" is already a link, so the archive's folder becomes "docs 1", and its members must all
    // follow it there. Working out each member's path afresh would send them through the link into
    // the outside folder.
    EXPECT_EQ(got.value("docs 1/readme.txt"), "hello docs\n");
    EXPECT_EQ(got.value("docs 1/sub/deep.txt"), "deep inside\n");
    EXPECT_EQ(got.value("top 1.bin"), bigContent());
    EXPECT_EQ(got.value("empty"), "a file where the archive has a folder");
    EXPECT_EQ(got.value("empty 1"), "<dir>");
    // Checks the far side of both links: the file is unchanged and nothing was added beside it.
    EXPECT_EQ(treeOf(outside), (QMap<QString, QByteArray>{{"victim.bin", "keep me"}}));
}

TEST_F(LibarchiveBridgeTest, HostileEntriesWriteNothingOutsideTheDestination) {
    // A tar with "../", "a/../../" and absolute names, links pointing out (absolute and
    // relative), then files through those links.
    const QString stage = work + "/stage";
    const QString outside = work + "/outside";
    QDir().mkpath(outside);
    // The folder "a" has to exist for tar to resolve "a/../../evil.txt" to the file in the stage
    // folder.
    QDir().mkpath(stage + "/one/a");
    QDir().mkpath(stage + "/two");
    writeFile(stage + "/evil.txt", "evil");
    writeFile(stage + "/abs.txt", "absolute");
    writeFile(stage + "/one/ok.txt", "fine");
    writeFile(stage + "/one/:colon.txt", "a plain name that starts with a colon");
    ASSERT_EQ(::symlink("ok.txt", QFile::encodeName(stage + "/one/inside")), 0);
    ASSERT_EQ(::symlink("../two", QFile::encodeName(stage + "/one/sibling")), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside), QFile::encodeName(stage + "/two/link")), 0);
    ASSERT_EQ(::symlink("../..", QFile::encodeName(stage + "/two/up")), 0);
    // Here "link" and "up" are real folders, which lets tar store ordinary files under the same
    // names that the "two" folder stores as links.
    writeFile(stage + "/three/link/payload", "through the link");
    writeFile(stage + "/three/up/evil.txt", "through the relative link");

    const QString tarPath = work + "/hostile.tar";
    // -P stops tar from stripping "../" and leading slashes from the names it stores.
    runOk("tar",
          {"-cPf", tarPath, "../evil.txt", "a/../../evil.txt", "ok.txt", ":colon.txt", "inside",
           "sibling"},
          stage + "/one");
    runOk("tar", {"-rPf", tarPath, stage + "/abs.txt"}, stage);
    // Order matters: the links are appended before the files that go through them, so at
    // extraction the links come first.
    runOk("tar", {"-rf", tarPath, "link", "up"}, stage + "/two");
    runOk("tar", {"-rf", tarPath, "link/payload", "up/evil.txt"}, stage + "/three");

    const auto names = LibarchiveListArchive(tarPath, {});
    ASSERT_TRUE(names);
    QStringList listed;
    for (const auto& e : *names)
        listed << e.name;
    // Makes sure the archive really carries the hostile names. Had tar cleaned them, the checks
    // below would pass without testing anything.
    ASSERT_TRUE(listed.contains("../evil.txt")) << listed.join(' ').toStdString();
    ASSERT_TRUE(listed.contains("a/../../evil.txt"));
    ASSERT_TRUE(listed.contains(stage + "/abs.txt"));

    const auto before = treeOf(work);
    const QString out = work + "/dest/inner";
    LibarchiveError error;
    ASSERT_TRUE(LibarchiveExtractArchive(tarPath, out, {}, &error))
        << error.localizedDescription.toStdString();
    auto after = treeOf(work);
    // erase() returns the next item, so the loop steps forward itself only for an item it keeps.
    for (auto it = after.begin(); it != after.end();) {
        if (it.key().startsWith("dest/"))
            it = after.erase(it);
        else
            ++it;
    }
    after.remove("dest");
    EXPECT_EQ(after, before);

    const auto got = treeOf(out);
    EXPECT_EQ(got.value("ok.txt"), "fine");
    EXPECT_EQ(got.value(":colon.txt"), "a plain name that starts with a colon");
    EXPECT_EQ(got.value("inside"), "-> " + QFile::encodeName(out + "/ok.txt"));
    EXPECT_FALSE(got.contains("sibling")); // points out of the destination: not made
    // mid(1) drops the leading slash: an absolute member name is placed below the destination,
    // unlike an absolute rename target, which is refused.
    EXPECT_EQ(got.value(QString(stage + "/abs.txt").mid(1)), "absolute");
    // The absolute link points at the same place below the destination; the member behind it
    // goes to a numbered folder, never through the link.
    EXPECT_EQ(got.value("link"), "-> " + QFile::encodeName(out + outside));
    EXPECT_EQ(got.value("link 1/payload"), "through the link");
    // No number here, unlike "link 1": the "up" link points out of the destination and is not
    // made, so the name is free for a real folder.
    EXPECT_EQ(got.value("up/evil.txt"), "through the relative link");
    EXPECT_EQ(treeOf(outside), (QMap<QString, QByteArray>{}));
}

TEST_F(LibarchiveBridgeTest, ZipCryptoNeedsTheRightPassword) {
    const QString archive = makeEncrypted("zip", tree, work);
    // Zip encrypts the data but not the names, so listing works without a password. Folders have
    // no data and are therefore not marked as encrypted.
    const auto entries = LibarchiveListArchive(archive, {});
    ASSERT_TRUE(entries);
    EXPECT_EQ(listingOf(*entries), expectedListing());
    for (const auto& e : *entries)
        EXPECT_EQ(e.encrypted, !e.directory) << e.name.toStdString();
    EXPECT_EQ(LibarchiveArchiveEncryptionStatus(archive), 2);

    for (const QString password : {"", "wrong password"}) {
        SCOPED_TRACE(password.toStdString());
        LibarchiveError error;
        const QString out = dest(password.isEmpty() ? "none" : "wrong");
        EXPECT_FALSE(LibarchiveExtractArchive(archive, out, password, &error));
        EXPECT_EQ(error.code, 10);
        EXPECT_EQ(error.localizedDescription, L10n::s("xad.error.password"));
        // Folders may already exist when the first encrypted file fails, so the destination is not
        // required to be missing, only to hold no files. Called on a temporary map,
        // asKeyValueRange() takes the map over, which keeps it alive for the loop.
        for (const auto& [path, content] : treeOf(out).asKeyValueRange())
            EXPECT_EQ(content, "<dir>") << path.toStdString(); // no empty or garbled file
    }

    LibarchiveError error;
    ASSERT_TRUE(LibarchiveExtractArchive(archive, dest(), QString::fromUtf8(kPassword), &error))
        << error.localizedDescription.toStdString();
    EXPECT_EQ(treeOf(dest()), expectedTree());
}

TEST_F(LibarchiveBridgeTest, SevenZipEncryptionIsReportedAsUnreadable) {
    // The library reads 7z headers but cannot decrypt AES data, whatever the password.
    const QString dataOnly = makeEncrypted("7z", tree, work);
    const auto entries = LibarchiveListArchive(dataOnly, {});
    ASSERT_TRUE(entries);
    EXPECT_EQ(listingOf(*entries), expectedListing());
    bool anyEncrypted = false;
    for (const auto& e : *entries)
        anyEncrypted = anyEncrypted || e.encrypted;
    EXPECT_TRUE(anyEncrypted);
    EXPECT_EQ(LibarchiveArchiveEncryptionStatus(dataOnly), 2);
    LibarchiveError error;
    // The password is the right one, so the failure can only come from the encryption method. The
    // code is 10 as for a wrong password; only the text tells the user that trying another one
    // will not help.
    EXPECT_FALSE(LibarchiveExtractArchive(dataOnly, dest(), QString::fromUtf8(kPassword), &error));
    EXPECT_EQ(error.code, 10);
    EXPECT_EQ(error.localizedDescription, L10n::s("xad.error.encryptionUnsupported"));

    // Encrypted headers: not even a listing.
    const QString headers = work + "/headers.7z";
    // -mhe=on encrypts the header too, which hides the member names.
    runOk("7zz", QStringList{"a", "-t7z", "-p", "-mhe=on", headers, "docs"}, tree,
          kPassword + "\n" + kPassword + "\n");
    EXPECT_FALSE(LibarchiveListArchive(headers, QString::fromUtf8(kPassword), &error));
    EXPECT_EQ(error.code, 10);
    EXPECT_EQ(error.localizedDescription, L10n::s("xad.error.encryptionUnsupported"));
    // Still 2 although the listing failed: encryption that blocks reading is told apart from a
    // file that cannot be read at all, which gives 0.
    EXPECT_EQ(LibarchiveArchiveEncryptionStatus(headers), 2);
}

TEST_F(LibarchiveBridgeTest, ArchivesThatCannotBeOpenedGiveCodeFour) {
    writeFile(work + "/plain.txt", "just some text, not an archive\n");
    // A file that is no archive and a path that does not exist must look the same to the caller.
    for (const QString& path : {work + "/plain.txt", work + "/missing.zip"}) {
        LibarchiveError error;
        EXPECT_FALSE(LibarchiveListArchive(path, {}, &error));
        EXPECT_EQ(error.domain, "Brimvale.XAD");
        EXPECT_EQ(error.code, 4);
        EXPECT_EQ(error.localizedDescription, L10n::s("xad.error.cannotOpen"));
        EXPECT_FALSE(LibarchiveExtractArchive(path, dest(), {}, &error));
        EXPECT_EQ(error.code, 4);
        EXPECT_EQ(LibarchiveArchiveEncryptionStatus(path), 0);
        EXPECT_FALSE(LibarchiveArchiveFormatName(path));
    }
    EXPECT_FALSE(QFileInfo::exists(dest()));
}

TEST_F(LibarchiveBridgeTest, DataBrokenAfterTheFirstPieceGivesCodeNine) {
    const QString archive = work + "/stored.zip";
    // -mx0 stores the data uncompressed, so the content can be found byte for byte in the zip.
    runOk("7zz", {"a", "-tzip", "-mx0", archive, "top.bin"}, tree);
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // Offset 2,000,000 lies in the second 1 MiB piece (1,048,576 to 2,097,151), so earlier data
    // has already been handed over when the damage is reached. Inverting one byte keeps all sizes
    // and headers valid and leaves the checksum to reveal it.
    const qsizetype at = bytes.indexOf(bigContent().mid(2000000, 64));
    ASSERT_GT(at, 0);
    bytes[at] = char(~bytes[at]);
    // readAll() left the position at the end; without the seek the changed bytes would be appended
    // to the old ones.
    f.seek(0);
    f.write(bytes);
    f.close();

    LibarchiveError error;
    EXPECT_FALSE(LibarchiveExtractArchive(archive, dest(), {}, &error));
    EXPECT_EQ(error.code, 9);
    EXPECT_FALSE(error.localizedDescription.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dest() + "/top.bin")); // no truncated file left looking whole
}

TEST_F(LibarchiveBridgeTest, MissingLibraryGivesCodeOneEverywhere) {
    const QString archive = makeArchive("zip", tree, work);
    LibarchiveSetLibraryName("libbrimvale-no-such-library.so.0");
    LibarchiveError error;
    EXPECT_FALSE(LibarchiveLoad(&error));
    EXPECT_EQ(error.domain, "Brimvale.XAD");
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.localizedDescription,
              L10n::format("xad.error.frameworkMissing", "libbrimvale-no-such-library.so.0"));
    // Cleared before each call, so that a code left over from the previous call cannot pass for
    // this one's.
    error = {};
    EXPECT_FALSE(LibarchiveListArchive(archive, {}, &error));
    EXPECT_EQ(error.code, 1);
    error = {};
    EXPECT_FALSE(LibarchiveExtractArchive(archive, dest(), {}, &error));
    EXPECT_EQ(error.code, 1);
    error = {};
    EXPECT_FALSE(
        LibarchiveExtractArchiveEntries(archive, dest(), {}, {"docs"}, std::nullopt, &error));
    EXPECT_EQ(error.code, 1);
    // These two calls take no error argument here, so a missing library shows up only as the
    // "unknown" values 0 and an empty optional.
    EXPECT_EQ(LibarchiveArchiveEncryptionStatus(archive), 0);
    EXPECT_FALSE(LibarchiveArchiveFormatName(archive));
    EXPECT_FALSE(QFileInfo::exists(dest()));

    // A library without the archive functions loads but cannot serve.
    LibarchiveSetLibraryName("libz.so.1");
    EXPECT_TRUE(LibarchiveLoad());
    // Loading succeeds, and the missing functions are reported as code 2 when the library is first
    // needed for reading.
    EXPECT_FALSE(LibarchiveListArchive(archive, {}, &error));
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.localizedDescription, L10n::s("xad.error.libraryIncomplete"));

    // A failed or unsuitable library must not be remembered: after switching the name back, the
    // same process reads the archive again.
    LibarchiveSetLibraryName("libarchive.so.13");
    EXPECT_TRUE(LibarchiveListArchive(archive, {}));
}

// "._name" files and "__MACOSX" folders are a user's files like any other here.
TEST_F(LibarchiveBridgeTest, ResourceForkNamesAreListedAndExtractedLikeAnyOther) {
    writeFile(tree + "/__MACOSX/._top.bin", "fork");
    writeFile(tree + "/docs/._readme.txt", "fork");
    const QString archive = work + "/forks.tar";
    runOk("tar", {"-cf", archive, "__MACOSX", "docs"}, tree);
    const auto entries = LibarchiveListArchive(archive, {});
    ASSERT_TRUE(entries);
    QStringList names;
    for (const auto& e : *entries)
        names << e.name;
    EXPECT_TRUE(names.contains("__MACOSX/._top.bin")) << names.join(',').toStdString();
    EXPECT_TRUE(names.contains("docs/._readme.txt")) << names.join(',').toStdString();
    ASSERT_TRUE(LibarchiveExtractArchive(archive, dest(), {}));
    EXPECT_EQ(readFile(dest() + "/docs/._readme.txt"), "fork");
    EXPECT_EQ(readFile(dest() + "/__MACOSX/._top.bin"), "fork");
    EXPECT_TRUE(QFileInfo::exists(dest() + "/docs/readme.txt"));
}

TEST_F(LibarchiveBridgeTest, HardLinksJoinOnlyFilesWrittenInTheSameRun) {
    const QString stage = work + "/stage";
    writeFile(stage + "/one/data.txt", "shared bytes");
    writeFile(work + "/outside/secret.txt", "not for the archive");
    // tar stores the second name of one file as a link entry that names the first, so the order in
    // which the names are packed decides which becomes the link.
    ASSERT_EQ(::link(QFile::encodeName(stage + "/one/data.txt"),
                     QFile::encodeName(stage + "/one/copy.txt")),
              0);
    ASSERT_EQ(::link(QFile::encodeName(work + "/outside/secret.txt"),
                     QFile::encodeName(stage + "/one/leak.txt")),
              0);
    const QString tarPath = work + "/links.tar";
    // "leak.txt" becomes a link entry naming "../../outside/secret.txt", which is never written.
    runOk("tar", {"-cPf", tarPath, "data.txt", "copy.txt", "../../outside/secret.txt", "leak.txt"},
          stage + "/one");

    const QString out = dest();
    // Takes the name "data.txt", so the archive's own file becomes "data 1.txt". The link entry
    // for "copy.txt" still says "data.txt" and has to be led to the file written in this run, not
    // to the older one.
    writeFile(out + "/data.txt", "older");
    LibarchiveError error;
    ASSERT_TRUE(LibarchiveExtractArchive(tarPath, out, {}, &error))
        << error.localizedDescription.toStdString();
    EXPECT_EQ(treeOf(out), (QMap<QString, QByteArray>{{"data.txt", "older"},
                                                      {"data 1.txt", "shared bytes"},
                                                      {"copy.txt", "shared bytes"}}));
    struct stat written, linked, old;
    ASSERT_EQ(::stat(QFile::encodeName(out + "/data 1.txt"), &written), 0);
    ASSERT_EQ(::stat(QFile::encodeName(out + "/copy.txt"), &linked), 0);
    ASSERT_EQ(::stat(QFile::encodeName(out + "/data.txt"), &old), 0);
    // Equal inode numbers prove a real link and not a second copy. The link count of 1 shows that
    // the older file was not joined to anything.
    EXPECT_EQ(written.st_ino, linked.st_ino);
    EXPECT_EQ(old.st_nlink, 1u);
}

TEST_F(LibarchiveBridgeTest, BrokenHeadersGiveCodeThree) {
    const QString archive = makeArchive("tar.gz", tree, work);
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // "top.bin" makes up nearly all of the archive and comes last but one, so the cut falls inside
    // its data, after several good entries. The listing must then fail as a whole and not return
    // the entries read so far.
    ASSERT_TRUE(f.resize(f.size() / 2));
    f.close();
    LibarchiveError error;
    EXPECT_FALSE(LibarchiveListArchive(archive, {}, &error));
    // Code 3 is for an archive that opens but breaks off while its entries are read; 4 means it
    // never opened, and 9 that a member's data was bad.
    EXPECT_EQ(error.code, 3);
    EXPECT_FALSE(error.localizedDescription.isEmpty());
    EXPECT_EQ(LibarchiveArchiveEncryptionStatus(archive), 0);
}

// The bridge and the tool engine see the same members in the same archives. (The engine reads
// the tar family through the bridge itself.)
TEST_F(LibarchiveBridgeTest, AgreesWithTheToolEngineOnNamesKindsAndSizes) {
    QuorvinEngine engine;
    for (const QString kind : {"zip", "7z", "iso"}) {
        SCOPED_TRACE(kind.toStdString());
        const QString archive = makeArchive(kind, tree, work);
        const auto bridged = LibarchiveListArchive(archive, {});
        ASSERT_TRUE(bridged);
        Listing tool;
        // Brought into the same form as listingOf(), with folder sizes set to 0. Paths are taken
        // as they come, so the engine must give folders without a trailing slash.
        for (const ArchiveEntry& e : engine.listContents(archive, std::nullopt))
            tool.insert({e.path, e.isDirectory, e.isDirectory ? 0 : e.byteCount});
        EXPECT_EQ(listingOf(*bridged), tool);
    }
}
