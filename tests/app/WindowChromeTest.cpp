/*
 * Checks the text log kept about window chrome and the rules that decide which top-level widgets
 * count as main windows. The log tests write either through a window, whose WindowConfigView child
 * adds a snapshot when first configured, or through ChromeLog::logNote, and then read the file
 * back. The log file and the set of logged windows are shared by the whole process, so the counts
 * hold only when a test starts with neither left over.
 */
#include "AppTestSupport.h"

#include "app/AppWindows.h"
#include "app/SingleMainWindowGuard.h"
#include "app/WindowConfigView.h"
#include "platform/ChromeLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFileInfo>
#include <QRegularExpression>

using apptest::makeMainWindow;

namespace {

QString chromeLog() {
    return QString::fromUtf8(testsupport::readFile(ChromeLog::filePath()));
}

int blockCount(const QString& log, const QString& note) {
    return int(log.count(QStringLiteral(" ") + note + QStringLiteral(" ===")));
}

const QString kFirstConfigure = QStringLiteral("窗口 chrome 首次配置快照");

} // namespace

TEST(WindowChrome, FirstConfigurationOfAWindowWritesOneSnapshotInTheLogFormat) {
    ASSERT_FALSE(QFileInfo::exists(ChromeLog::filePath()));
    auto window = makeMainWindow();
    window->show();
    auto* chrome = window->findChild<WindowConfigView*>();
    ASSERT_EQ(chrome->observedWindow(), window.get());

    // Later configurations of the same window (resizes, refresh bursts) write nothing more.
    window->resize(700, 500);
    for (int i = 0; i < 3; ++i)
        chrome->refreshAfterLayout();
    // Lets the delayed refreshes fall due before the log is read; otherwise a second snapshot
    // could still be pending when the count is taken.
    apptest::runTimersDueWithin(WindowConfigView::kRefreshDelayMs);

    const QString log = chromeLog();
    EXPECT_EQ(blockCount(log, kFirstConfigure), 1);
    const QStringList lines = log.split(QLatin1Char('\n'));
    // Six text lines plus the two empty pieces that split makes of the closing line feeds give 8;
    // the assertion also keeps the indexes below in range.
    ASSERT_GE(lines.size(), 8);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^=== \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000 "
                                          "窗口 chrome 首次配置快照 ===$"))
            .match(lines[0])
            .hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("系统: ")));
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^窗口: frame=\\(-?\\d+\\.\\d+, -?\\d+\\.\\d+, \\d+\\.\\d+, "
                                   "\\d+\\.\\d+\\) styleMask=\\d+ contentHeight=300\\.0$"))
                    .match(lines[2])
                    .hasMatch())
        << lines[2].toStdString();
    // The buttons belong to the window manager: none inside the window.
    EXPECT_EQ(lines[3], QStringLiteral("close: 不存在"));
    EXPECT_EQ(lines[4], QStringLiteral("mini: 不存在"));
    EXPECT_EQ(lines[5], QStringLiteral("zoom: 不存在"));
    EXPECT_TRUE(log.endsWith(QStringLiteral("zoom: 不存在\n\n")));

    // The chrome the toolkit can give: white, opaque, kept when closed.
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_TRUE(window->autoFillBackground());
    // The unique_ptr owns the window, so a close that deleted it would lead to a second delete.
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));
}

TEST(WindowChrome, LogIsAppendedToAndRotatedOncePastItsCap) {
    const QString path = ChromeLog::filePath();
    testsupport::writeFile(path, "earlier run\n");
    ChromeLog::logNote(QStringLiteral("note one"));
    ChromeLog::logNote(QStringLiteral("note two"));
    QString log = chromeLog();
    ASSERT_TRUE(log.startsWith(QStringLiteral("earlier run\n=== ")));
    EXPECT_EQ(blockCount(log, QStringLiteral("note one")), 1);
    EXPECT_EQ(blockCount(log, QStringLiteral("note two")), 1);
    // A note is the two header lines and a closing line feed.
    EXPECT_EQ(log.count(QLatin1Char('\n')), 1 + 2 * 2);

    // Past the cap the old text moves aside whole and a fresh file starts.
    QByteArray big(ChromeLog::kRotateBytes + 1, 'x');
    testsupport::writeFile(path, big);
    ChromeLog::logNote(QStringLiteral("after rotation"));
    // The moved file equals the old bytes exactly, so the note that triggered the rotation went
    // only to the new file.
    EXPECT_EQ(testsupport::readFile(path + QStringLiteral(".1")), big);
    log = chromeLog();
    EXPECT_TRUE(log.startsWith(QStringLiteral("=== ")));
    EXPECT_EQ(blockCount(log, QStringLiteral("after rotation")), 1);
}

TEST(WindowChrome, DestroyedWindowsLeaveTheLoggedSet) {
    for (int i = 0; i < 3; ++i) {
        auto window = makeMainWindow();
        window->show();
        // The window dies at the end of each pass, so the count is 1 three times and not 1, 2, 3.
        EXPECT_EQ(WindowConfigView::loggedWindowCount(), 1);
    }
    EXPECT_EQ(WindowConfigView::loggedWindowCount(), 0);
    // Each new window is a window of its own, whatever address it got.
    EXPECT_EQ(blockCount(chromeLog(), kFirstConfigure), 3);
}

TEST(WindowChrome, DelayedConfigurationOfAClosedWindowDoesNothing) {
    auto window = makeMainWindow();
    window->show();
    auto* chrome = window->findChild<WindowConfigView*>();
    chrome->refreshAfterLayout();
    // Destroys chrome too, as it is a child of the window, while its refresh is still pending; the
    // pointer must not be used after this.
    window.reset();
    apptest::runTimersDueWithin(WindowConfigView::kRefreshDelayMs);
    EXPECT_EQ(WindowConfigView::loggedWindowCount(), 0);
}

TEST(WindowChrome, NumberTexts) {
    // Whole values get one decimal place, so 980 reads 980.0, while 0.25 keeps both digits and is
    // not rounded to one.
    const std::pair<double, const char*> cases[] = {{0.0, "0.0"},   {980.0, "980.0"},
                                                    {0.5, "0.5"},   {-2.0, "-2.0"},
                                                    {10.0, "10.0"}, {0.25, "0.25"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(ChromeLog::formatNumber(value), QLatin1String(text)) << value;
    EXPECT_EQ(ChromeLog::formatRect(QRectF(0, 0, 980, 640)),
              QStringLiteral("(0.0, 0.0, 980.0, 640.0)"));
}

TEST(MainWindowLookup, MarkerIsFoundToFortyLevelsUnderTheContent) {
    // For 40 the loop adds 39 widgets and the marker is the 40th level, still found; for 41 it
    // lies one level too deep.
    for (const auto& [levels, expected] : {std::pair{40, true}, std::pair{41, false}}) {
        QWidget root;
        QWidget* parent = &root;
        // `levels` - 1 plain widgets, then the marker at depth `levels`.
        for (int i = 1; i < levels; ++i)
            parent = new QWidget(parent);
        new WindowConfigView(parent);
        EXPECT_EQ(MainSceneMarker::contains(&root), expected) << levels;
    }
}

TEST(MainWindowLookup, DialogsSheetsAndHiddenOrClosedWindows) {
    auto main = makeMainWindow();
    main->show();

    // A dialog whose content holds the marker is still no main window; nor is a sheet.
    QDialog panel;
    new WindowConfigView(&panel);
    panel.show();
    // Qt::Window makes the sheet a top-level window although it has a parent. Declared after main,
    // it is destroyed first and leaves its parent's child list; the other way round main would
    // delete an object on the stack.
    QWidget sheet(main.get(), Qt::Window);
    sheet.setWindowModality(Qt::WindowModal);
    new WindowConfigView(&sheet);
    sheet.show();

    auto hidden = makeMainWindow();
    hidden->show();
    hidden->hide();
    auto closed = makeMainWindow();
    closed->show();
    ASSERT_TRUE(closed->close());

    // With false only visible windows count; true adds the one hidden by hide() but not the one
    // closed by close(), though both are off screen.
    EXPECT_EQ(SingleMainWindowGuard::mainWindows(false), QList<QWidget*>{main.get()});
    EXPECT_EQ(SingleMainWindowGuard::mainWindows(true),
              (QList<QWidget*>{main.get(), hidden.get()}));

    // Showing a closed window again makes it a main window again.
    closed->show();
    EXPECT_EQ(SingleMainWindowGuard::mainWindows(false).size(), 2);
}
