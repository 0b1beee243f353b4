/*
 * These tests drive the shell and its model together: each puts something in at one end (a menu
 * action, a model setter, files to open, a platform hook, the application palette) and reads the
 * result at the other. What must have happened when the call returns is checked directly, and what
 * may come later is polled with waitUntil. The silent hiding and the palettes belong to the whole
 * process rather than to one window, so a test sets them up itself before the step it checks.
 */
#include "AppTestSupport.h"
#include "ShellWithModel.h"

#include "app/BrimvaleApp.h"
#include "app/MainWindow.h"
#include "app/SilentWindowSuppressor.h"
#include "app/WorkspaceModelBridge.h"
#include "model/ArchiveWorkspaceModel.h"
#include "platform/WindowHooks.h"
#include "support/FakePlatform.h"
#include "support/FakePrompts.h"
#include "support/TestSupport.h"
#include "ui/style/ThinScrollStyle.h"
#include "ui/window/MainWindowView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPalette>

using apptest::waitUntil;

TEST_F(ShellWithModel, MenusReachTheModel) {
    // Open Archive asks the model's open panel (answered with a cancel here).
    prompts->openPanelAnswers.push_back({});
    shell->mainWindow()->openArchiveAction()->trigger();
    ASSERT_EQ(prompts->panels.size(), 1);
    EXPECT_FALSE(model->selectedArchive());

    // Check for Updates brings the window back from silent hiding and shows the update sheet;
    // dismissing the sheet clears the model's flag.
    SilentWindowSuppressor::suppress(QStringLiteral("silentAction"));
    // Without this check the later one for visibility could pass on a window that was never
    // hidden.
    ASSERT_FALSE(shell->mainWindow()->isVisible());
    shell->mainWindow()->checkUpdateAction()->trigger();
    EXPECT_TRUE(model->showUpdateCheck());
    EXPECT_TRUE(shell->mainWindow()->isVisible());
    EXPECT_FALSE(SilentWindowSuppressor::isSuppressed());
    // The sheet pointer may still be null while polling, so it is tested first; the assertion ends
    // the test before the lines below use it.
    ASSERT_TRUE(
        waitUntil([&] { return view()->updateSheet() && view()->updateSheet()->isVisible(); }));
    EXPECT_EQ(view()->updateSheet()->windowModality(), Qt::WindowModal);
    view()->updateSheet()->accept();
    // Read without waiting: the flag has to be cleared by the time accept() returns.
    EXPECT_FALSE(model->showUpdateCheck());
}

TEST_F(ShellWithModel, InformationMessageIsShownUntilDismissed) {
    model->setInfoAlertMessage(QStringLiteral("All files were extracted."));
    ASSERT_TRUE(view()->infoAlert());
    EXPECT_EQ(view()->infoAlert()->informativeText(), QStringLiteral("All files were extracted."));
    view()->infoAlert()->buttons().first()->click();
    EXPECT_FALSE(model->infoAlertMessage());
    // The model's message is gone at once, but the box itself may be destroyed later from the
    // event loop.
    EXPECT_TRUE(waitUntil([&] { return view()->infoAlert() == nullptr; }));
}

TEST_F(ShellWithModel, FilesOpenedWithTheProgramAreOpenedAsArchives) {
    // Nothing is written at this path, so the selection must follow the request and not a
    // successful read.
    const QString path = testsupport::makeTempDir() + QStringLiteral("/missing archive.zip");
    shell->openItems({path});
    EXPECT_EQ(model->selectedArchive(), path);
    // Lets the work started by the opening end before the fixture is taken down.
    EXPECT_TRUE(waitUntil([&] { return !model->isWorking(); }));
}

TEST_F(ShellWithModel, ModelDiagnosticsAndRestoresReachTheWindowServices) {
    // Must come before the event is recorded, or there may be no sample to wait for.
    apptest::switchDiagnostics(true);
    platform::WindowHooks::recordDiagnostic(QStringLiteral("progress.begin"), QString(),
                                            {{QStringLiteral("kind"), QStringLiteral("loading")}});
    ASSERT_TRUE(waitUntil([] { return !apptest::samplesOf("progress.begin").isEmpty(); }));
    const QJsonObject sample = apptest::samplesOf("progress.begin").first().toObject();
    // The null string passed above leaves no "note" key at all, not an empty one.
    EXPECT_FALSE(sample.contains("note"));
    EXPECT_EQ(sample.value("kind").toString(), QStringLiteral("loading"));

    SilentWindowSuppressor::suppress(QStringLiteral("silentAction"));
    platform::WindowHooks::restoreSilentWindows(QStringLiteral("openArchive"));
    EXPECT_FALSE(SilentWindowSuppressor::isSuppressed());
    EXPECT_TRUE(shell->mainWindow()->isVisible());
}

// A dark desktop theme gives the application, and kinds of widget of its own choosing (menu
// bars, check boxes, labels ...), dark palettes. The window is drawn light all the same, so no
// widget of it may take them: their white text would stand on the light window.
TEST_F(ShellWithModel, NoWidgetTakesTheDarkPaletteOfTheDesktop) {
    // The three channels differ by one step each, so a plain grey such as 0x202020 never counts as
    // a match.
    const QColor darkGround(0x20, 0x21, 0x22), paleInk(0xfa, 0xfb, 0xfc);
    QPalette dark(darkGround);
    // setColor without a colour group sets the active, inactive and disabled groups alike, so a
    // disabled widget gives itself away too.
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        dark.setColor(role, darkGround);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, paleInk);
    // The general palette goes first: setting it resets the palettes set for single classes.
    QApplication::setPalette(dark);
    for (const char* kind : {"QMenuBar", "QMenu", "QCheckBox", "QLabel", "QAbstractButton",
                             "QAbstractItemView", "QLineEdit"})
        QApplication::setPalette(dark, kind);
    ThinScrollStyle::install();

    const auto takers = [&] {
        QStringList found;
        // findChildren goes down the whole tree but leaves out the window itself, which is added
        // next.
        QList<QWidget*> widgets = shell->mainWindow()->findChildren<QWidget*>();
        widgets << shell->mainWindow();
        for (QWidget* widget : widgets) {
            const QPalette colours = widget->palette();
            for (QPalette::ColorRole role :
                 {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::Window,
                  QPalette::Base, QPalette::Button}) {
                const QColor colour = colours.color(role);
                if (colour == paleInk || colour == darkGround) {
                    found << QString::fromLatin1(widget->metaObject()->className()) + ' ' +
                                 widget->objectName();
                    // One matching role is enough; each widget is listed once.
                    break;
                }
            }
        }
        return found;
    };
    for (auto mode :
         {ArchiveWorkspaceModel::Mode::extract, ArchiveWorkspaceModel::Mode::compress,
          ArchiveWorkspaceModel::Mode::history, ArchiveWorkspaceModel::Mode::settings}) {
        model->setMode(mode);
        // Delivers the events posted by the page change before the palettes are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(takers(), QStringList()) << int(mode);
    }
}
