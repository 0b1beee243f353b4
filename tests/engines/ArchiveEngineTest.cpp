/*
 * Checks the format table and filename normalization, the error descriptions, and the listing of a
 * mounted directory. The format and filename tests run fixed tables and touch no files. The error
 * tests depend on the saved language, so their fixture resets it on both sides of a test. The
 * listing tests build a real tree in a temporary folder, walk it, and look entries up by path,
 * because ids differ from one listing to the next.
 */
#include "engines/ArchiveEngine.h"
#include "platform/PreferenceStore.h"
#include "support/TestSupport.h"
#include "text/L10n.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace CompressionFormats;

TEST(CompressionFormat, RawValuesAndExtensions) {
    struct Case {
        CompressionFormat format;
        const char* raw;
        const char* extension;
    } cases[] = {
        {CompressionFormat::zip, "ZIP", "zip"},  {CompressionFormat::tar, "TAR", "tar"},
        {CompressionFormat::xz, "XZ", "tar.xz"}, {CompressionFormat::sevenZip, "7Z", "7z"},
        {CompressionFormat::rar, "RAR", "rar"},
    };
    // The loop indexes allCases by position, so a difference in length has to end the test before
    // an element past the end is read. The order of the formats is checked too, not only their
    // presence.
    ASSERT_EQ(allCases.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(allCases[i], c.format);
        EXPECT_EQ(rawValue(c.format), c.raw);
        EXPECT_EQ(id(c.format), c.raw);
        EXPECT_EQ(fileExtension(c.format), c.extension);
        EXPECT_EQ(fromRawValue(c.raw), c.format);
    }
    // Parsing is exact: letter case and surrounding spaces count, and an extension is not accepted
    // in place of a raw value. "7z" is the extension of the format whose raw value is "7Z".
    for (const char* text : {"zip", "Zip", " ZIP", "ZIP ", "7z", "TAR.XZ", ""})
        EXPECT_EQ(fromRawValue(text), std::nullopt) << text;
}

// Archive extensions come off the end one after another, whatever their case, before the format's
// own is added. "x.tar.zst.xz" loses xz, zst and tar, leaving "x", and the XZ format then gives
// "x.tar.xz".
TEST(CompressionFormat, NormalizedFilenamesStripAccumulatedArchiveExtensions) {
    struct Case {
        const char* name;
        CompressionFormat format;
        const char* stripped;
        // The fallback for an empty name belongs to this step alone: stripping "" leaves "", while
        // normalizing it for ZIP gives "Archive.zip".
        const char* normalized;
    } cases[] = {
        {"archive.tar.gz", CompressionFormat::zip, "archive", "archive.zip"},
        {"movie.mkv", CompressionFormat::tar, "movie.mkv", "movie.mkv.tar"},
        {"x.tar.zst.xz", CompressionFormat::xz, "x", "x.tar.xz"},
        {"data.tar.gz", CompressionFormat::xz, "data", "data.tar.xz"},
        {"", CompressionFormat::zip, "", "Archive.zip"},
        {"notes.txt", CompressionFormat::sevenZip, "notes.txt", "notes.txt.7z"},
        {"photos.zip.7z", CompressionFormat::rar, "photos", "photos.rar"},
        {"letter.docx", CompressionFormat::zip, "letter.docx", "letter.docx.zip"},
        {"a.ZIP", CompressionFormat::zip, "a", "a.zip"},
        {"old.BZ2.Lzma", CompressionFormat::tar, "old", "old.tar"},
        // Stripping stops at the first extension that is no archive extension.
        {"a.tar.txt.gz", CompressionFormat::zip, "a.tar.txt", "a.tar.txt.zip"},
        // A leading dot starts a name, it is no extension.
        {".zip", CompressionFormat::zip, ".zip", ".zip.zip"},
        {"scratch..zip", CompressionFormat::tar, "scratch.", "scratch..tar"},
        {"backup.", CompressionFormat::zip, "backup.", "backup..zip"},
        {"dir.zip/backup.tar", CompressionFormat::zip, "dir.zip/backup", "dir.zip/backup.zip"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strippingAccumulatedArchiveExtensions(QString::fromUtf8(c.name)), c.stripped)
            << c.name;
        EXPECT_EQ(normalizedFilename(QString::fromUtf8(c.name), c.format), c.normalized) << c.name;
    }
    EXPECT_EQ(knownArchiveExtensions().size(), 10);
}

// The language saved by one test must not reach the next. TearDown also runs when a failed ASSERT
// leaves the test body early.
class ArchiveEngineErrorTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::resetForTesting(); }
    void TearDown() override { L10n::resetForTesting(); }
};

TEST_F(ArchiveEngineErrorTest, DescriptionsFillTheirPayloadAndFollowTheLanguage) {
    AppLanguages::setSaved(AppLanguage::en);
    const QString generic = L10n::s("error.passwordRequired");
    // If the lookup handed back the key itself, the comparisons below could pass without any
    // translated text.
    EXPECT_NE(generic, "error.passwordRequired");
    EXPECT_EQ(ArchiveEngineError::passwordRequired().errorDescription(), generic);
    // An empty message counts as no message and falls back to the generic text; a non-empty one
    // replaces that text entirely.
    EXPECT_EQ(ArchiveEngineError::passwordRequired("").errorDescription(), generic);
    EXPECT_EQ(ArchiveEngineError::passwordRequired("Wrong password").errorDescription(),
              "Wrong password");

    const QString exhausted = ArchiveEngineError::passwordAttemptsExhausted(3).errorDescription();
    EXPECT_TRUE(exhausted.contains("3")) << exhausted.toStdString();
    // A percent sign left over would mean that the placeholder for the count was not filled in.
    EXPECT_FALSE(exhausted.contains("%")) << exhausted.toStdString();

    // A payload is shown as it stands, a '%' in it included.
    const QString failed =
        ArchiveEngineError::extractionFailed("disk full at 100%@ %d").errorDescription();
    EXPECT_TRUE(failed.contains("disk full at 100%@ %d")) << failed.toStdString();

    // Looked up each time, so a change of language shows at once.
    const auto error = ArchiveEngineError::invalidZipArchive();
    const QString english = error.errorDescription();
    AppLanguages::setSaved(AppLanguage::zhHans);
    EXPECT_NE(error.errorDescription(), english);
    // The left side follows the saved language, the right side names the language outright, so the
    // two agree only if the saved choice is really used.
    EXPECT_EQ(error.errorDescription(), L10n::s("error.invalidZip", AppLanguage::zhHans));
    const QString chinese = ArchiveEngineError::passwordAttemptsExhausted(3).errorDescription();
    EXPECT_NE(chinese, exhausted);
    EXPECT_TRUE(chinese.contains("3"));
}

TEST_F(ArchiveEngineErrorTest, EveryCaseHasATranslatedDescriptionAndItsName) {
    const ArchiveEngineError errors[] = {
        ArchiveEngineError::unsupportedFormat("x"),
        ArchiveEngineError::extractionFailed("x"),
        ArchiveEngineError::compressionFailed("x"),
        ArchiveEngineError::passwordRequired(),
        ArchiveEngineError::diskImageNeedsManualMount("x"),
        ArchiveEngineError::passwordAttemptsExhausted(1),
        ArchiveEngineError::invalidZipArchive(),
        ArchiveEngineError::noCompressionSources(),
        ArchiveEngineError::unsupportedUntilEngineIntegrated(),
        ArchiveEngineError::notAnArchiveExecutable(),
    };
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        AppLanguages::setSaved(language);
        for (const auto& e : errors) {
            const QString text = e.errorDescription();
            // Keys begin with "error.", so a text starting that way is a key that found no
            // translation.
            EXPECT_FALSE(text.isEmpty() || text.startsWith("error.")) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(e.caseName() + ": "));
        }
    }
    // Equality takes in both the case and its payload: 2 and 3 differ under one case, and "a"
    // differs under two cases.
    EXPECT_EQ(ArchiveEngineError::passwordAttemptsExhausted(2),
              ArchiveEngineError::passwordAttemptsExhausted(2));
    EXPECT_FALSE(ArchiveEngineError::passwordAttemptsExhausted(2) ==
                 ArchiveEngineError::passwordAttemptsExhausted(3));
    EXPECT_FALSE(ArchiveEngineError::extractionFailed("a") ==
                 ArchiveEngineError::compressionFailed("a"));
}

namespace {

// The target is stored as written and need not exist, which permits dangling links; a relative one
// is resolved from the link's own folder. A failed ASSERT leaves only this helper, and the calling
// test goes on.
void makeLink(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0)
        << link.toStdString();
}

// Sets access and modification time alike. AT_SYMLINK_NOFOLLOW makes a link's own times change
// rather than those of its target.
void setModified(const QString& path, qint64 secondsSinceEpoch) {
    const timespec times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The path must match exactly, including the "/" that ends a folder's path. The result points into
// the given list, so it is usable only while that list lives unchanged; null means no such path.
const ArchiveEntry* findPath(const QList<ArchiveEntry>& entries, const QString& path) {
    for (const auto& e : entries) {
        if (e.path == path)
            return &e;
    }
    return nullptr;
}

} // namespace

// A volume with hidden items, a nested folder, and links: one to a folder outside the volume,
// one to nowhere, and one back to the volume's own root.
TEST(MountedDirectoryListing, SkipsHiddenItemsAndNeverEntersLinks) {
    const QString base = testsupport::makeTempDir("volume");
    const QString root = base + "/Volume";
    const QString outside = base + "/Outside";
    // Entering the "outside" link would bring this file into the listing, where the exact
    // comparison of paths would catch it.
    testsupport::writeFile(outside + "/secret.txt", "secret");
    testsupport::writeFile(root + "/.DS_Store", "x");
    testsupport::writeFile(root + "/.hidden/inside.txt", "x");
    testsupport::writeFile(root + "/Docs/a.txt", "hello");
    testsupport::writeFile(root + "/Docs/.git/config", "x");
    testsupport::writeFile(root + "/Docs/Deep/b.bin", QByteArray(1234, 'b'));
    testsupport::writeFile(root + "/top.bin", "12345");
    makeLink(outside, root + "/outside");
    makeLink(root + "/missing", root + "/dangling");
    // Following this link leads from Docs back to the root and so to Docs again, a walk without
    // end.
    makeLink("..", root + "/Docs/up");
    // The time is set after the file is written, since writing would replace it with the current
    // time.
    setModified(root + "/top.bin", 1700000000);

    const QList<ArchiveEntry> entries = archiveEntriesInMountedDirectory(root);
    QStringList paths;
    for (const auto& e : entries)
        paths << e.path;
    // Only a copy is sorted, so the comparison does not depend on the order of the walk; the
    // unsorted list is still needed for the order checks below.
    QStringList sorted = paths;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{"Docs/", "Docs/Deep/", "Docs/Deep/b.bin", "Docs/a.txt",
                                   "Docs/up", "dangling", "outside", "top.bin"}));
    // A folder comes before its contents.
    EXPECT_LT(paths.indexOf("Docs/"), paths.indexOf("Docs/a.txt"));
    // indexOf gives -1 for a missing path, which would pass as "before"; the full comparison above
    // rules that out.
    EXPECT_LT(paths.indexOf("Docs/Deep/"), paths.indexOf("Docs/Deep/b.bin"));

    const ArchiveEntry* docs = findPath(entries, "Docs/");
    ASSERT_TRUE(docs);
    // The name carries no trailing slash, although the folder's path does.
    EXPECT_EQ(docs->name, "Docs");
    EXPECT_TRUE(docs->isDirectory);
    EXPECT_EQ(docs->byteCount, 0);

    const ArchiveEntry* a = findPath(entries, "Docs/a.txt");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "a.txt");
    EXPECT_FALSE(a->isDirectory);
    EXPECT_EQ(a->byteCount, 5);
    EXPECT_EQ(findPath(entries, "Docs/Deep/b.bin")->byteCount, 1234);

    const ArchiveEntry* top = findPath(entries, "top.bin");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->modifiedAt, QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc()));

    // Links are items of their own, never folders to walk into.
    for (const char* link : {"outside", "dangling", "Docs/up"}) {
        const ArchiveEntry* e = findPath(entries, link);
        ASSERT_TRUE(e) << link;
        EXPECT_FALSE(e->isDirectory) << link;
        // The dangling link has no target to take a time from, so its time has to be the link's
        // own.
        EXPECT_TRUE(e->modifiedAt.has_value()) << link;
    }
    EXPECT_EQ(findPath(entries, "outside")->name, "outside");

    // The same folder listed again, through a path ending in "/": equal paths, new ids.
    const QList<ArchiveEntry> again = archiveEntriesInMountedDirectory(root + "/");
    // Equal sizes, together with each path being found again below, show that both listings hold
    // the same items.
    ASSERT_EQ(again.size(), entries.size());
    for (const auto& e : entries) {
        const ArchiveEntry* other = findPath(again, e.path);
        ASSERT_TRUE(other) << e.path.toStdString();
        EXPECT_NE(other->id, e.id);
        // Entries of two listings are unequal even when path and name agree, so code that matches
        // them up has to go by path.
        EXPECT_NE(*other, e);
        EXPECT_EQ(other->name, e.name);
    }
}

// An absent path, a plain file and an empty folder all give an empty list, so a caller cannot tell
// these apart from the result.
TEST(MountedDirectoryListing, RootThatCannotBeWalkedGivesNothing) {
    const QString base = testsupport::makeTempDir("volume");
    EXPECT_TRUE(archiveEntriesInMountedDirectory(base + "/absent").isEmpty());
    testsupport::writeFile(base + "/file", "x");
    EXPECT_TRUE(archiveEntriesInMountedDirectory(base + "/file").isEmpty());
    QDir().mkpath(base + "/empty");
    EXPECT_TRUE(archiveEntriesInMountedDirectory(base + "/empty").isEmpty());
}
