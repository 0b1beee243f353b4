#include "ExtractTestSupport.h"
#include "UiTestSupport.h"
#include "support/AccessibilityEvents.h"

#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/FooterView.h"
#include "ui/controls/DropTargetView.h"
#include "ui/controls/NavGlyph.h"
#include "ui/controls/PlainTextField.h"
#include "ui/controls/RoundActionButton.h"
#include "ui/extract/ExtractPage.h"
#include "ui/extract/ExtractPageToolbar.h"
#include "ui/style/ByteCountText.h"
#include "ui/style/ThinScrollStyle.h"
#include "ui/window/LanguageChange.h"

#include <QAccessible>
#include <QHeaderView>
#include <QStackedWidget>

#include <functional>
#include <optional>

using namespace modeltest;
using namespace extracttest;

namespace {

class ExtractPageTest : public uitest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        sample = makeSampleArchive();
    }
    void TearDown() override {
        page.reset();
        WindowTest::TearDown();
    }

    ExtractPage& showPage() {
        page = std::make_unique<ExtractPage>(model.get());
        page->resize(780, 612);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return *page;
    }
    ArchiveTablePanel& table() const { return *page->table(); }
    ExtractPageToolbar& toolbar() const { return *page->toolbar(); }
    QStringList rows() const { return rowNames(table()); }
    bool showsTable() const {
        return page->table()->isVisibleTo(page.get()) &&
               !page->dropTarget()->isVisibleTo(page.get());
    }
    QStringList previewsBegun() const {
        QStringList subjects;
        for (const auto& d : diagnostics) {
            if (d.event == "progress.begin" && d.note == "preview")
                subjects << d.extra.value("subject");
        }
        return subjects;
    }

    SampleArchive sample;
    std::unique_ptr<ExtractPage> page;
};

} // namespace

// Before anything is open: a plain band instead of the toolbar, the drop target and the
// model's prompt in the footer. A dropped archive is opened; a dropped document is not.
TEST_F(ExtractPageTest, TheDropTargetOpensDroppedArchivesOnly) {
    showPage();
    EXPECT_FALSE(toolbar().isVisible());
    EXPECT_EQ(page->dropTarget()->mapTo(page.get(), QPoint(0, 0)).y(),
              ExtractPage::kEmptyTopHeight);
    EXPECT_FALSE(showsTable());
    EXPECT_EQ(page->dropTarget()->prompt(), L10n::s("extract.drop.prompt"));
    EXPECT_EQ(page->footer()->statusLabel()->text(), L10n::s("status.dragToOpen"));

    const QString text = testsupport::makeTempDir("plain") + "/letter.txt";
    testsupport::writeFile(text, "dear\n");
    dropFiles(page->dropTarget(), {text});
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->selectedArchive());

    dropFiles(page->dropTarget(), {sample.zip});
    ASSERT_TRUE(waitUntil([&] { return !model->entries().isEmpty() && !model->isWorking(); }));
    EXPECT_EQ(model->selectedArchive(), sample.zip);
    EXPECT_TRUE(toolbar().isVisible());
    EXPECT_TRUE(showsTable());
    EXPECT_EQ(rows(), QStringList({"docs", "photos", "notes.txt", "report.pdf"}));
    EXPECT_EQ(toolbar().pathLabel()->text(), sample.zip);
    EXPECT_EQ(page->footer()->statusLabel()->text(),
              L10n::count("footer.itemsCountWithSize", model->entries().size(),
                          QStringList{QString::number(model->entries().size()),
                                      ByteCountText::file(sample.totalBytes)}));
}

// From the keyboard the focused target opens its panel on Enter (the keypad's) and on Return,
// as on a click.
TEST_F(ExtractPageTest, ReturnOnTheFocusedDropTargetOpensThePanel) {
    showPage();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    page->dropTarget()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), page->dropTarget());

    prompts->openPanelAnswers = {{}};
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(prompts->panels.size(), 1);
    EXPECT_EQ(prompts->panels[0].message, L10n::s("panel.chooseArchive"));
    EXPECT_FALSE(model->selectedArchive());

    prompts->openPanelAnswers = {{sample.zip}};
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(prompts->panels.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return !model->entries().isEmpty() && !model->isWorking(); }));
    EXPECT_EQ(model->selectedArchive(), sample.zip);
}

// The table's texts: folders first with "--" sizes, then files with their sizes and kinds.
TEST_F(ExtractPageTest, TheTableShowsNameSizeKindAndDate) {
    showPage();
    open(sample.zip);
    const ArchiveTableModel& m = *table().tableModel();
    auto cell = [&](const QString& name, int column) {
        return m.index(rowIndex(table(), name).row(), column).data().toString();
    };
    EXPECT_EQ(cell("docs", ArchiveTableModel::size), "--");
    EXPECT_EQ(cell("docs", ArchiveTableModel::type), L10n::s("type.folder"));
    EXPECT_EQ(cell("report.pdf", ArchiveTableModel::size), ByteCountText::file(1500));
    EXPECT_EQ(cell("report.pdf", ArchiveTableModel::type), L10n::format("type.fileFormat", "PDF"));
    EXPECT_TRUE(
        QDateTime::fromString(cell("notes.txt", ArchiveTableModel::modified), "yyyy-MM-dd HH:mm")
            .isValid());
    EXPECT_EQ(m.headerData(ArchiveTableModel::modified, Qt::Horizontal, Qt::DisplayRole),
              L10n::s("column.modified"));
    EXPECT_FALSE(
        m.index(0, ArchiveTableModel::name).data(Qt::DecorationRole).value<QIcon>().isNull());

    // Columns start at their ideal widths, the name taking the rest, and keep their minimums.
    QHeaderView* header = table().view()->horizontalHeader();
    EXPECT_EQ(header->sectionSize(ArchiveTableModel::size), 96);
    EXPECT_EQ(header->sectionSize(ArchiveTableModel::type), 100);
    EXPECT_EQ(header->sectionSize(ArchiveTableModel::modified), 150);
    EXPECT_GE(header->sectionSize(ArchiveTableModel::name), 280);
    header->resizeSection(ArchiveTableModel::modified, 20);
    EXPECT_EQ(header->sectionSize(ArchiveTableModel::modified), 120);
    EXPECT_EQ(table().view()->rowHeight(0), 30);

    // The kind column is wide enough for the ".." row's kind in every language
    // ("Übergeordneter Ordner").
    for (AppLanguage language : {AppLanguage::de, AppLanguage::ru, AppLanguage::en}) {
        AppLanguages::setSaved(language);
        ui::announceLanguageChange();
        const int text =
            table().view()->fontMetrics().horizontalAdvance(L10n::s("common.parentFolder"));
        EXPECT_GE(header->sectionSize(ArchiveTableModel::type), text + 12)
            << AppLanguages::rawValue(language).toStdString();
    }
    EXPECT_EQ(header->sectionSize(ArchiveTableModel::type), 100);
}

// Double-clicks walk the tree; the history buttons walk it back and forth; opening another
// archive starts over at its root, while opening the same one again keeps the place.
TEST_F(ExtractPageTest, BrowsingFoldersWithHistory) {
    showPage();
    open(sample.zip);
    EXPECT_FALSE(toolbar().backButton()->isEnabled());

    doubleClickRow(table(), "docs");
    EXPECT_EQ(page->currentDirectory(), "docs/");
    EXPECT_EQ(rows(), QStringList({"..", "deep", "guide.txt"}));
    doubleClickRow(table(), "deep");
    EXPECT_EQ(page->currentDirectory(), "docs/deep/");
    EXPECT_TRUE(toolbar().backButton()->isEnabled());
    EXPECT_FALSE(toolbar().forwardButton()->isEnabled());

    QTest::mouseClick(toolbar().backButton(), Qt::LeftButton);
    EXPECT_EQ(page->currentDirectory(), "docs/");
    EXPECT_TRUE(toolbar().forwardButton()->isEnabled());
    doubleClickRow(table(), "..");
    EXPECT_EQ(page->currentDirectory(), "");
    EXPECT_FALSE(toolbar().forwardButton()->isEnabled()) << "navigating clears forward";
    page->navigate(""); // the folder shown: nothing recorded
    EXPECT_EQ(page->history().back, QStringList({"", "docs/"}));

    page->navigate("photos/");
    open(sample.zip); // the same archive again
    EXPECT_EQ(page->currentDirectory(), "photos/");
    EXPECT_TRUE(toolbar().backButton()->isEnabled());

    const SampleArchive other = makeSampleArchive("other.zip");
    open(other.zip);
    EXPECT_EQ(page->currentDirectory(), "");
    EXPECT_FALSE(toolbar().backButton()->isEnabled());
    EXPECT_FALSE(toolbar().forwardButton()->isEnabled());
}

// The search covers the whole archive by member name; the browsed folder stays, showing each
// folder that holds a match at any depth. Rows that go out of view leave the selection.
TEST_F(ExtractPageTest, SearchNarrowsTheFolderAndPrunesTheSelection) {
    showPage();
    open(sample.zip);
    clickRow(table(), "notes.txt");
    clickRow(table(), "report.pdf", Qt::ControlModifier);
    ASSERT_EQ(model->browserSelection(), QSet<QString>({"notes.txt", "report.pdf"}));

    QTest::keyClicks(toolbar().searchField(), "REP");
    EXPECT_EQ(page->searchText(), "REP");
    EXPECT_EQ(rows(), QStringList({"docs", "report.pdf"}));
    EXPECT_EQ(model->browserSelection(), QSet<QString>({"report.pdf"}));
    EXPECT_EQ(table().view()->selectionModel()->selectedRows().size(), 1);

    QTest::keyClick(toolbar().searchField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(toolbar().searchField(), Qt::Key_Backspace);
    EXPECT_EQ(page->searchText(), "");
    EXPECT_EQ(rows(), QStringList({"docs", "photos", "notes.txt", "report.pdf"}));
    EXPECT_EQ(model->browserSelection(), QSet<QString>({"report.pdf"}));
}

// Each key typed in the search refills the rows under the field: the keyboard stays in the
// field, and so does what a screen reader is told (inside a folder too, where the ".." row is
// current); the field says how many rows match.
TEST_F(ExtractPageTest, TypingInTheSearchKeepsTheKeyboardInTheFieldAndSaysTheMatches) {
    showPage();
    open(sample.zip);
    page->navigate(QStringLiteral("docs/"));
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    // The rows of the archive just opened take the keyboard once the page has settled.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    ASSERT_TRUE(table().view()->hasFocus());
    PlainTextField* field = toolbar().searchField();
    QTest::keyClick(table().view(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(field->hasFocus());
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(field);
    ASSERT_TRUE(read);
    const QString idle = read->text(QAccessible::Description);

    testsupport::AccessibilityEvents notices;
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<int> matches;
    } keys[] = {{Qt::Key_E, Qt::NoModifier, 2},      {Qt::Key_P, Qt::NoModifier, 1},
                {Qt::Key_X, Qt::NoModifier, 0},      {Qt::Key_Backspace, Qt::NoModifier, 1},
                {Qt::Key_A, Qt::ControlModifier, 1}, {Qt::Key_Backspace, Qt::NoModifier, {}}};
    for (const auto& k : keys) {
        QTest::keyClick(field, k.key, k.modifiers);
        QCoreApplication::processEvents();
        EXPECT_TRUE(field->hasFocus()) << page->searchText().toStdString();
        EXPECT_TRUE(notices.focusWithin(table().view()).isEmpty())
            << "the table was said to have the keyboard at \"" << page->searchText().toStdString()
            << "\"";
        EXPECT_EQ(read->text(QAccessible::Description),
                  k.matches ? L10n::count(QStringLiteral("search.matches"), *k.matches) : idle)
            << page->searchText().toStdString();
    }
    EXPECT_EQ(page->searchText(), "");
}

// The table and the model's selection follow each other without echoes; replacing the rows
// keeps what is still there; a folder change and a fresh page start with nothing selected.
TEST_F(ExtractPageTest, SelectionStaysInStepWithTheModel) {
    showPage();
    open(sample.zip);
    QStringList writes;
    QObject::connect(model.get(), &Model::browserSelectionChanged, [&] {
        QStringList ids(model->browserSelection().begin(), model->browserSelection().end());
        ids.sort();
        writes << ids.join(',');
    });
    clickRow(table(), "photos");
    clickRow(table(), "notes.txt", Qt::ShiftModifier);
    EXPECT_EQ(writes, QStringList({"photos/", "notes.txt,photos/"}));

    model->setBrowserSelection({"report.pdf", "docs/"});
    EXPECT_EQ(writes.size(), 3) << "showing the model's selection wrote nothing back";
    QStringList shown;
    for (const QModelIndex& index : table().view()->selectionModel()->selectedRows())
        shown << index.data().toString();
    shown.sort();
    EXPECT_EQ(shown, QStringList({"docs", "report.pdf"}));

    open(sample.zip); // the listing is replaced; the open itself empties the selection
    EXPECT_TRUE(model->browserSelection().isEmpty());
    model->setBrowserSelection({"report.pdf"});
    QList<ArchiveEntry> relisted = model->entries();
    for (ArchiveEntry& entry : relisted)
        entry.id = QUuid::createUuid();
    Access::setListing(*model, sample.zip, relisted);
    EXPECT_EQ(model->browserSelection(), QSet<QString>({"report.pdf"}));
    EXPECT_EQ(table().view()->selectionModel()->selectedRows().size(), 1);

    doubleClickRow(table(), "docs");
    EXPECT_TRUE(model->browserSelection().isEmpty());

    model->setBrowserSelection({"docs/guide.txt"});
    page.reset();
    showPage();
    EXPECT_TRUE(model->browserSelection().isEmpty()) << "a fresh page selects nothing";
}

// The preview button: the one selected file, else the folder's first file; with several rows
// selected, the first selected file as shown, or nothing when none of them is a file.
TEST_F(ExtractPageTest, ThePreviewButtonPicksWhatTheSelectionShows) {
    showPage();
    open(sample.zip);
    NavGlyph* preview = toolbar().previewButton();
    EXPECT_TRUE(preview->isEnabled());
    EXPECT_EQ(page->previewTarget(), "notes.txt");

    clickRow(table(), "report.pdf");
    EXPECT_EQ(page->selectedPreviewPath(), "report.pdf");
    EXPECT_EQ(page->previewTarget(), "report.pdf");
    clickRow(table(), "docs");
    EXPECT_FALSE(page->selectedPreviewPath());
    EXPECT_EQ(page->previewTarget(), "notes.txt") << "one folder: the folder's first file";

    clickRow(table(), "report.pdf", Qt::ControlModifier);
    clickRow(table(), "notes.txt", Qt::ControlModifier);
    EXPECT_EQ(page->previewTarget(), "notes.txt");
    clickRow(table(), "photos");
    clickRow(table(), "docs", Qt::ControlModifier);
    EXPECT_FALSE(page->previewTarget());
    EXPECT_FALSE(preview->isEnabled());

    page->navigate("docs/deep/");
    EXPECT_FALSE(preview->isEnabled()) << "only subfolders here";

    page->navigate("photos/");
    QTest::mouseClick(preview, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !model->isWorking(); }));
    EXPECT_EQ(previewsBegun(), QStringList{"photos/beach.jpg"});
}

// While other work runs the preview cannot start; the button says why.
TEST_F(ExtractPageTest, BusyWorkDisablesTheActionsButNotTheHistoryOrSearch) {
    showPage();
    open(sample.zip);
    page->navigate("docs/");
    Access::setIsWorking(*model, true);
    EXPECT_FALSE(toolbar().extractButton()->isEnabled());
    EXPECT_FALSE(toolbar().extractAllButton()->isEnabled());
    EXPECT_FALSE(toolbar().previewButton()->isEnabled());
    EXPECT_EQ(toolbar().previewButton()->toolTip(), L10n::s("status.previewBusy"));
    EXPECT_TRUE(toolbar().addButton()->isEnabled());
    EXPECT_TRUE(toolbar().backButton()->isEnabled());
    EXPECT_TRUE(toolbar().searchField()->isEnabled());
    Access::setIsWorking(*model, false);
    EXPECT_TRUE(toolbar().previewButton()->isEnabled());
    EXPECT_EQ(toolbar().previewButton()->toolTip(), L10n::s("common.preview"));
}

// With the password prompt of an encrypted listing cancelled the page stays empty, and the
// extract buttons, which would have nothing to act on, are off; they come on with a listing.
TEST_F(ExtractPageTest, ExtractIsOffWhileNothingIsListed) {
    const QString locked = testsupport::makeTempDir("locked") + "/locked.7z";
    makeArchive(locked, sample.source, {"-t7z", "-mhe=on"}, QStringLiteral("pw"));
    showPage();
    prompts->passwordAnswers = {std::nullopt};
    open(locked);
    ASSERT_EQ(model->selectedArchive(), locked);
    ASSERT_TRUE(model->entries().isEmpty());
    EXPECT_FALSE(showsTable());
    EXPECT_FALSE(toolbar().extractButton()->isEnabled());
    EXPECT_FALSE(toolbar().extractAllButton()->isEnabled());
    EXPECT_TRUE(toolbar().addButton()->isEnabled());

    open(sample.zip);
    EXPECT_TRUE(toolbar().extractButton()->isEnabled());
    EXPECT_TRUE(toolbar().extractAllButton()->isEnabled());
}

// A double-click on a file previews it; below the rows it opens the selected row the user sees
// first, whatever order the selection set keeps.
TEST_F(ExtractPageTest, DoubleClickOpensTheRowOrTheFirstSelectedOne) {
    showPage();
    open(sample.zip);
    doubleClickRow(table(), "report.pdf");
    ASSERT_TRUE(waitUntil([&] { return !model->isWorking(); }));
    EXPECT_EQ(previewsBegun(), QStringList{"report.pdf"});

    ASSERT_EQ(model->browserSelection(), QSet<QString>{"report.pdf"});
    doubleClickBelowRows(table());
    ASSERT_TRUE(waitUntil([&] { return !model->isWorking(); }));
    EXPECT_EQ(previewsBegun().size(), 2) << "the selected file opened again";

    model->setBrowserSelection({"report.pdf", "photos/", "notes.txt"});
    doubleClickBelowRows(table());
    EXPECT_EQ(page->currentDirectory(), "photos/");

    doubleClickBelowRows(table()); // nothing selected in the new folder
    EXPECT_EQ(page->currentDirectory(), "photos/");
}

// The keyboard does what the mouse does: Return opens the row the user is on (a folder, a file's
// preview), Backspace and Alt+Left go back, Alt+Right forward, Ctrl+F to the search field.
TEST_F(ExtractPageTest, TheKeyboardBrowsesOpensAndSearches) {
    showPage();
    open(sample.zip);
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    ArchiveTableView* view = table().view();
    clickRow(table(), "docs");
    ASSERT_TRUE(view->hasFocus());

    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(page->currentDirectory(), "docs/");
    clickRow(table(), "deep");
    QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(page->currentDirectory(), "docs/deep/");

    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(page->currentDirectory(), "docs/");
    QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(page->currentDirectory(), "");
    QTest::keyClick(view, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(page->currentDirectory(), "docs/");

    // From the search field too (the shortcuts are the window's), and Backspace there edits.
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(toolbar().searchField()->hasFocus());
    QTest::keyClicks(toolbar().searchField(), "gx");
    QTest::keyClick(toolbar().searchField(), Qt::Key_Backspace);
    EXPECT_EQ(page->searchText(), "g");
    EXPECT_EQ(page->currentDirectory(), "docs/");
    QTest::keyClick(toolbar().searchField(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(page->currentDirectory(), "");
    page->setSearchText("");

    // Return on a file previews it, as a double-click does.
    clickRow(table(), "report.pdf");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !model->isWorking(); }));
    EXPECT_EQ(previewsBegun(), QStringList{"report.pdf"});
}

// Entering a folder puts the keys on the way up, which a screen reader hears with the folder the
// keyboard is in now, in the language shown; no other row says a folder.
TEST_F(ExtractPageTest, EnteringAFolderSaysWhichFolderTheKeyboardIsIn) {
    showPage();
    open(sample.zip);
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    ArchiveTableView* view = table().view();
    testsupport::AccessibilityEvents notices;
    const struct {
        const char* row;
        QString folder;
    } steps[] = {{"docs", "docs"}, {"deep", "docs/deep"}};
    for (const auto& step : steps) {
        clickRow(table(), step.row);
        notices.clear();
        QTest::keyClick(view, Qt::Key_Return);
        QAccessibleInterface* heard = notices.focused();
        ASSERT_TRUE(heard) << step.row;
        EXPECT_EQ(heard->text(QAccessible::Name), "..");
        EXPECT_EQ(heard->text(QAccessible::Description),
                  L10n::format("extract.table.currentFolder", step.folder));
    }
    QAccessibleInterface* file = testsupport::tableCell(view, 1, ArchiveTableModel::name);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->text(QAccessible::Name), "inner");
    EXPECT_EQ(file->text(QAccessible::Description), "");

    AppLanguages::setSaved(AppLanguage::zhHans);
    ui::announceLanguageChange();
    EXPECT_EQ(
        testsupport::tableCell(view, 0, ArchiveTableModel::size)->text(QAccessible::Description),
        L10n::format("extract.table.currentFolder", QString("docs/deep")));
}

// Whichever folder shows, a row is current at once: the first, or after going back or up the
// folder just left; only the user's own choice selects anything, so Extract still asks for one.
TEST_F(ExtractPageTest, EveryFolderShownHasACurrentRowButNoSelection) {
    showPage();
    open(sample.zip);
    ArchiveTableView* view = table().view();
    const auto currentName = [&] { return rows().value(view->currentIndex().row()).toStdString(); };
    EXPECT_EQ(currentName(), "docs");

    const struct {
        std::function<void()> move;
        const char* current;
    } moves[] = {
        {[&] { page->navigate("docs/deep/"); }, ".."},
        {[&] { page->navigate("docs/"); }, "deep"}, // up: the folder just left
        {[&] { page->goBack(); }, ".."},            // back into a subfolder: the way up
        {[&] { page->goBack(); }, "docs"},          // the folder left lies deeper: the first
        {[&] { page->navigate("photos/"); }, ".."}, // a new way forward
        {[&] { page->goBack(); }, "photos"},
        {[&] { page->goForward(); }, ".."},
        {[&] { page->setSearchText("city"); }, ".."}, // the row stays while it is shown
        {[&] { view->setCurrentRow(1); }, "city.png"},
        {[&] { page->setSearchText("beach"); }, ".."}, // gone: the first
    };
    for (const auto& m : moves) {
        m.move();
        EXPECT_EQ(currentName(), m.current) << page->currentDirectory().toStdString();
        EXPECT_TRUE(model->browserSelection().isEmpty());
    }
    page->setSearchText("");
    page->goBack();

    const QString dest = testsupport::makeTempDir("dest");
    model->settings()->setDefaultExtractionPath(dest);
    QTest::mouseClick(toolbar().extractButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model->infoAlertMessage().has_value(); }));
    EXPECT_EQ(model->infoAlertMessage(), L10n::s("error.extractSelectionRequired"));
    EXPECT_TRUE(QDir(dest).isEmpty()) << "the current row was not taken for a choice";
}

// The keys move by rows: Home and End to the first and last, PageUp and PageDown by a page,
// Shift extending the selection from where it began; a key with nowhere to go takes the row it
// is on. Return opens the current row before anything is selected.
TEST_F(ExtractPageTest, KeysMoveByRowsAndReturnOpensTheCurrentOne) {
    const QString source = testsupport::makeTempDir("three");
    testsupport::writeFile(source + "/a/inner.txt", "x");
    testsupport::writeFile(source + "/b.txt", "b");
    testsupport::writeFile(source + "/c.txt", "c");
    const QString zip = testsupport::makeTempDir("archives") + "/three.zip";
    makeArchive(zip, source, {"-tzip"});
    showPage();
    open(zip);
    ASSERT_EQ(rows(), QStringList({"a", "b.txt", "c.txt"}));
    ArchiveTableView* view = table().view();

    using Key = std::pair<Qt::Key, Qt::KeyboardModifiers>;
    const Key home{Qt::Key_Home, Qt::NoModifier}, end{Qt::Key_End, Qt::NoModifier};
    const struct {
        QList<Key> keys;
        int current;
        QStringList selected;
    } cases[] = {
        {{end}, 2, {"c.txt"}},
        {{end, home}, 0, {"a/"}},
        {{home}, 0, {"a/"}},
        {{{Qt::Key_Down, Qt::NoModifier}}, 1, {"b.txt"}},
        {{{Qt::Key_End, Qt::ShiftModifier}}, 2, {"a/", "b.txt", "c.txt"}},
        {{end, {Qt::Key_Home, Qt::ShiftModifier}}, 0, {"a/", "b.txt", "c.txt"}},
        {{{Qt::Key_PageDown, Qt::NoModifier}}, 2, {"c.txt"}},
        {{end, {Qt::Key_PageUp, Qt::NoModifier}}, 0, {"a/"}},
    };
    for (const auto& c : cases) {
        model->setBrowserSelection({});
        view->setCurrentRow(0);
        for (const auto& [key, modifiers] : c.keys)
            QTest::keyClick(view, key, modifiers);
        QStringList selected(model->browserSelection().begin(), model->browserSelection().end());
        selected.sort();
        EXPECT_EQ(view->currentIndex().row(), c.current) << c.keys.size() << " " << c.current;
        EXPECT_EQ(selected, c.selected) << c.keys.size() << " " << c.current;
    }

    model->setBrowserSelection({});
    view->setCurrentRow(0);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(page->currentDirectory(), "a/");
    QTest::keyClick(view, Qt::Key_Return); // on "..", the first row
    EXPECT_EQ(page->currentDirectory(), "");
    EXPECT_EQ(rows().value(view->currentIndex().row()), "a");
}

// The extract button hands the browsed folder over: two files selected inside a folder land
// directly in the destination.
TEST_F(ExtractPageTest, ExtractTakesTheSelectionRelativeToTheBrowsedFolder) {
    showPage();
    open(sample.zip);
    const QString dest = testsupport::makeTempDir("dest");
    model->settings()->setDefaultExtractionPath(dest);
    prompts->alertAnswers = {1};
    page->navigate("photos/");
    clickRow(table(), "beach.jpg");
    clickRow(table(), "city.png", Qt::ControlModifier);
    QTest::mouseClick(toolbar().extractButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model->lastOperationOutcome().has_value(); }));
    EXPECT_EQ(testsupport::readFile(dest + "/beach.jpg"), QByteArray(2000, 'x'));
    EXPECT_EQ(testsupport::readFile(dest + "/city.png"), QByteArray(3000, 'x'));
    EXPECT_EQ(QDir(dest).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 2);
}

TEST_F(ExtractPageTest, DroppingOnTheTableOpensEachArchiveInTurn) {
    showPage();
    open(sample.zip);
    const SampleArchive second = makeSampleArchive("second.zip");
    const QString text = testsupport::makeTempDir("plain") + "/a.txt";
    testsupport::writeFile(text, "x");
    QStringList opened;
    QObject::connect(model.get(), &Model::selectedArchiveChanged,
                     [&] { opened << model->selectedArchive().value_or(QString()); });
    QWidget* view = table().view()->viewport();
    EXPECT_TRUE(dropFiles(view, {text, second.zip}));
    EXPECT_FALSE(table().isTargeted());
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty() && !model->isWorking(); }));
    EXPECT_EQ(opened, QStringList{second.zip});

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(second.zip)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    EXPECT_TRUE(table().isTargeted());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(view, &leave);
    EXPECT_FALSE(table().isTargeted());
}

TEST_F(ExtractPageTest, TextsFollowTheInterfaceLanguage) {
    showPage();
    open(sample.zip);
    model->setAppLanguage(AppLanguage::zhHans);
    ui::announceLanguageChange();
    EXPECT_EQ(toolbar().extractAllButton()->title(), L10n::s("toolbar.extractAll"));
    EXPECT_EQ(toolbar().searchField()->placeholderText(), L10n::s("common.search"));
    EXPECT_EQ(toolbar().backButton()->accessibleName(), L10n::s("common.back"));
    EXPECT_EQ(table().view()->accessibleName(), L10n::s("extract.table.name"));
    EXPECT_EQ(table().tableModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole),
              L10n::s("column.name"));
    EXPECT_EQ(table().tableModel()->index(0, ArchiveTableModel::type).data(),
              L10n::s("type.folder"));
    EXPECT_NE(L10n::s("type.folder"), L10n::s("type.folder", AppLanguage::en));
}
