/*
 * Covers the history list from its pure filter and date functions up to the page that shows it.
 * The page tests put records into the model's store, drive the page with clicks and keys, and
 * compare its rows with the store. The store puts the newest record first, so row indices run
 * opposite to the order of the add calls. Some tests fill the store before the page is built and
 * others afterwards, so both the first filling and later updates are exercised.
 */
#include "ui/history/HistoryPage.h"

#include "text/L10n.h"
#include "ui/controls/PlainTextField.h"
#include "ui/history/HistoryRecordRow.h"
#include "ui/window/LanguageChange.h"

#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace modeltest;
using Action = HistoryStore::Action;
using Filter = HistoryFilter::Filter;
using Record = HistoryStore::Record;

namespace {

// Each call gives a fresh id, so two records stay distinct even with the same action and path; the
// fixed date keeps runs alike.
Record record(Action action, const QString& path) {
    return {QUuid::createUuid(), action, path, QDateTime(QDate(2026, 3, 1), QTime(12, 0))};
}

// Keeps the order of the records, so comparing the result checks order as well as content.
QStringList pathsOf(const QList<Record>& records) {
    QStringList paths;
    for (const Record& r : records)
        paths << r.archivePath;
    return paths;
}

} // namespace

// The store's order is kept; the search ignores case and reaches folder names too.
TEST(HistoryFilter, KeepsTheRecordsOfTheKindThatHoldTheSearchText) {
    const QList<Record> records{record(Action::compression, "/home/u/Work/Report.zip"),
                                record(Action::extraction, "/home/u/Downloads/photos.7z"),
                                record(Action::compression, "/home/u/Downloads/backup.tar.xz")};
    // Kind and search must both match: "backup" under extraction finds nothing, because that
    // archive was compressed. "downloads" matches a folder name in another case and returns its
    // two records in their original order.
    const struct {
        Filter filter;
        const char* search;
        QStringList expected;
    } cases[] = {
        {Filter::all, "", pathsOf(records)},
        {Filter::compression, "", {"/home/u/Work/Report.zip", "/home/u/Downloads/backup.tar.xz"}},
        {Filter::extraction, "", {"/home/u/Downloads/photos.7z"}},
        {Filter::all, "REPORT", {"/home/u/Work/Report.zip"}},
        {Filter::all,
         "downloads",
         {"/home/u/Downloads/photos.7z", "/home/u/Downloads/backup.tar.xz"}},
        {Filter::extraction, "backup", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathsOf(HistoryFilter::filteredRecords(records, c.filter, c.search)), c.expected)
            << PurposeFilter::rawValue(c.filter).toStdString() << " " << c.search;
    }
}

// The interface language decides the words and their order, whatever the system's language.
TEST(HistoryFilter, DatesFollowTheInterfaceLanguage) {
    // Sets a German system language that neither expected text uses, so a date formatted from the
    // environment instead of the locale passed in would fail.
    testsupport::ScopedEnv lang("LANG", "de_DE.UTF-8");
    const QDateTime date(QDate(2026, 3, 1), QTime(14, 5, 9));
    // Only fragments are checked, so the separators between weekday, date and time may vary.
    const QString english = HistoryFilter::formattedDate(date, QLocale(QLocale::English));
    EXPECT_TRUE(english.contains("Sunday")) << english.toStdString();
    EXPECT_TRUE(english.contains("March 1, 2026")) << english.toStdString();
    EXPECT_TRUE(english.contains("14:05:09")) << english.toStdString();
    const QString chinese =
        HistoryFilter::formattedDate(date, QLocale(QLocale::Chinese, QLocale::China));
    // Chinese puts the date first and the weekday after it, so the start of the text is checked
    // here, not just its presence.
    EXPECT_TRUE(chinese.startsWith(QStringLiteral("2026年3月1日"))) << chinese.toStdString();
    EXPECT_TRUE(chinese.contains(QStringLiteral("星期日"))) << chinese.toStdString();
    EXPECT_TRUE(chinese.contains("14:05:09")) << chinese.toStdString();
}

namespace {

class HistoryPageTest : public uitest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        folder = testsupport::makeTempDir("archives");
    }

    // The page is handed over to showWidget, and `page` keeps only a plain pointer to it. Call
    // this before the helpers below, which read through that pointer.
    HistoryPage& show() {
        page = showWidget(std::make_unique<HistoryPage>(model->historyStore(), model.get()),
                          QSize(780, 612));
        return *page;
    }
    QStringList shownPaths() const {
        QStringList paths;
        for (HistoryRecordRow* row : page->rows())
            paths << row->record().archivePath;
        return paths;
    }
    bool showsEmptyText() const {
        // A widget counts as visible only when its parents are too, so this also needs the page
        // itself to be on screen.
        return page->emptyLabel()->isVisible() &&
               page->emptyLabel()->text() == L10n::s("history.empty");
    }

    HistoryPage* page = nullptr;
    QString folder;
};

} // namespace

TEST_F(HistoryPageTest, FiltersAndSearchNarrowTheListButNotTheClearButton) {
    show();
    EXPECT_TRUE(showsEmptyText());
    EXPECT_FALSE(page->clearAllButton()->isEnabled());

    HistoryStore* store = model->historyStore();
    // The page is already open here, so these records must reach it through the store's changes,
    // not through its first filling.
    store->add(Action::extraction, folder + "/Downloads/photos.7z");
    store->add(Action::compression, folder + "/Work/report.zip");
    store->add(Action::compression, folder + "/Work/backup.tar.xz");
    EXPECT_EQ(shownPaths(),
              QStringList({folder + "/Work/backup.tar.xz", folder + "/Work/report.zip",
                           folder + "/Downloads/photos.7z"}));
    EXPECT_TRUE(page->clearAllButton()->isEnabled());

    QTest::mouseClick(page->filterButton(Filter::extraction), Qt::LeftButton);
    EXPECT_EQ(shownPaths(), QStringList{folder + "/Downloads/photos.7z"});
    // The extraction filter is still on and report.zip was compressed, so filter and search
    // together leave no row.
    QTest::keyClicks(page->searchField(), "REPORT");
    EXPECT_TRUE(showsEmptyText());
    EXPECT_TRUE(page->clearAllButton()->isEnabled()) << "hidden records still count";
    // Changing the filter keeps the search text, so one of the three records remains, not all of
    // them.
    QTest::mouseClick(page->filterButton(Filter::all), Qt::LeftButton);
    EXPECT_EQ(shownPaths(), QStringList{folder + "/Work/report.zip"});

    // Stops the test here on a wrong count, since the next line indexes the list.
    ASSERT_EQ(page->rows().size(), 1);
    HistoryRecordRow* row = page->rows()[0];
    // The detail line is the date, four spaces and the kind, with the date in the interface
    // language's locale.
    EXPECT_EQ(row->detailText(), HistoryFilter::formattedDate(row->record().date, L10n::locale()) +
                                     "    " + L10n::s("history.filter.compression"));
    EXPECT_EQ(row->revealButton()->accessibleName(), L10n::s("common.showInFinder"));
    EXPECT_EQ(row->deleteButton()->toolTip(), L10n::s("history.deleteRecord"));

    // Saving the language alone does not tell open widgets; the announcement after it makes the
    // page look its texts up again.
    AppLanguages::setSaved(AppLanguage::zhHans);
    ui::announceLanguageChange();
    EXPECT_EQ(page->filterButton(Filter::extraction)->text(), L10n::s("history.filter.extraction"));
    // The group of filters is named, in the language shown.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(page->filterButton(Filter::all)->parentWidget())
                  ->text(QAccessible::Name),
              L10n::s("history.filter.name"));
    EXPECT_EQ(page->rows()[0]->detailText(),
              HistoryFilter::formattedDate(row->record().date, L10n::locale()) + "    " +
                  L10n::s("history.filter.compression"));
}

// Every row has the same two buttons: a screen reader hears each with the archive it acts on.
TEST_F(HistoryPageTest, EachRowsButtonsSayTheArchiveTheyActOn) {
    HistoryStore* store = model->historyStore();
    store->add(Action::extraction, folder + "/a.zip");
    store->add(Action::compression, folder + "/b.zip");
    show();
    ASSERT_EQ(page->rows().size(), 2);
    for (HistoryRecordRow* row : page->rows()) {
        const struct {
            QAbstractButton* button;
            const char* name;
        } buttons[] = {{row->revealButton(), "common.showInFinder"},
                       {row->deleteButton(), "history.deleteRecord"}};
        for (const auto& b : buttons) {
            QAccessibleInterface* access = QAccessible::queryAccessibleInterface(b.button);
            ASSERT_TRUE(access);
            // The name is the same on each row, so the description has to carry the archive's
            // path.
            EXPECT_EQ(access->text(QAccessible::Name), L10n::s(b.name));
            EXPECT_EQ(access->text(QAccessible::Description), row->record().archivePath) << b.name;
        }
    }
}

// Deleting takes exactly one record; clearing takes all, without a question, and is kept.
TEST_F(HistoryPageTest, RowsLeaveOneByOneOrAllAtOnce) {
    HistoryStore* store = model->historyStore();
    store->add(Action::extraction, folder + "/a.zip");
    // The same path twice with different actions: a deletion that went by path would take both
    // records.
    store->add(Action::compression, folder + "/a.zip");
    store->add(Action::compression, folder + "/b.zip");
    show();
    const QList<Record> before = store->records();
    ASSERT_EQ(page->rows().size(), 3);
    // Newest first, the rows are b.zip, a.zip compressed and a.zip extracted. Row 1 is therefore
    // the compressed a.zip, and records 0 and 2 must remain.
    QTest::mouseClick(page->rows()[1]->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(store->records(), (QList<Record>{before[0], before[2]}));
    // The paths alone cannot tell which a.zip was left; the comparison of records above does that.
    EXPECT_EQ(shownPaths(), QStringList({folder + "/b.zip", folder + "/a.zip"}));
    // Carries out deletions queued with deleteLater, which would otherwise wait for an event loop
    // before the next click.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QTest::mouseClick(page->clearAllButton(), Qt::LeftButton);
    // No alert was recorded, so clearing did not ask for confirmation.
    EXPECT_TRUE(prompts->alerts.isEmpty());
    EXPECT_TRUE(store->records().isEmpty());
    EXPECT_TRUE(showsEmptyText());
    EXPECT_FALSE(page->clearAllButton()->isEnabled());
    EXPECT_TRUE(HistoryStore().records().isEmpty()) << "a new store reads the cleared list";
}

// An archive still there is shown in the file manager; a gone one brings the notice, after the
// click, and its record stays.
TEST_F(HistoryPageTest, ShowingAnArchiveThatMovedSaysSo) {
    // Only here.zip exists on disk. It was added last, so it is row 0 and gone.zip is row 1.
    testsupport::writeFile(folder + "/here.zip", "zip");
    HistoryStore* store = model->historyStore();
    store->add(Action::compression, folder + "/gone.zip");
    store->add(Action::compression, folder + "/here.zip");
    show();
    QTest::mouseClick(page->rows()[0]->revealButton(), Qt::LeftButton);
    EXPECT_EQ(desktop->revealed, QStringList{folder + "/here.zip"});

    // The answer is queued before the click, so it is ready when the alert comes up later from the
    // event loop.
    prompts->alertAnswers = {0};
    QTest::mouseClick(page->rows()[1]->revealButton(), Qt::LeftButton);
    EXPECT_TRUE(prompts->alerts.isEmpty()) << "not inside the click";
    ASSERT_TRUE(waitUntil([&] { return !prompts->alerts.isEmpty(); }));
    EXPECT_EQ(prompts->alerts[0].message, L10n::s("history.fileMissing.title"));
    EXPECT_EQ(prompts->alerts[0].informative,
              L10n::format("history.fileMissing.message", QString("gone.zip")));
    EXPECT_EQ(prompts->alerts[0].buttons, QStringList{L10n::s("common.ok")});
    // Still one entry, from the first click: the missing archive was not passed to the file
    // manager.
    EXPECT_EQ(desktop->revealed.size(), 1);
    EXPECT_EQ(store->records().size(), 2);
}

// The list's rows take the keyboard one at a time: the first shown is the one Tab reaches, the
// arrows, Home, End and the page keys move between the rows shown, and a row that goes out of
// view hands its place to the first one shown.
TEST_F(HistoryPageTest, TheKeysMoveBetweenTheRowsShown) {
    HistoryStore* store = model->historyStore();
    // Added as a, b, c and shown newest first, so rows[0] is c.zip, rows[1] is b.zip and rows[2]
    // is a.zip.
    for (const char* name : {"/a.zip", "/b.zip", "/c.zip"})
        store->add(Action::compression, folder + name);
    show();
    page->activateWindow();
    // Keyboard focus needs an active window, so the key checks cannot start before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page));
    const QList<HistoryRecordRow*> rows = page->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(page->currentRow(), rows[0]);
    EXPECT_EQ(rows[0]->accessibleName(), folder + "/c.zip");

    page->clearAllButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->clearAllButton(), Qt::Key_Tab);
    ASSERT_TRUE(rows[0]->hasFocus()) << "Tab reaches the current row";
    // The keys form one walk, each starting from the row the previous key reached. The last two
    // Downs go from 1 to 2 and then stay at 2, so the list does not wrap round at its end.
    const struct {
        Qt::Key key;
        int row;
    } keys[] = {{Qt::Key_End, 2},  {Qt::Key_Home, 0},     {Qt::Key_Down, 1},
                {Qt::Key_Up, 0},   {Qt::Key_PageDown, 2}, {Qt::Key_PageUp, 0},
                {Qt::Key_Down, 1}, {Qt::Key_Down, 2},     {Qt::Key_Down, 2}};
    for (const auto& k : keys) {
        // Sent to whichever widget has the focus, so a key that moved the current row but not the
        // focus would upset the steps after it.
        QTest::keyClick(QApplication::focusWidget(), k.key);
        EXPECT_TRUE(rows[k.row]->hasFocus()) << k.key << " " << k.row;
        EXPECT_EQ(page->currentRow(), rows[k.row]) << k.key << " " << k.row;
    }

    // The walk ended on a.zip, which this search still shows, so it stays current.
    page->setSearchText("a.zip");
    EXPECT_EQ(page->currentRow(), rows[2]);
    // Now a.zip is hidden and b.zip is the first row shown, so it takes over. The indices still
    // refer to the list copied before the search.
    page->setSearchText("b.zip");
    EXPECT_EQ(page->currentRow(), rows[1]);
    EXPECT_TRUE(rows[1]->focusPolicy() & Qt::TabFocus);
    // The row that lost its place must also leave the Tab chain, or Tab would have more than one
    // stop in the list.
    EXPECT_FALSE(rows[2]->focusPolicy() & Qt::TabFocus) << "one row in the Tab chain";
}
