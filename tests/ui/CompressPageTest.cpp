/*
 * Checks the compress page from the inside out: first the rules for format, file name and
 * passwords on plain values, then the texts of a table row, then the page itself with its sheet,
 * table and drop target. The page tests share a fixture with a source tree and an output folder.
 * The model holds the list and the page follows it, while panels and alerts are answered from
 * lists that a test fills before the action that opens them. Work that runs on after a click has
 * to be waited for before its result is read.
 */
#include "ui/compress/CompressPage.h"

#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/compress/CompressTablePanel.h"
#include "ui/compress/CompressionSourceTableModel.h"
#include "ui/compress/CompressionSourceTexts.h"
#include "ui/controls/DropTargetView.h"
#include "ui/controls/LabeledPicker.h"
#include "ui/controls/RoundActionButton.h"
#include "ui/controls/SectionBox.h"
#include "ui/style/ByteCountText.h"
#include "ui/window/LanguageChange.h"

#include "UiTestSupport.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QUrl>

using namespace modeltest;
using Rules = CompressionSheetRules::Submission;
using uitest::dropFiles;

// ---------------------------------------------------------------------------------------------
// The sheet's rules

TEST(CompressionChoices, AFormatChangeRenamesTheFileAndEmptiesThePasswords) {
    // A known archive suffix is replaced as a whole, so .tar.xz gives way to .zip and not to
    // .tar.zip. In /a/b.c/report.txt neither the dot in the folder nor .txt counts as one, so .zip
    // is appended. An unknown format leaves the path alone, and no path stays no path.
    const struct {
        std::optional<QString> before;
        const char* format;
        std::optional<QString> after;
    } cases[] = {
        {"/a/Photos.zip", "7Z", "/a/Photos.7z"},
        {"/a/Photos.zip", "XZ", "/a/Photos.tar.xz"},
        {"/a/Photos.tar.xz", "ZIP", "/a/Photos.zip"},
        {"/a/Backup.zip", "TAR", "/a/Backup.tar"},
        {"/a/Notes.tar.gz", "RAR", "/a/Notes.rar"},
        {"/a/b.c/report.txt", "ZIP", "/a/b.c/report.txt.zip"},
        {"/a/Photos.zip", "no such format", "/a/Photos.zip"},
        {std::nullopt, "7Z", std::nullopt},
    };
    for (const auto& c : cases) {
        CompressionChoices choices;
        choices.outputPath = c.before;
        // Both fields start filled in every case, because the passwords are emptied even when the
        // format is unknown or no path is set.
        choices.password = choices.passwordConfirm = "secret";
        choices.changeFormat(c.format);
        EXPECT_EQ(choices.outputPath, c.after) << c.format;
        EXPECT_EQ(choices.selectedFormat, c.format);
        EXPECT_TRUE(choices.password.isEmpty() && choices.passwordConfirm.isEmpty());
    }
}

// Validation gives back a message, a password to hand on and a format. Two empty fields give no
// password at all, not an empty one; XZ and TAR drop whatever was typed, even "pw" against "px",
// without a message. The lower-case "zip" matches no format name and ends as ZIP, password check
// included.
TEST(CompressionChoices, ValidationComparesPasswordsOnlyForFormatsThatTakeOne) {
    // The language is fixed before the expected message is looked up, so that both sides of the
    // comparison use the same text.
    AppLanguages::setSaved(AppLanguage::en);
    const QString mismatch = L10n::s("compress.passwordMismatch");
    const struct {
        const char* format;
        QString password, confirm;
        std::optional<QString> message, handedOn;
        CompressionFormat expected;
    } cases[] = {
        {"ZIP", "", "", std::nullopt, std::nullopt, CompressionFormat::zip},
        {"ZIP", "pw", "pw", std::nullopt, "pw", CompressionFormat::zip},
        {"ZIP", "pw", "px", mismatch, std::nullopt, CompressionFormat::zip},
        {"7Z", "", "pw", mismatch, std::nullopt, CompressionFormat::sevenZip},
        {"RAR", "pw", "", mismatch, std::nullopt, CompressionFormat::rar},
        {"XZ", "pw", "px", std::nullopt, std::nullopt, CompressionFormat::xz},
        {"TAR", "pw", "pw", std::nullopt, std::nullopt, CompressionFormat::tar},
        {"zip", "pw", "px", mismatch, std::nullopt, CompressionFormat::zip}, // not a raw value
    };
    for (const auto& c : cases) {
        CompressionChoices choices;
        choices.selectedFormat = c.format;
        choices.password = c.password;
        choices.passwordConfirm = c.confirm;
        const Rules submission = CompressionSheetRules::validate(choices);
        // Names the format and both passwords in a failure, as several rows share a format.
        SCOPED_TRACE(std::string(c.format) + " " + c.password.toStdString() + "/" +
                     c.confirm.toStdString());
        EXPECT_EQ(submission.validationMessage, c.message);
        EXPECT_EQ(submission.password, c.handedOn);
        EXPECT_EQ(submission.format, c.expected);
    }
}

TEST(CompressionChoices, TheSavePanelStartsWithANameForTheFormat) {
    // Without a chosen path the base name is "Archive".
    CompressionChoices choices;
    choices.selectedFormat = "7Z";
    EXPECT_EQ(choices.suggestedFileName(), "Archive.7z");
    choices.selectedFormat = "XZ";
    EXPECT_EQ(choices.suggestedFileName(), "Archive.tar.xz");
    choices.selectedFormat = "ZIP";
    // With a path the base name comes from the file, cleared of its whole old suffix: Notes.tar.gz
    // becomes Notes.zip, without the folder.
    choices.outputPath = "/x/Notes.tar.gz";
    EXPECT_EQ(choices.suggestedFileName(), "Notes.zip");
}

// ---------------------------------------------------------------------------------------------
// The texts of a row

TEST(CompressionSourceTexts, RowsDescribeWhatIsOnDiskNow) {
    AppLanguages::setSaved(AppLanguage::en);
    const QString root = testsupport::makeTempDir("rows");
    testsupport::writeFile(root + "/README", "12345");
    testsupport::writeFile(root + "/archive.tar.gz", QByteArray(2500, 'x'));
    testsupport::writeFile(root + "/.bashrc", "x");
    testsupport::writeFile(root + "/gone.txt", "x");
    // A folder despite its suffix: the type has to come from the disk here, not from the name, and
    // a folder shows "--" for its size.
    QDir().mkpath(root + "/Photos.app");
    // The file is gone by the time it is described. Its size can no longer be read and shows "--",
    // but its type still follows from the suffix in the name.
    QFile::remove(root + "/gone.txt");
    // Only the last suffix names the type, so archive.tar.gz is a GZ file. The leading dot of
    // .bashrc starts no suffix, which makes it a plain file like README.
    const struct {
        const char* name;
        QString size, type;
    } cases[] = {
        {"README", ByteCountText::file(5), L10n::s("type.file")},
        {"archive.tar.gz", ByteCountText::file(2500), L10n::format("type.fileFormat", "GZ")},
        {".bashrc", ByteCountText::file(1), L10n::s("type.file")},
        {"Photos.app", "--", L10n::s("type.folder")},
        {"gone.txt", "--", L10n::format("type.fileFormat", "TXT")},
    };
    for (const auto& c : cases) {
        const QString path = root + "/" + c.name;
        EXPECT_EQ(CompressionSourceTexts::size(path), c.size) << c.name;
        EXPECT_EQ(CompressionSourceTexts::type(path), c.type) << c.name;
        EXPECT_EQ(CompressionSourceTexts::location(path), root) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// The page

namespace {

// Fixture for the page tests. A test may fill the model's list before show() to start with the
// table, or leave it empty to start with the drop target.
class CompressPageTest : public uitest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        source = makeSourceTree();
        // Puts a hidden file inside a folder that tests add as a whole.
        testsupport::writeFile(source + "/docs/.hidden", "hidden");
        out = testsupport::makeTempDir("out");
    }

    // Hands the page to the window helper and keeps only a plain pointer, which must not be
    // deleted here.
    CompressPage& show() {
        page = showWidget(std::make_unique<CompressPage>(model.get()), QSize(780, 612));
        return *page;
    }
    // Opens the sheet the way a user does, by the start button. The list must hold an item first,
    // since the toolbar is hidden while it is empty.
    CompressSettingsSheet& openSheet() {
        QTest::mouseClick(page->startButton(), Qt::LeftButton);
        EXPECT_TRUE(page->settingsSheet());
        return *page->settingsSheet();
    }
    // Runs until the model is idle again after a compression it started.
    void settle() {
        EXPECT_TRUE(waitUntil([&] { return !model->isWorking(); }));
        // One more round of events lets whatever was queued at the end of the job run before a
        // test looks at the results.
        QCoreApplication::processEvents();
    }

    // Null until show() has run.
    CompressPage* page = nullptr;
    QString source, out;
};

} // namespace

// The empty list shows the target and nothing else; the first item brings the toolbar and the
// table; clearing goes back without touching the error line.
TEST_F(CompressPageTest, TheListDecidesBetweenTheDropTargetAndTheTable) {
    show();
    ASSERT_TRUE(page->dropTarget());
    EXPECT_FALSE(page->tablePanel());
    EXPECT_FALSE(page->toolbar()->isVisible());
    EXPECT_EQ(page->dropTarget()->prompt(), L10n::s("compress.drop.prompt"));

    EXPECT_TRUE(dropFiles(page->dropTarget(), {source + "/notes.txt"}));
    EXPECT_EQ(model->compressionSources(), QStringList{source + "/notes.txt"});
    ASSERT_TRUE(page->tablePanel());
    EXPECT_FALSE(page->dropTarget());
    EXPECT_TRUE(page->toolbar()->isVisible());
    EXPECT_EQ(page->tablePanel()->table()->model()->rowCount(), 1);

    // notes.txt is listed already, so of the two chosen paths only docs is added, after the
    // existing row: 1 + 1 = 2 rows.
    prompts->openPanelAnswers = {{source + "/docs", source + "/notes.txt"}};
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    EXPECT_EQ(model->compressionSources(), QStringList({source + "/notes.txt", source + "/docs"}));
    EXPECT_EQ(page->tablePanel()->table()->model()->rowCount(), 2);

    // A text that clearing has to replace; without it the check of the status below could pass on
    // a message left from earlier.
    Access::setStatusText(*model, "kept");
    QTest::mouseClick(page->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(model->compressionSources().isEmpty());
    EXPECT_EQ(model->statusText(), L10n::s("status.addFilesToCompress"));
    EXPECT_TRUE(page->dropTarget());
    EXPECT_FALSE(page->toolbar()->isVisible());

    // A click on the target opens the same kind of panel as the add button, which is hidden while
    // the list is empty.
    prompts->openPanelAnswers = {{source + "/notes.txt"}};
    QTest::mouseClick(page->dropTarget(), Qt::LeftButton);
    EXPECT_EQ(model->compressionSources(), QStringList{source + "/notes.txt"});
}

// From the keyboard the focused target opens its panel on Return and on the keypad's Enter.
TEST_F(CompressPageTest, ReturnOnTheFocusedDropTargetOpensThePanel) {
    show();
    // A widget gets keyboard focus only in an active window, so the test waits for activation
    // before it sets and reads the focus.
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page));
    page->dropTarget()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), page->dropTarget());

    // One panel, closed without a choice. The list stays empty, so the target remains on the page
    // with its focus and can take the second key.
    prompts->openPanelAnswers = {{}};
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(prompts->panels.size(), 1);
    EXPECT_EQ(prompts->panels[0].message, L10n::s("panel.chooseCompressSources"));
    EXPECT_TRUE(model->compressionSources().isEmpty());

    prompts->openPanelAnswers = {{source + "/notes.txt"}};
    // Qt reports the keypad's Enter as a key of its own, apart from Return, so handling one does
    // not cover the other.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(prompts->panels.size(), 2);
    EXPECT_EQ(model->compressionSources(), QStringList{source + "/notes.txt"});
}

// The working flag is set directly, with no job behind it, and the buttons have to follow it in
// both directions without the page being rebuilt.
TEST_F(CompressPageTest, WhileTheModelWorksOnlyAddingStaysPossible) {
    model->addCompressionSources({source + "/notes.txt"});
    show();
    Access::setIsWorking(*model, true);
    EXPECT_TRUE(page->addButton()->isEnabled());
    EXPECT_FALSE(page->clearButton()->isEnabled());
    EXPECT_FALSE(page->startButton()->isEnabled());
    Access::setIsWorking(*model, false);
    EXPECT_TRUE(page->clearButton()->isEnabled());
    EXPECT_TRUE(page->startButton()->isEnabled());
}

// The sheet works on the page's values: they survive closing it, its message does not, and a
// format change renames the chosen file and empties the passwords.
TEST_F(CompressPageTest, TheSheetEditsThePagesValues) {
    model->addCompressionSources({source + "/notes.txt"});
    show();
    // A pointer and not a reference, because the sheet is closed and opened again further down and
    // the variable must move to the new one.
    CompressSettingsSheet* sheet = &openSheet();
    EXPECT_EQ(sheet->formatPicker()->selection(), "ZIP");
    EXPECT_EQ(sheet->levelPicker()->selection(), L10n::s("level.standard"));
    EXPECT_EQ(sheet->pathLabel()->text(), L10n::s("compress.saveLocation.placeholder"));
    EXPECT_FALSE(sheet->passwordSection()->isHidden());

    // Browsing suggests a name for the format and shows the chosen path.
    prompts->savePanelAnswers = {out + "/Backup"};
    // The panel is offered Archive.zip, as no path is chosen yet. The answer "Backup" has no
    // suffix and is shown as Backup.zip.
    QTest::mouseClick(sheet->browseButton(), Qt::LeftButton);
    ASSERT_EQ(prompts->panels.size(), 1);
    EXPECT_EQ(prompts->panels[0].defaultName, "Archive.zip");
    EXPECT_EQ(sheet->pathLabel()->text(), out + "/Backup.zip");

    QTest::keyClicks(sheet->passwordField(), "one");
    QTest::keyClicks(sheet->confirmField(), "two");
    QTest::mouseClick(sheet->compressButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->validationMessage(), L10n::s("compress.passwordMismatch"));
    // Asks for visibility relative to the sheet, so the result does not depend on whether the
    // windows above it are shown.
    EXPECT_TRUE(sheet->validationLabel()->isVisibleTo(sheet));
    EXPECT_EQ(page->settingsSheet(), sheet) << "a mismatch keeps the sheet open";

    // TAR takes no password, so one change hides the section, removes the message about the
    // mismatch and renames Backup.zip to Backup.tar.
    sheet->formatPicker()->setSelection("TAR");
    EXPECT_TRUE(sheet->passwordSection()->isHidden());
    EXPECT_FALSE(sheet->validationMessage());
    EXPECT_EQ(sheet->pathLabel()->text(), out + "/Backup.tar");
    // Going back to ZIP must not bring "one" and "two" back: the passwords were emptied by the
    // change, not just hidden with their section.
    sheet->formatPicker()->setSelection("ZIP");
    EXPECT_TRUE(sheet->passwordField()->text().isEmpty());
    EXPECT_TRUE(sheet->confirmField()->text().isEmpty());
    EXPECT_EQ(sheet->pathLabel()->text(), out + "/Backup.zip");

    sheet->levelPicker()->setSelection(L10n::s("level.best"));
    sheet->ignoreHiddenBox()->setChecked(true);
    // Leaves a mismatch message standing when the sheet is cancelled; otherwise the check after
    // reopening would have nothing to prove.
    QTest::keyClicks(sheet->passwordField(), "same");
    QTest::keyClicks(sheet->confirmField(), "other");
    QTest::mouseClick(sheet->compressButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(page->settingsSheet());
    // Carries out pending deleteLater() calls now, so that the closed sheet does not linger beside
    // the one opened next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    sheet = &openSheet();
    EXPECT_FALSE(sheet->validationMessage()) << "the message belongs to one opening";
    EXPECT_EQ(sheet->levelPicker()->selection(), L10n::s("level.best"));
    EXPECT_TRUE(sheet->ignoreHiddenBox()->isChecked());
    EXPECT_EQ(sheet->passwordField()->text(), "same");
    EXPECT_EQ(sheet->pathLabel()->text(), out + "/Backup.zip");
    // The options are built from the page's own choices, so they show that the sheet wrote its
    // level and check box back even though it was cancelled.
    EXPECT_EQ(page->choices().creationOptions(),
              (ArchiveCreationOptions{.level = CompressionLevel::best, .excludeHidden = true}));

    // The level is kept as a level: a change of language keeps it and shows its new text.
    AppLanguages::setSaved(AppLanguage::zhHans);
    // Saving the language and telling the open widgets are two steps; the texts on show are
    // compared after the second one.
    ui::announceLanguageChange();
    EXPECT_EQ(sheet->levelPicker()->selection(), L10n::s("level.best"));
    EXPECT_EQ(sheet->compressButton()->text(), L10n::s("compress.compressNow"));
    EXPECT_EQ(page->startButton()->title(), L10n::s("compress.start"));
    EXPECT_EQ(page->choices().level, CompressionLevel::best);
}

// Without a chosen file the model asks for one; with one it writes there, and a file already
// there is replaced only when the user agrees at that moment.
TEST_F(CompressPageTest, CompressingWritesWhereTheSheetSaysAndAsksBeforeReplacing) {
    model->addCompressionSources({source + "/docs"});
    show();
    CompressSettingsSheet* sheet = &openSheet();
    sheet->formatPicker()->setSelection("7Z");
    // No path is set in the sheet, so the model opens the save panel itself once the job is
    // started. The second queue holds the answer that closes the success alert.
    prompts->savePanelAnswers = {out + "/first.7z"};
    prompts->alertAnswers = {1};
    QTest::mouseClick(sheet->compressButton(), Qt::LeftButton);
    // The sheet closes with the click, before settle() has waited for the job.
    EXPECT_FALSE(page->settingsSheet());
    settle();
    ASSERT_EQ(prompts->panels.size(), 1);
    EXPECT_EQ(prompts->panels[0].message, L10n::format("panel.saveArchive", QString("7Z")));
    EXPECT_TRUE(QFileInfo(out + "/first.7z").isFile());

    testsupport::writeFile(out + "/kept.zip", "old");
    // The sheet edits these very values, so setting them before it opens has the same effect as
    // choosing them in it. The path points at a file that exists, which is what brings up the
    // question.
    page->choices().selectedFormat = "ZIP";
    page->choices().outputPath = out + "/kept.zip";
    sheet = &openSheet();
    // Cleared so that the count below covers this run alone.
    prompts->alerts.clear();
    prompts->alertAnswers = {1}; // Cancel the replacement
    QTest::mouseClick(sheet->compressButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(prompts->alerts.size(), 1);
    EXPECT_EQ(prompts->alerts[0].message, L10n::format("alert.replaceArchive.title", "kept.zip"));
    // After a refusal the old bytes are still there and the model is idle, ready for the next
    // attempt.
    EXPECT_EQ(testsupport::readFile(out + "/kept.zip"), "old");
    EXPECT_FALSE(model->isWorking());

    // The choices survived the refusal, so the same path and format are used without being set
    // again.
    sheet = &openSheet();
    prompts->alerts.clear();
    prompts->alertAnswers = {0, 1}; // Replace, then close the success alert
    QTest::mouseClick(sheet->compressButton(), Qt::LeftButton);
    settle();
    // Alerts come in the order of the answers: index 0 is the question about replacing, index 1
    // the success message.
    ASSERT_EQ(prompts->alerts.size(), 2);
    EXPECT_EQ(prompts->alerts[1].message, L10n::s("alert.compressSuccess"));
    // Opening the result in the model proves that it is a real archive and no longer the text
    // "old".
    open(out + "/kept.zip");
    EXPECT_TRUE(entryPaths().contains("docs/readme.md"));
    // The record of panels was never cleared, so the 1 is the save panel of the first run.
    EXPECT_EQ(prompts->panels.size(), 1) << "a chosen file needs no panel";
}

// Clicking a row selects it; the row menu exists only with the file-manager menu setting on,
// reveals through the model and removes from the list only.
TEST_F(CompressPageTest, TheTableSelectsDropsAndOffersItsRowMenu) {
    model->addCompressionSources({source + "/notes.txt"});
    show();
    CompressTablePanel* panel = page->tablePanel();
    ASSERT_TRUE(panel);

    // A drop appends the new items in their order and passes over the listed one.
    EXPECT_TRUE(
        dropFiles(panel, {source + "/docs", source + "/notes.txt", source + "/docs/readme.md"}));
    EXPECT_EQ(model->compressionSources(),
              QStringList({source + "/notes.txt", source + "/docs", source + "/docs/readme.md"}));
    EXPECT_EQ(model->mode(), Model::Mode::compress);

    QTableView* table = panel->table();
    // Rows get their final height before the position of a cell is worked out for the click.
    table->resizeRowsToContents();
    // Row 1 is docs. The click lands in column 2, and the whole row has to be selected from there.
    const QRect cell = table->visualRect(table->model()->index(1, 2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(panel->selectedSource(), source + "/docs");
    EXPECT_TRUE(table->hasFocus());
    EXPECT_TRUE(table->selectionModel()->isRowSelected(1));
    EXPECT_EQ(table->model()->index(1, CompressionSourceTableModel::type).data().toString(),
              L10n::s("type.folder"));

    // The setting is read each time a menu is asked for, so switching it takes effect without
    // rebuilding the panel.
    model->settings()->setEnableArchiveContextMenu(false);
    EXPECT_FALSE(panel->contextMenuFor(source + "/docs"));
    model->settings()->setEnableArchiveContextMenu(true);
    // With the model at work the menu still exists and can reveal the item, but its second action,
    // which removes, is disabled.
    Access::setIsWorking(*model, true);
    // The caller owns the returned menu, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(panel->contextMenuFor(source + "/notes.txt"));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), L10n::s("context.showInFolder"));
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    menu->actions()[0]->trigger();
    EXPECT_EQ(desktop->revealed, QStringList{source + "/notes.txt"});
    // The row the menu belongs to ends up selected, in place of docs from the click before.
    EXPECT_EQ(panel->selectedSource(), source + "/notes.txt");
    Access::setIsWorking(*model, false);

    // A selection follows its item when rows above it go, and goes with its item.
    const QString readme = source + "/docs/readme.md";
    // readme.md stands in row 2. Once notes.txt leaves row 0 the selection must be found in row 1,
    // still on the same item.
    panel->select(readme);
    // Asks for a fresh menu each time and fires its remove action. The model must be idle, as a
    // disabled action does nothing when triggered.
    const auto removeByMenu = [&](const QString& path) {
        std::unique_ptr<QMenu> remove(panel->contextMenuFor(path));
        remove->actions()[1]->trigger();
    };
    removeByMenu(source + "/notes.txt");
    EXPECT_TRUE(QFileInfo::exists(source + "/notes.txt")) << "only the list changes";
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->selectionModel()->selectedRows()[0].row(), 1);
    // The selected item itself goes here, and no neighbour is chosen in its place; the Delete key
    // behaves differently, as the next test shows.
    removeByMenu(readme);
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
    // docs was the last item left, so the table gives way to the drop target.
    removeByMenu(source + "/docs");
    EXPECT_TRUE(page->dropTarget());
    EXPECT_EQ(model->statusText(), L10n::s("status.addFilesToCompress"));
}

// Delete takes the selected item out of the list (never off the disk) and selects the one that
// took its place, so a keyboard user can go on; not while the model works.
TEST_F(CompressPageTest, DeleteRemovesTheSelectedRowFromTheList) {
    const QStringList items = {source + "/notes.txt", source + "/docs", source + "/docs/readme.md"};
    model->addCompressionSources(items);
    show();
    CompressTablePanel* panel = page->tablePanel();
    QTableView* table = panel->table();
    // Selecting by path also gives the table the focus, which the Delete key needs.
    panel->select(items[1]);
    ASSERT_TRUE(table->hasFocus());

    Access::setIsWorking(*model, true);
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(model->compressionSources(), items) << "nothing changes while the model works";
    Access::setIsWorking(*model, false);

    // docs leaves row 1 and readme.md moves up into it, so the selection stays in the same row on
    // a new item.
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(model->compressionSources(), (QStringList{items[0], items[2]}));
    EXPECT_TRUE(QFileInfo::exists(items[1])) << "only the list changes";
    EXPECT_EQ(panel->selectedSource(), items[2]);
    // readme.md is now the last row and nothing follows it, so the selection falls back to
    // notes.txt above.
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(panel->selectedSource(), items[0]) << "the last row went: the one above it";
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_TRUE(model->compressionSources().isEmpty());
    ASSERT_TRUE(page->dropTarget());
    EXPECT_TRUE(page->dropTarget()->hasFocus()) << "the keyboard stays in the page's middle";
    // The way back works too: the target holds the focus when the item arrives, and the table that
    // replaces it must take it over.
    model->addCompressionSources({items[0]});
    ASSERT_TRUE(page->tablePanel());
    EXPECT_TRUE(page->tablePanel()->table()->hasFocus());
}

// The list shows with its first item chosen; Home and End go to the first and last row and the
// page keys by rows, each choosing the row it reaches.
TEST_F(CompressPageTest, TheKeysActOnARowAtOnceAndMoveByRows) {
    const QStringList items = {source + "/notes.txt", source + "/docs", source + "/docs/readme.md"};
    model->addCompressionSources(items);
    show();
    CompressTablePanel* panel = page->tablePanel();
    QTableView* table = panel->table();
    // Nothing was clicked or selected by the test; the first row is chosen as soon as the list is
    // shown.
    EXPECT_EQ(panel->selectedSource(), items[0]);
    EXPECT_EQ(table->currentIndex().row(), 0);
    EXPECT_TRUE(table->selectionModel()->isRowSelected(0));

    // Each key starts from the row the one before it reached: End 0 to 2, Home 2 to 0, Page Down 0
    // to 2, Up 2 to 1, Page Up 1 to 0. Three rows fit on one page, so the page keys stop at the
    // ends. The order of the entries matters.
    const struct {
        Qt::Key key;
        int row;
    } keys[] = {{Qt::Key_End, 2},
                {Qt::Key_Home, 0},
                {Qt::Key_PageDown, 2},
                {Qt::Key_Up, 1},
                {Qt::Key_PageUp, 0}};
    for (const auto& k : keys) {
        QTest::keyClick(table, k.key);
        EXPECT_EQ(table->currentIndex().row(), k.row) << k.key;
        EXPECT_EQ(panel->selectedSource(), items[k.row]) << k.key;
    }
}

// Drag events are sent straight to the panel. Entering with a file URL turns the highlight on and
// leaving turns it off; nothing is dropped, so the list plays no part.
TEST_F(CompressPageTest, ADragWithFilesHighlightsTheTable) {
    model->addCompressionSources({source + "/notes.txt"});
    show();
    CompressTablePanel* panel = page->tablePanel();
    // The event keeps only a pointer to the data, which therefore has to outlive it.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(source + "/docs")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &enter);
    EXPECT_TRUE(panel->isTargeted());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(panel, &leave);
    EXPECT_FALSE(panel->isTargeted());
}

// Tab and Shift+Tab leave the list (the arrows move between its rows), so the keyboard reaches
// Add, Clear and Compress from it.
TEST_F(CompressPageTest, TabLeavesTheListForThePagesButtons) {
    model->addCompressionSources({source + "/notes.txt", source + "/docs"});
    show();
    QTableView* table = page->tablePanel()->table();
    table->setFocus(Qt::OtherFocusReason);
    // Starts at the first row, so that Down at the end of the test has a row to move to.
    table->setCurrentIndex(table->model()->index(0, 0));
    // A Qt table view moves between cells on Tab unless told otherwise, which would trap the
    // keyboard in the list.
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_NE(page->focusWidget(), table) << "Tab moved between the cells";
    QWidget* reached = nullptr;
    // Presses Tab on whichever widget has the focus until the start button is reached. The limit
    // of 12 steps ends the loop if the button is not in the tab order.
    for (int step = 0; step < 12 && reached != page->startButton(); ++step) {
        reached = page->focusWidget();
        if (reached != page->startButton())
            QTest::keyClick(reached, Qt::Key_Tab);
        // Read again after the key, so that the loop condition and the final check see where the
        // focus went.
        reached = page->focusWidget();
    }
    EXPECT_EQ(reached, page->startButton());

    table->setFocus(Qt::OtherFocusReason);
    // One step back from the table lands on the start button, so the toolbar comes right before
    // the list in the tab order.
    QTest::keyClick(table, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(page->focusWidget(), page->startButton());
    QTest::keyClick(page->startButton(), Qt::Key_Tab);
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 1) << "the arrows still move between the rows";
}

// A screen reader hears the sheet's two choice lists by their choices, labelled by their
// captions; the save location's button says what it is for and, in every language, where the
// archive goes. They follow a language switch.
TEST_F(CompressPageTest, TheSheetsControlsAreNamedByTheirCaptions) {
    model->addCompressionSources({source + "/notes.txt"});
    show();
    CompressSettingsSheet& sheet = openSheet();
    // One sheet stays open through both rounds, so the second round checks that the names change
    // in place and are not just set when the sheet is built.
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        AppLanguages::setSaved(language);
        ui::announceLanguageChange();
        // The expected texts are looked up for the language of the round by name. "ZIP" is the
        // same in both.
        const struct {
            LabeledPicker* picker;
            QString caption, value;
        } cases[] = {{sheet.formatPicker(), L10n::s("compress.format", language), "ZIP"},
                     {sheet.levelPicker(), L10n::s("compress.level", language),
                      L10n::s("level.standard", language)}};
        for (const auto& c : cases) {
            QAccessibleInterface* access =
                QAccessible::queryAccessibleInterface(c.picker->picker());
            ASSERT_TRUE(access);
            EXPECT_EQ(access->role(), QAccessible::ComboBox);
            EXPECT_EQ(access->text(QAccessible::Name), c.value);
            // The relation leads from the list to the widget that labels it. There must be exactly
            // one, or a reader would announce two captions or none.
            const auto labels = access->relations(QAccessible::Label);
            ASSERT_EQ(labels.size(), 1);
            EXPECT_EQ(labels.first().first->text(QAccessible::Name), c.caption);
            ASSERT_EQ(access->childCount(), 1) << "the list of choices";
            EXPECT_EQ(access->child(0)->object(), c.picker->picker()->view());
        }
        // The button's name stays fixed while its description carries the place, which is the
        // placeholder as long as no file is chosen.
        QAccessibleInterface* browse = QAccessible::queryAccessibleInterface(sheet.browseButton());
        EXPECT_EQ(browse->text(QAccessible::Name),
                  L10n::s("compress.saveLocation.browse.name", language));
        EXPECT_EQ(browse->text(QAccessible::Description),
                  L10n::s("compress.saveLocation.placeholder", language));
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(sheet.pathLabel())
                         ->relations(QAccessible::Label)
                         .isEmpty())
            << "the place is read with its button, not as words of the sheet";
    }
    // Choosing a place has to update the description at once, with the suffix added: Backup is
    // read as Backup.zip.
    prompts->savePanelAnswers = {out + "/Backup"};
    QTest::mouseClick(sheet.browseButton(), Qt::LeftButton);
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(sheet.browseButton())->text(QAccessible::Description),
        out + "/Backup.zip");
}
