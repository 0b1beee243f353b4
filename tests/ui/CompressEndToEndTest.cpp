// The whole road of a new archive through the main window: a list built by drop and by the
// panel, the sheet's format, level, filter and password, the archive the real tool writes,
// and the history page that lists it.
#include "text/L10n.h"
#include "ui/compress/CompressPage.h"
#include "ui/compress/CompressTablePanel.h"
#include "ui/controls/DropTargetView.h"
#include "ui/controls/LabeledPicker.h"
#include "ui/controls/PlainTextField.h"
#include "ui/controls/RoundActionButton.h"
#include "ui/history/HistoryPage.h"
#include "ui/history/HistoryRecordRow.h"
#include "ui/window/FunctionSidebar.h"
#include "ui/window/MainWindowView.h"
#include "ui/window/SidebarNavButton.h"

#include "UiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace modeltest;
using uitest::byAccessibleName;
using uitest::byLabel;
using uitest::dropFiles;

namespace {

using CompressEndToEndTest = uitest::WindowTest;

} // namespace

// Each stage feeds the next: the list built in the page decides what the sheet compresses, the
// sheet's values decide what lands in the archive, and the finished job adds the record the
// history page shows. A failure early on therefore stops the test with ASSERT wherever a later
// step would use the missing object.
TEST_F(CompressEndToEndTest, A7zWithPasswordBestLevelAndNoHiddenFilesEndsInTheHistory) {
    const QString src = testsupport::makeTempDir("src");
    testsupport::writeFile(src + "/project/main.c", "int main(void) { return 0; }\n");
    testsupport::writeFile(src + "/project/.env", "TOKEN=1\n");
    // The file itself has a plain name; only its folder starts with a dot. It must still be left
    // out, so this covers hiding by a parent folder, while .env covers hiding by the file's own
    // name.
    testsupport::writeFile(src + "/project/.cache/state", "cached");
    testsupport::writeFile(src + "/project/docs/guide.txt", QByteArray(40000, 'g'));
    testsupport::writeFile(src + "/notes.txt", "notes\n");
    testsupport::writeFile(src + "/.profile", "hidden at the top\n");
    const QString out = testsupport::makeTempDir("out");
    const QString archive = out + "/Project.7z";
    // An older record of the other kind gives the history something to sort below the new archive
    // and something for the kind filter to find.
    model->historyStore()->add(HistoryStore::Action::extraction, src + "/earlier.zip");

    MainWindowView* view = showWidget(
        std::make_unique<MainWindowView>(model.get(), MainWindowPages::standard(), new QWidget),
        QSize(MainWindowView::kMinimumWidth, MainWindowView::kMinimumHeight));

    // Button 1 leads to the compress page and button 2, further down, to the history; the casts of
    // the current page confirm both.
    QTest::mouseClick(view->sidebar()->button(1), Qt::LeftButton);
    auto* page = qobject_cast<CompressPage*>(view->page());
    ASSERT_TRUE(page);
    auto* target =
        byAccessibleName<DropTargetView>(page, L10n::s(QStringLiteral("compress.drop.prompt")));
    ASSERT_TRUE(target);
    ASSERT_TRUE(dropFiles(target, {src + "/project"}));
    // Answers are queued before the click that opens the panel. The outer list holds one entry per
    // panel, the inner one the paths chosen in it.
    prompts->openPanelAnswers = {{src + "/notes.txt"}};
    QTest::mouseClick(
        byAccessibleName<RoundActionButton>(page, L10n::s(QStringLiteral("compress.addFiles"))),
        Qt::LeftButton);
    ASSERT_TRUE(page->tablePanel());
    // notes.txt is already listed from the panel, so this drop adds only .profile: project,
    // notes.txt and .profile make the 3 rows and the count of 3 in the status.
    ASSERT_TRUE(dropFiles(page->tablePanel(), {src + "/.profile", src + "/notes.txt"}));
    EXPECT_EQ(page->tablePanel()->table()->model()->rowCount(), 3);
    EXPECT_EQ(model->statusText(), L10n::count("status.addedItems", qint64(3)));

    QTest::mouseClick(
        byAccessibleName<RoundActionButton>(page, L10n::s(QStringLiteral("compress.start"))),
        Qt::LeftButton);
    QWidget* sheet = page->settingsSheet();
    ASSERT_TRUE(sheet);
    auto* format = byLabel<QComboBox>(sheet, L10n::s(QStringLiteral("compress.format")));
    auto* level = byLabel<QComboBox>(sheet, L10n::s(QStringLiteral("compress.level")));
    ASSERT_TRUE(format && level);
    format->setCurrentText("7Z");
    level->setCurrentText(L10n::s(QStringLiteral("level.best")));
    // Stays null when no check box carries the text, which the ASSERT below turns into a clear
    // failure.
    QCheckBox* hidden = nullptr;
    for (QCheckBox* box : sheet->findChildren<QCheckBox*>()) {
        if (box->text() == L10n::s(QStringLiteral("compress.ignoreHidden")))
            hidden = box;
    }
    ASSERT_TRUE(hidden);
    QTest::mouseClick(hidden, Qt::LeftButton);
    // Both fields get the same text, since a mismatch would keep the sheet open and nothing would
    // be written. The space inside the password has to reach the tool unchanged.
    QTest::keyClicks(byAccessibleName<QLineEdit>(
                         sheet, L10n::s(QStringLiteral("compress.password.placeholder"))),
                     "s3cret pass");
    QTest::keyClicks(
        byAccessibleName<QLineEdit>(sheet, L10n::s(QStringLiteral("compress.password.confirm"))),
        "s3cret pass");
    // No place was browsed for in the sheet, so starting the job opens the save panel. The answer
    // has no suffix, yet the archive is expected at Project.7z: the suffix comes from the format.
    prompts->savePanelAnswers = {out + "/Project"};
    prompts->alertAnswers = {1};
    QTest::keyClick(sheet, Qt::Key_Return);
    // Being idle is not enough, because the message is read from the last alert and the list of
    // alerts must not be empty by then.
    ASSERT_TRUE(waitUntil([&] { return !model->isWorking() && !prompts->alerts.isEmpty(); }));
    EXPECT_EQ(prompts->alerts.constLast().message,
              L10n::s(QStringLiteral("alert.compressSuccess")));

    // On disk: the tool cannot read the archive without its password, and with it finds every
    // item but the hidden ones inside the chosen folder (the hidden file chosen by name is kept).
    ASSERT_TRUE(QFileInfo(archive).isFile());
    const auto locked = testsupport::run("7zz", {"t", archive});
    EXPECT_NE(locked.exitCode, 0);
    EXPECT_TRUE((locked.out + locked.err).contains("Enter password"));
    // The password goes in on standard input, closed by a newline as if typed at the prompt. With
    // -slt the tool prints one "Path = " line for each item.
    const auto listed = testsupport::run("7zz", {"l", "-slt", archive}, {}, "s3cret pass\n");
    ASSERT_EQ(listed.exitCode, 0) << listed.err.constData();
    QStringList paths;
    for (const QString& line : QString::fromUtf8(listed.out).split('\n')) {
        // The listing also names the archive itself in such a line, so paths ending in .7z are
        // passed over. mid(7) cuts off the seven characters of "Path = ".
        if (line.startsWith("Path = ") && !line.endsWith(".7z"))
            paths << line.mid(7);
    }
    // Sorting makes the comparison independent of the order in which the tool stores items; the
    // dot sorts before letters, so .profile comes first.
    paths.sort();
    EXPECT_EQ(paths, QStringList({".profile", "notes.txt", "project", "project/docs",
                                  "project/docs/guide.txt", "project/main.c"}));
    const auto tested = testsupport::run("7zz", {"t", archive}, {}, "s3cret pass\n");
    EXPECT_EQ(tested.exitCode, 0);

    // The history lists it first, and finds it by search and by kind.
    QTest::mouseClick(view->sidebar()->button(2), Qt::LeftButton);
    auto* history = qobject_cast<HistoryPage*>(view->page());
    ASSERT_TRUE(history);
    ASSERT_EQ(history->rows().size(), 2);
    EXPECT_EQ(history->rows()[0]->record().archivePath, archive);
    EXPECT_EQ(history->rows()[0]->record().action, HistoryStore::Action::compression);
    EXPECT_EQ(history->rows()[1]->record().archivePath, src + "/earlier.zip");
    // The typed text is in lower case while the archive is called Project.7z, so the search has to
    // ignore case.
    QTest::keyClicks(byAccessibleName<PlainTextField>(
                         history, L10n::s(QStringLiteral("history.search.placeholder"))),
                     "project");
    ASSERT_EQ(history->rows().size(), 1);
    EXPECT_EQ(history->rows()[0]->record().archivePath, archive);
    // The search is emptied before the filter is clicked; with "project" still in force,
    // earlier.zip would be missing from the extraction records.
    history->searchField()->clear();
    history->setSearchText({});
    QTest::mouseClick(history->filterButton(HistoryFilter::Filter::extraction), Qt::LeftButton);
    ASSERT_EQ(history->rows().size(), 1);
    EXPECT_EQ(history->rows()[0]->record().archivePath, src + "/earlier.zip");
}
