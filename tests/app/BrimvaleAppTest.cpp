/*
 * Drives the application shell over a RecordingBridge, whose call list shows by name and in order
 * what the shell asked of the model. A test sets the bridge's flags, builds the shell on it and
 * compares the list. Startup steps run from the event loop, so a test waits for a known call or a
 * visible state before it compares or clears the list. The last two tests check the window's size
 * and the icon theme instead.
 */
#include "AppTestSupport.h"
#include "RecordingBridge.h"

#include "app/BrimvaleApp.h"
#include "app/MainWindow.h"
#include "app/SilentWindowSuppressor.h"
#include "app/SingleMainWindowGuard.h"
#include "platform/PreferenceStore.h"
#include "support/TestSupport.h"
#include "text/L10n.h"
#include "ui/controls/FileIcons.h"
#include "ui/window/MainWindowView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

using apptest::waitUntil;

TEST(BrimvaleApp, ContextCommandSchemeIsTestedOnTheRawText) {
    // The match is on the exact lower-case prefix with its colon: LUMERA and Lumera fail on case,
    // lumerax fails because a letter comes before the colon, and the path holding lumera: fails
    // because the prefix is not at the start.
    const std::pair<const char*, bool> cases[] = {
        {"lumera:", true},     {"lumera://run?x=1", true},      {"LUMERA://run", false},
        {"Lumera:run", false}, {"/home/a/lumera:x.zip", false}, {"file:///tmp/a.zip", false},
        {"lumerax:run", false}};
    for (const auto& [item, expected] : cases)
        EXPECT_EQ(BrimvaleApp::isContextCommandUrl(QLatin1String(item)), expected) << item;

    // Everything else goes to the model as a file or URL; a differently cased wake-up URL too.
    RecordingBridge model;
    BrimvaleApp shell(model);
    shell.openItems({QStringLiteral("lumera://run"), QStringLiteral("/tmp/a b.zip"),
                     QStringLiteral("LUMERA://run"), QStringLiteral("file:///tmp/c.7z")});
    EXPECT_EQ(model.calls, (QStringList{"runPendingContextCommand", "open file:///tmp/a b.zip",
                                        "open lumera://run", "open file:///tmp/c.7z"}));
}

TEST(BrimvaleApp, ArgumentsBecomeAbsolutePathsOrStayAsUrls) {
    const QString dir = testsupport::makeTempDir();
    testsupport::writeFile(dir + "/odd:name.zip", "x");
    // Nine arguments give eight results, because the empty one is dropped. odd:name.zip would
    // parse as a URL of the scheme odd, but a file of that name exists in dir, and a path is
    // expected. Qt takes a leading :/ for a resource path and calls it absolute, so :/r.zip must
    // be joined to dir explicitly.
    const QStringList items = BrimvaleApp::normalizeArguments(
        {"a.zip", "../b.7z", "/abs/c.tar", "lumera://run", "odd:name.zip", "https://x/y.zip", "",
         ":colon.zip", ":/r.zip"},
        dir);
    const QString parent = QFileInfo(dir).absolutePath();
    EXPECT_EQ(items, (QStringList{dir + "/a.zip", parent + "/b.7z", "/abs/c.tar", "lumera://run",
                                  dir + "/odd:name.zip", "https://x/y.zip", dir + "/:colon.zip",
                                  dir + "/:/r.zip"}));
}

TEST(BrimvaleApp, LanguageDefaultsToSimplifiedChineseOnlyWhenNoTextIsSaved) {
    auto& prefs = platform::PreferenceStore::standard();
    const std::pair<QVariant, QString> cases[] = {
        {QVariant(), QStringLiteral("zh-Hans")},
        {QVariant(qint64(3)), QStringLiteral("zh-Hans")},
        {QVariant(QStringLiteral("en")), QStringLiteral("en")},
        {QVariant(QStringLiteral("klingon")), QStringLiteral("klingon")},
    };
    for (const auto& [stored, expected] : cases) {
        // The cases share one store, so the value left by the one before has to go. The first case
        // then has no key at all.
        prefs.remove(AppLanguages::kAppLanguageKey);
        if (stored.isValid())
            prefs.set(AppLanguages::kAppLanguageKey, stored);
        RecordingBridge model;
        BrimvaleApp(model).applyStartRules();
        // klingon comes through unchanged: the start rules replace a missing or non-text value but
        // do not check that saved text names a known language.
        EXPECT_EQ(prefs.string(AppLanguages::kAppLanguageKey), expected) << expected.toStdString();
        EXPECT_EQ(model.calls, QStringList{"ensureSharedMenuDefaults"});
    }
}

TEST(BrimvaleApp, MainWindowMenusCallTheModel) {
    AppLanguages::setSaved(AppLanguage::en);
    RecordingBridge model;
    model.promptShown = true;
    BrimvaleApp shell(model);
    shell.showMainWindow();
    MainWindow* window = shell.mainWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->view()->minimumSize(), QSize(980, 640));
    EXPECT_EQ(SingleMainWindowGuard::mainWindows(false), QList<QWidget*>{window});

    EXPECT_EQ(window->openArchiveAction()->text(), L10n::s("menu.openArchive"));
    // The line before would also hold if the lookup gave back its key on both sides, so this one
    // proves that a translation was found.
    EXPECT_NE(window->openArchiveAction()->text(), QStringLiteral("menu.openArchive"));
    EXPECT_EQ(window->openArchiveAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(window->createArchiveAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_TRUE(window->checkUpdateAction()->shortcut().isEmpty());
    const QList<QAction*> menus = window->menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    QList<QAction*> fileItems = menus[0]->menu()->actions();
    fileItems.removeIf([](QAction* a) { return a->isSeparator(); });
    EXPECT_EQ(fileItems,
              (QList<QAction*>{window->openArchiveAction(), window->createArchiveAction(),
                               window->closeWindowAction(), window->quitAction()}));
    EXPECT_EQ(menus[1]->menu()->actions(),
              (QList<QAction*>{window->aboutAction(), window->checkUpdateAction()}));
    EXPECT_EQ(window->closeWindowAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    EXPECT_EQ(window->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(window->quitAction()->text(), L10n::format("menu.quit", L10n::s("app.name")));

    // The startup calls arrive from the event loop. Clearing the list before they are in would let
    // them mix with the three that the menu actions make.
    ASSERT_TRUE(waitUntil([&] { return model.calls.contains("startContextCommandPolling"); }));
    model.calls.clear();
    window->openArchiveAction()->trigger();
    window->createArchiveAction()->trigger();
    window->checkUpdateAction()->trigger();
    EXPECT_EQ(model.calls,
              (QStringList{"openArchiveWithPanel", "beginCreateArchive", "showUpdateCheck"}));
}

TEST(BrimvaleApp, StartupTaskOffersTheExtensionOnceWhereItCanBeEnabled) {
    struct Case {
        bool enabled, shown, silent, expectPrompt;
        bool canBeEnabled = true; // no file manager that could take the menus: nothing to offer
    };
    // The fields are enabled, shown, silent, expectPrompt. Only the first case gets the offer;
    // each of the others changes one condition that stops it: a silent start, an extension already
    // on, an offer already made, and menus that cannot be enabled.
    for (const Case c : {Case{false, false, false, true}, Case{false, false, true, false},
                         Case{true, false, false, false}, Case{false, true, false, false},
                         Case{false, false, false, false, false}}) {
        RecordingBridge model;
        model.extensionEnabled = c.enabled;
        model.extensionCanBeEnabled = c.canBeEnabled;
        model.promptShown = c.shown;
        model.silent = c.silent;
        BrimvaleApp shell(model);
        shell.setTimeScale(0.02);
        shell.showMainWindow();
        const bool notified = c.silent ? false : true;
        ASSERT_TRUE(
            waitUntil([&] { return model.calls.contains("refreshSystemDefaultArchiverStatus"); }));
        // At a scale of 0.02 the steps at 1, 1.5 and 2.5 s come at 20, 30 and 50 ms. From the
        // first, the later two are due in 10 and 30 ms, so 31 ms covers both, and a missing prompt
        // is one held back, not one still to come.
        apptest::runTimersDueWithin(31); // the 1.5 s and 2.5 s steps, scaled, from the 1 s one
        EXPECT_EQ(shell.extensionPrompt() != nullptr, c.expectPrompt);
        EXPECT_EQ(model.calls.contains("setFileManagerMenusPromptShown"), c.expectPrompt);
        EXPECT_EQ(model.calls.contains("prepareNotificationAuthorization"), notified);
        EXPECT_EQ(model.calls.mid(0, 3),
                  (QStringList{"runPendingContextCommand", "startContextCommandPolling",
                               "refreshFileManagerMenusStatus"}));
        if (shell.extensionPrompt()) {
            shell.extensionPrompt()->buttons().first()->click();
            EXPECT_TRUE(model.calls.contains("installFileManagerMenus"));
        }
    }
}

// A dialog opened in the first seconds (a file chooser) keeps the keyboard: the offer waits
// until the window has it back, instead of taking the keys typed for the dialog and holding the
// window once the dialog is gone.
TEST(BrimvaleApp, TheExtensionOfferWaitsForTheDialogTheUserIsAnswering) {
    RecordingBridge model;
    model.extensionCanBeEnabled = true;
    BrimvaleApp shell(model);
    shell.setTimeScale(0.02);
    shell.showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.mainWindow()));
    // Being declared after the shell, the dialog is destroyed first and leaves its parent window's
    // child list, so the window does not delete an object on the stack.
    QDialog chooser(shell.mainWindow());
    chooser.setWindowModality(Qt::ApplicationModal);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&chooser));

    ASSERT_TRUE(
        waitUntil([&] { return model.calls.contains("refreshSystemDefaultArchiverStatus"); }));
    apptest::runTimersDueWithin(31);
    EXPECT_EQ(shell.extensionPrompt(), nullptr) << "the offer came up over the open dialog";
    EXPECT_FALSE(model.calls.contains("setFileManagerMenusPromptShown"));

    chooser.accept();
    // The offer waits for the window to be active again, which closing the dialog alone may not
    // bring about.
    shell.mainWindow()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return shell.extensionPrompt() != nullptr; }));
    EXPECT_TRUE(model.calls.contains("setFileManagerMenusPromptShown"));
    shell.extensionPrompt()->buttons().last()->click();
}

TEST(BrimvaleApp, ReopenWhileSuppressedRestoresTheMainWindow) {
    RecordingBridge model;
    model.promptShown = true;
    BrimvaleApp shell(model);
    shell.showMainWindow();
    SilentWindowSuppressor::suppress(QStringLiteral("silentAction"));
    ASSERT_FALSE(shell.mainWindow()->isVisible());
    shell.handleReopen();
    EXPECT_TRUE(waitUntil([&] { return shell.mainWindow()->isVisible(); }));
    EXPECT_FALSE(SilentWindowSuppressor::isSuppressed());

    // Hidden without suppression (e.g. by the window manager): a reopen shows it again.
    shell.mainWindow()->hide();
    shell.handleReopen();
    EXPECT_TRUE(waitUntil([&] { return shell.mainWindow()->isVisible(); }));
}

TEST(BrimvaleApp, BecomingActiveRunsTheActivationStepsAndKeepsSuppressedWindowsAway) {
    apptest::switchDiagnostics(true);
    RecordingBridge model;
    model.promptShown = true;
    BrimvaleApp shell(model);
    shell.applyStartRules();
    shell.showMainWindow();
    ASSERT_TRUE(waitUntil([&] { return model.calls.contains("startContextCommandPolling"); }));
    model.calls.clear();

    // Emitting Qt's signal by hand makes the test independent of real window activation. The list
    // is compared straight after, so the shell must make these five calls inside the signal and in
    // this order.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(model.calls,
              (QStringList{"runPendingContextCommand", "startContextCommandPolling",
                           "refreshFileManagerMenusStatus", "refreshSystemDefaultArchiverStatus",
                           "prepareNotificationAuthorization"}));

    // While suppressed, the application becoming active orders the main window out again.
    SilentWindowSuppressor::suppress(QStringLiteral("silentAction"));
    shell.mainWindow()->show();
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(waitUntil([&] { return !shell.mainWindow()->isVisible(); }));
    ASSERT_TRUE(
        waitUntil([] { return !apptest::samplesOf("silent.windowReSuppressed").isEmpty(); }));
    EXPECT_EQ(
        apptest::samplesOf("silent.windowReSuppressed").first().toObject().value("note").toString(),
        QStringLiteral("静默期间窗口刚露头即被摘掉"));
}

// The window fits the screen it is on: where the whole layout fits it gets it all, else all the
// room there is, and the view scrolls (a 1280 × 800 screen at 150 % has 853 × 533 points).
TEST(BrimvaleApp, TheWindowFitsTheScreenAndScrollsWhatDoesNotFit) {
    AppLanguages::setSaved(AppLanguage::en);
    RecordingBridge model;
    model.promptShown = true;
    BrimvaleApp shell(model);
    shell.showMainWindow();
    MainWindow* window = shell.mainWindow();
    ASSERT_TRUE(window);
    const int menu = window->menuBar()->sizeHint().height();
    EXPECT_EQ(window->sizeFor(QRect(0, 0, 1920, 1080)), QSize(980, 640 + menu));
    // What sizeFor gives excludes the frame, so the title bar and borders come off the 853 × 533.
    // The large screen needs no such cut: the view's 640 and the menu bar's height fit in 1080.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    EXPECT_EQ(window->sizeFor(QRect(0, 0, 853, 533)), QSize(853, 533) - frame);

    // 853 is 127 less than the view's width of 980, and 533 is 107 less than its height of 640
    // even before the menu bar takes its share, so both directions must scroll.
    window->resize(853, 533);
    QCoreApplication::processEvents();
    auto* scroller = window->findChild<QScrollArea*>("mainScroller");
    ASSERT_TRUE(scroller);
    EXPECT_EQ(scroller->widget(), window->view());
    // A larger minimum would stop the window from shrinking to the small screen, however well the
    // view scrolls.
    EXPECT_LE(window->minimumSizeHint().width(), 853);
    EXPECT_LE(window->minimumSizeHint().height(), 533);
    EXPECT_EQ(window->view()->size(), QSize(980, 640)) << "laid out whole, and scrolled";
    EXPECT_GT(scroller->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(scroller->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(scroller->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr,
                                              scroller->verticalScrollBar()))
        << "the bars stay in view, so the user sees there is more";
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window->frameGeometry())) << "the whole window on its screen";
}

// The icon theme is the program's choice from the start: what a file dialog loads later (the
// desktop's icon settings) changes no icon.
TEST(BrimvaleApp, TheIconThemeIsDecidedAtStart) {
    FileIcons::decideTheme();
    const QString theme = QIcon::themeName();
    EXPECT_FALSE(theme.isEmpty());
    // hicolor is the common fallback theme on Linux desktops; ending up with it would mean that no
    // real theme was chosen.
    EXPECT_NE(theme, "hicolor");
    const QString pdf = FileIcons::forFileName("a.pdf").name();
    {
        QFileDialog dialog;
        // Qt's own dialog runs in this process and loads its icons here, where a native one might
        // not. The block destroys it before the theme and icon names are compared with those taken
        // earlier.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.show();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(QIcon::themeName(), theme);
    EXPECT_EQ(FileIcons::forFileName("a.pdf").name(), pdf);
    // Whatever the platform reports later, the theme asked for stays.
    FileIcons::decideTheme();
    EXPECT_EQ(QIcon::themeName(), theme);
}
