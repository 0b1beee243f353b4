/*
 * Checks the plain logic behind the archive list without opening a window: the texts of a row's
 * columns, the folder history, the search and the choice of what to preview. The three row
 * builders feed hand-made rows to the text and preview tests, while the search test works on whole
 * archive entries. The history and the search results carry state from one call to the next, so
 * the order of steps in their tests matters. The row texts and the preview choice are judged from
 * the arguments of each call.
 */
#include "ui/extract/ExtractBrowsing.h"
#include "support/TestSupport.h"
#include "text/L10n.h"
#include "ui/extract/ArchiveRowTexts.h"
#include "ui/style/ByteCountText.h"

#include <gtest/gtest.h>

namespace {

// Without a size the byte count stays unset, which the size column shows as "--" and not as zero
// bytes.
ArchiveBrowserRow fileRow(const QString& path, std::optional<qint64> size = std::nullopt) {
    ArchiveBrowserRow row;
    row.id = path;
    row.path = path;
    row.name = path.section('/', -1);
    row.byteCount = size;
    return row;
}

// Folder paths end in a slash, so the last section is empty and the name is the one before it:
// "d/a/" gives "a".
ArchiveBrowserRow folderRow(const QString& path) {
    ArchiveBrowserRow row;
    row.id = path;
    row.path = path;
    row.name = path.section('/', -2, -2);
    row.isDirectory = true;
    return row;
}

// The path stays empty; selections refer to this row by its id "..".
ArchiveBrowserRow parentRow() {
    ArchiveBrowserRow row;
    row.id = row.name = "..";
    row.isDirectory = row.isParent = true;
    return row;
}

} // namespace

TEST(ArchiveRowTexts, KindSizeAndDateOfEachLine) {
    // The language is set before the table is built, since the expected texts are looked up while
    // it is filled.
    AppLanguages::setSaved(AppLanguage::en);
    // Only what follows the last dot names the format, so "archive.tar.gz" is GZ. A dot at the
    // very start, or one with nothing after it, gives the plain file type.
    const struct {
        ArchiveBrowserRow row;
        QString size;
        QString type;
    } cases[] = {
        {parentRow(), "--", L10n::s("common.parentFolder")},
        {folderRow("docs/"), "--", L10n::s("type.folder")},
        {fileRow("a/photo.zip", 1500), ByteCountText::file(1500),
         L10n::format("type.fileFormat", "ZIP")},
        {fileRow("archive.tar.gz", 7), ByteCountText::file(7),
         L10n::format("type.fileFormat", "GZ")},
        {fileRow("README"), "--", L10n::s("type.file")},
        {fileRow(".profile", 3), ByteCountText::file(3), L10n::s("type.file")},
        {fileRow("trailing."), "--", L10n::s("type.file")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ArchiveRowTexts::size(c.row), c.size) << c.row.path.toStdString();
        EXPECT_EQ(ArchiveRowTexts::type(c.row), c.type) << c.row.path.toStdString();
    }

    ArchiveBrowserRow dated = fileRow("x.txt");
    EXPECT_EQ(ArchiveRowTexts::modified(dated), "--");
    // The local time zone applies (the tests run in UTC unless told otherwise).
    dated.modifiedAt = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC);
    EXPECT_EQ(ArchiveRowTexts::modified(dated),
              dated.modifiedAt->toLocalTime().toString("yyyy-MM-dd HH:mm"));
    // Eight hours ahead of UTC, 23:59:59 on 29 February becomes 07:59:59 on 1 March, so the day
    // and month change too, and the seconds are cut off, not rounded.
    testsupport::ScopedEnv zone("TZ", "Asia/Shanghai");
    // The C library has to read TZ again before the new zone counts.
    tzset();
    EXPECT_EQ(ArchiveRowTexts::modified(dated), "2024-03-01 07:59");
}

TEST(ExtractBrowsing, HistoryMovesBackAndForth) {
    ExtractBrowsing::History h;
    // A fresh history already stands at the root, the empty path, so going there is no move.
    EXPECT_FALSE(h.navigate(""));
    EXPECT_TRUE(h.navigate("a/"));
    EXPECT_TRUE(h.navigate("a/b/"));
    EXPECT_FALSE(h.navigate("a/b/"));
    EXPECT_EQ(h.back, QStringList({"", "a/"}));
    EXPECT_TRUE(h.goBack());
    EXPECT_EQ(h.current, "a/");
    EXPECT_EQ(h.forward, QStringList{"a/b/"});
    EXPECT_TRUE(h.goForward());
    EXPECT_EQ(h.current, "a/b/");
    EXPECT_FALSE(h.goForward());
    // Back at "a/", the next move puts "a/" on the back list and drops "a/b/" from the forward
    // list.
    h.goBack();
    h.navigate("c/");
    EXPECT_FALSE(h.canGoForward()) << "a new way clears the forward history";
    EXPECT_EQ(h.back, QStringList({"", "a/"}));
    h.reset();
    EXPECT_EQ(h.current, "");
    EXPECT_FALSE(h.canGoBack());
}

// Typing narrows from the last result and erasing returns to an earlier one; either way the
// answer is the plain search of the whole listing by own name, letter case ignored.
TEST(ExtractBrowsing, SearchAsTheUserTypes) {
    // "report/notes" has the search word only in its folder, so it must never match "rep".
    const QList<ArchiveEntry> entries{
        ArchiveEntry::make("Report.PDF", "docs/Report.PDF", 1, false, std::nullopt),
        ArchiveEntry::make("notes", "report/notes", 1, false, std::nullopt),
        ArchiveEntry::make("über.txt", "über.txt", 1, false, std::nullopt),
        ArchiveEntry::make("reporter.md", "reporter.md", 1, false, std::nullopt),
        ArchiveEntry::make("REP", "x/REP", 1, false, std::nullopt),
    };
    auto paths = [](const QList<ArchiveEntry>& list) {
        QStringList out;
        for (const ArchiveEntry& e : list)
            out << e.path;
        return out;
    };
    const std::pair<const char*, QStringList> steps[] = {
        {"", {"docs/Report.PDF", "report/notes", "über.txt", "reporter.md", "x/REP"}},
        {"r", {"docs/Report.PDF", "über.txt", "reporter.md", "x/REP"}},
        {"rE", {"docs/Report.PDF", "reporter.md", "x/REP"}},
        {"rEp", {"docs/Report.PDF", "reporter.md", "x/REP"}},
        {"repo", {"docs/Report.PDF", "reporter.md"}},
        {"reporte", {"reporter.md"}},
        {"rep", {"docs/Report.PDF", "reporter.md", "x/REP"}},
        {"xrep", {}},
        {"ÜBER", {"über.txt"}},
        {"docs", {}},
        {"", {"docs/Report.PDF", "report/notes", "über.txt", "reporter.md", "x/REP"}},
    };
    // One object serves all steps, so each search meets what the earlier ones left behind.
    ExtractBrowsing::SearchResults search;
    for (const auto& [text, expected] : steps)
        EXPECT_EQ(paths(search.filtered(entries, QString::fromUtf8(text))), expected) << text;

    // Another listing after clear() is searched afresh.
    search.filtered(entries, "rep");
    // "rep" was just answered for the first listing; a result kept from it would bring back rows
    // that the new listing lacks.
    search.clear();
    const QList<ArchiveEntry> other{ArchiveEntry::make("prep", "prep", 1, false, std::nullopt)};
    EXPECT_EQ(paths(search.filtered(other, "repo")), QStringList{});
    // "prep" was ruled out by "repo" and has to return once the text is shorter.
    EXPECT_EQ(paths(search.filtered(other, "rep")), QStringList{"prep"});
}

// What the preview button shows and what stays selected when the rows change.
TEST(ExtractBrowsing, PreviewTargetAndVisibleSelection) {
    const QList<ArchiveBrowserRow> rows{parentRow(), folderRow("d/a/"), folderRow("d/b/"),
                                        fileRow("d/x.txt"), fileRow("d/y.txt")};
    // With nothing or a single folder selected, the first file of the listing is expected. With
    // several rows selected, it is the first selected file in row order, whatever the order of the
    // set, and nothing if they include no listed file.
    const struct {
        QSet<QString> selection;
        std::optional<QString> chosen;
        std::optional<QString> expected;
    } cases[] = {
        {{}, std::nullopt, "d/x.txt"},
        {{"d/y.txt"}, "d/y.txt", "d/y.txt"},
        {{"d/a/"}, std::nullopt, "d/x.txt"},
        {{"d/y.txt", "d/x.txt"}, std::nullopt, "d/x.txt"},
        {{"d/y.txt", "d/a/"}, std::nullopt, "d/y.txt"},
        {{"d/a/", "d/b/", ".."}, std::nullopt, std::nullopt},
        {{"gone.txt", "d/b/"}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractBrowsing::previewPath(rows, c.selection, c.chosen), c.expected)
            << QStringList(c.selection.begin(), c.selection.end()).join(',').toStdString();
    }
    // No file is listed here, so there is nothing to fall back on.
    EXPECT_EQ(ExtractBrowsing::previewPath({parentRow(), folderRow("d/a/")}, {}, std::nullopt),
              std::nullopt);
    // An id without a row is dropped, while the parent row counts as visible and stays.
    EXPECT_EQ(ExtractBrowsing::visibleSelection(rows, {"gone.txt", "d/x.txt", ".."}),
              QSet<QString>({"d/x.txt", ".."}));
}
