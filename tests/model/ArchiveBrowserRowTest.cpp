/*
 * Checks how a flat archive listing is turned into the rows that a browser shows for one folder.
 * Small helpers build entries and timestamps, each test passes a listing and a directory to the
 * row builder, and the resulting rows or just their ids are compared in order. The path tests pin
 * the normal form on which the rest relies: no leading slash, one trailing slash, and an empty
 * string for the root. Tests that sort run on the fixture, since their order depends on the
 * language set there.
 */
#include "model/ArchiveBrowserRow.h"

#include "text/AppLanguage.h"

#include <gtest/gtest.h>

namespace {

// The fixed hour and UTC make equal days compare equal on any machine. The day must exist in
// January, 1 to 31, or the date is invalid.
QDateTime at(int day) {
    return QDateTime(QDate(2024, 1, day), QTime(12, 0), Qt::UTC);
}

ArchiveEntry file(const QString& path, qint64 size = 10, std::optional<QDateTime> date = {}) {
    return ArchiveEntry::make(path.section('/', -1, -1, QString::SectionSkipEmpty), path, size,
                              false, date);
}

// The trailing slash leaves an empty last piece, so SectionSkipEmpty is needed to get a name:
// "Alpha/sub/" gives "sub", not "".
ArchiveEntry folder(const QString& path, std::optional<QDateTime> date = {}) {
    return ArchiveEntry::make(path.section('/', -1, -1, QString::SectionSkipEmpty), path, 0, true,
                              date);
}

// Keeps the row order, so comparing the result checks the sorting too.
QStringList ids(const QList<ArchiveBrowserRow>& rows) {
    QStringList out;
    for (const auto& row : rows)
        out << row.id;
    return out;
}

class ArchiveBrowserRowTest : public ::testing::Test {
protected:
    // Sorting follows the interface language's locale.
    void SetUp() override { AppLanguages::setSaved(AppLanguage::en); }
};

} // namespace

TEST(ArchiveBrowserPaths, NormalizeAndParent) {
    struct Case {
        QString input, normalized, parent;
    } cases[] = {
        {"", "", ""},
        {"/", "", ""},
        {"a", "a/", ""},
        {"/a/b//", "a/b/", "a/"},
        {"a/b/c/", "a/b/c/", "a/b/"},
        {"a//b/", "a/b/", "a/"},
        {"a/./b", "a/b/", "a/"},
        {"a/../b/c", "b/c/", "b/"},
        {"../../x", "x/", ""},
        {"..", "", ""},
    };
    // Both functions get the raw input, so parentPath must normalize for itself: "/a/b//" becomes
    // "a/b/" and then "a/". A ".." removes the piece before it and is dropped at the root, so
    // "../../x" gives "x/".
    for (const auto& c : cases) {
        const auto label = c.input.toStdString();
        EXPECT_EQ(ArchiveBrowserRow::normalizeDirectory(c.input), c.normalized) << label;
        EXPECT_EQ(ArchiveBrowserRow::parentPath(c.input), c.parent) << label;
    }
}

TEST_F(ArchiveBrowserRowTest, EmptyListingGivesOnlyTheWayUpBelowTheRoot) {
    EXPECT_TRUE(ArchiveBrowserRow::rows({}, u"").isEmpty());
    const auto rows = ArchiveBrowserRow::rows({}, u"a/");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].isParent);
    EXPECT_EQ(rows[0].path, "");
}

TEST_F(ArchiveBrowserRowTest, FoldersOnlyNamedByDeeperPathsAreSynthesized) {
    const QList<ArchiveEntry> listing{file("a/b/c.txt", 5, at(3))};

    const auto root = ArchiveBrowserRow::rows(listing, u"");
    ASSERT_EQ(root.size(), 1);
    // The folder has no entry of its own, so its date comes from the file two levels down. Of the
    // two flags, the first marks a folder and the second the way up.
    EXPECT_EQ(root[0], (ArchiveBrowserRow{"a/", "a", "a/", std::nullopt, true, false, at(3)}));

    EXPECT_EQ(ids(ArchiveBrowserRow::rows(listing, u"a")), QStringList({"..", "a/b/"}));

    const auto inner = ArchiveBrowserRow::rows(listing, u"/a/b");
    ASSERT_EQ(inner.size(), 2);
    EXPECT_EQ(inner[0],
              (ArchiveBrowserRow{"..", "..", "a/", std::nullopt, true, true, std::nullopt}));
    EXPECT_EQ(inner[1],
              (ArchiveBrowserRow{"a/b/c.txt", "c.txt", "a/b/c.txt", 5, false, false, at(3)}));
}

TEST_F(ArchiveBrowserRowTest, AFolderLineCarriesTheDateOfTheLastEntryInIt) {
    const auto forward = ArchiveBrowserRow::rows({folder("a/", at(1)), file("a/x", 1, at(2))}, u"");
    const auto backward =
        ArchiveBrowserRow::rows({file("a/x", 1, at(2)), folder("a/", at(1))}, u"");
    ASSERT_EQ(forward.size(), 1);
    ASSERT_EQ(backward.size(), 1);
    // "Last" means last in the listing, not newest: with the order reversed, the folder's own day
    // 1 replaces the later day 2.
    EXPECT_EQ(forward[0].modifiedAt, at(2));
    EXPECT_EQ(backward[0].modifiedAt, at(1));
}

TEST_F(ArchiveBrowserRowTest, SizesBundlesPrefixesAndOrder) {
    const QList<ArchiveEntry> listing{
        file("file10"), file("File2", 0), file("file1", -4), folder("zeta/"),      file("Tool.APP"),
        file("ab/c"),   file("a/inner"),  folder("/lead/"),  folder("Alpha/sub/"),
    };
    const auto rows = ArchiveBrowserRow::rows(listing, u"");
    // Folders and the bundle come before files, whatever the letter case, and digits compare as
    // numbers, so file10 follows File2. Tool.APP is listed as a file but gets a folder's id.
    EXPECT_EQ(ids(rows), QStringList({"a/", "ab/", "Alpha/", "lead/", "Tool.APP/", "zeta/", "file1",
                                      "File2", "file10"}));
    // Sizes of 0 and -4 show as no size, as do folders and the bundle, although its entry says 10.
    for (const auto& row : rows) {
        const std::optional<qint64> expected =
            row.id == "file10" ? std::optional<qint64>(10) : std::nullopt;
        EXPECT_EQ(row.byteCount, expected) << row.id.toStdString();
    }
    // Inside "a/" only its own member shows, never "ab/c".
    EXPECT_EQ(ids(ArchiveBrowserRow::rows(listing, u"a")), QStringList({"..", "a/inner"}));
    // A bundle listed as a plain member opens as an empty folder.
    EXPECT_EQ(ids(ArchiveBrowserRow::rows(listing, u"Tool.APP")), QStringList({".."}));
}

// Paths are compared by their components: "a//b/c" and "a/./b/c" lie in "a/b/", a ".." piece
// never makes a second way up, and each file line keeps the member's own path as its id, which
// is what the extraction of a selection matches.
TEST_F(ArchiveBrowserRowTest, UnusualPathsLandInTheFolderTheyNameAndKeepTheirIds) {
    const QList<ArchiveEntry> listing{file("a//b/one"), file("a/./b/two"), file("a/b/three"),
                                      file("../up"),    file("a/../root"), folder("./")};
    // "a/../root" and "../up" both resolve to the root and sort by their names, root before up.
    // The "./" entry is the root itself and adds no row.
    EXPECT_EQ(ids(ArchiveBrowserRow::rows(listing, u"")),
              QStringList({"a/", "a/../root", "../up"}));
    EXPECT_EQ(ids(ArchiveBrowserRow::rows(listing, u"a")), QStringList({"..", "a/b/"}));
    EXPECT_EQ(ids(ArchiveBrowserRow::rows(listing, u"a/b/")),
              QStringList({"..", "a//b/one", "a/b/three", "a/./b/two"}));
}
