/*
 * Builds the main window: a scroll area around the main view, File and Help menus whose entries
 * act on the model or the window, and the fitting that keeps the window on its screen. The
 * constructor makes menus and actions with empty texts, and retranslate() fills them then and
 * again on a language change. The size is set once in the constructor and once more a turn of the
 * event loop after the first showing. The menu handlers hold the model by reference, so the model
 * has to outlive the window.
 */
#include "app/MainWindow.h"

#include "app/ShellModelBridge.h"
#include "app/WindowConfigView.h"
#include "platform/widgets/PlainMessage.h"
#include "text/L10n.h"
#include "ui/settings/SettingsPage.h"
#include "ui/style/ThinScrollStyle.h"
#include "ui/update/UpdatePage.h"
#include "ui/window/MainWindowPages.h"
#include "ui/window/MainWindowView.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

// Called while m_view is still being initialised, so it must not use the window's members. It
// replaces two factories and leaves the rest of the standard set as it is.
MainWindowPages MainWindow::pages() {
    MainWindowPages pages = MainWindowPages::standard();
    pages.settings = [](ArchiveWorkspaceModel& model, QWidget* parent) -> QWidget* {
        return new SettingsPage(&model, parent);
    };
    pages.updatePage = [](ArchiveWorkspaceModel& model, QWidget* parent) -> QWidget* {
        return UpdatePage::forModel(model, parent);
    };
    return pages;
}

MainWindow::MainWindow(ShellModelBridge& model, QWidget* parent)
    : QMainWindow(parent),
      m_view(new MainWindowView(model.workspaceModel(), pages(), new WindowConfigView, this)) {
    // The 980 × 640 minimum is the view's; the window may be smaller and then scrolls it.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("mainScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    // The view grows with the window but is not squeezed below its minimum; under that size the
    // scroll bars take over.
    scroller->setWidgetResizable(true);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setProperty(ThinScrollStyle::kPermanentScrollBars, true);
    // Moves the view from the window to the scroll area, which owns it from here on.
    scroller->setWidget(m_view);
    setCentralWidget(scroller);
    // A first estimate, made before the menus are filled and the frame is known; fitScreen()
    // repeats it.
    if (const QScreen* on = screen())
        resize(sizeFor(on->availableGeometry()));

    m_fileMenu = menuBar()->addMenu(QString());
    m_openArchive = m_fileMenu->addAction(QString());
    m_openArchive->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(m_openArchive, &QAction::triggered, this, [&model] { model.openArchiveWithPanel(); });
    m_createArchive = m_fileMenu->addAction(QString());
    m_createArchive->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(m_createArchive, &QAction::triggered, this, [&model] { model.beginCreateArchive(); });
    m_fileMenu->addSeparator();
    m_closeWindow = m_fileMenu->addAction(QString());
    m_closeWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // Closing need not end the program: BrimvaleApp turns off quitting with the last window and
    // keeps running while the model works.
    connect(m_closeWindow, &QAction::triggered, this, &QWidget::close);
    m_quit = m_fileMenu->addAction(QString());
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);
    // Queued, so that quitting starts from the event loop and not inside the menu's own handling
    // of the click.
    connect(m_quit, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);

    m_helpMenu = menuBar()->addMenu(QString());
    m_about = m_helpMenu->addAction(QString());
    m_about->setMenuRole(QAction::AboutRole);
    connect(m_about, &QAction::triggered, this, &MainWindow::showAbout);
    m_checkUpdate = m_helpMenu->addAction(QString());
    connect(m_checkUpdate, &QAction::triggered, this, [&model] { model.showUpdateCheck(); });

    // F10 opens the first menu, as it does in the desktop's own programs; the menus' access keys
    // (Alt and the letter marked in their titles) open each one.
    auto* firstMenu = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(firstMenu, &QShortcut::activated, this, &MainWindow::openFirstMenu);

    retranslate();
}

// Each side is limited on its own. With a 980 × 640 view, a 24 pixel menu bar, a frame adding 30
// in height and 1280 × 650 available, 980 × 664 becomes 980 × 620, and the view scrolls.
QSize MainWindow::sizeFor(const QRect& available) const {
    const int menu = menuBar() ? menuBar()->sizeHint().height() : 0;
    const QSize whole = m_view->minimumSize() + QSize(0, menu);
    // The frame the window manager adds is known once the window is on screen.
    const QSize frame = frameGeometry().size() - geometry().size();
    return whole.boundedTo(available.size() - frame);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first showing fits the window; one brought back later keeps the size and place the
    // user gave it.
    if (!m_fitted) {
        m_fitted = true;
        // Once more when the frame is known, and on the screen the window came up on.
        QTimer::singleShot(0, this, &MainWindow::fitScreen);
    }
}

void MainWindow::fitScreen() {
    const QScreen* on = screen();
    if (!on)
        return;
    const QRect available = on->availableGeometry();
    resize(sizeFor(available));
    // Wholly on that screen: a window whose title bar is off screen cannot even be moved.
    QRect frame = frameGeometry();
    if (!available.contains(frame)) {
        // Right and bottom come first, left and top last, so a frame larger than the screen still
        // shows its title bar. On a screen 1280 wide starting at 0, a 980 wide frame at 500 ends
        // at 1479; it is moved to end at 1279 and so starts at 300.
        frame.moveRight(std::min(frame.right(), available.right()));
        frame.moveBottom(std::min(frame.bottom(), available.bottom()));
        frame.moveLeft(std::max(frame.left(), available.left()));
        frame.moveTop(std::max(frame.top(), available.top()));
        // For a window, move() places the frame's corner, not the content's, hence the frame
        // rectangle.
        move(frame.topLeft());
    }
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QMainWindow::changeEvent(event);
}

void MainWindow::retranslate() {
    setWindowTitle(L10n::s(QStringLiteral("app.name")));
    m_fileMenu->setTitle(L10n::s(QStringLiteral("menu.file")));
    m_openArchive->setText(L10n::s(QStringLiteral("menu.openArchive")));
    m_createArchive->setText(L10n::s(QStringLiteral("menu.createArchive")));
    m_closeWindow->setText(L10n::s(QStringLiteral("menu.closeWindow")));
    m_quit->setText(L10n::format(QStringLiteral("menu.quit"), L10n::s(QStringLiteral("app.name"))));
    m_helpMenu->setTitle(L10n::s(QStringLiteral("menu.help")));
    m_about->setText(
        L10n::format(QStringLiteral("menu.about"), L10n::s(QStringLiteral("app.name"))));
    m_checkUpdate->setText(L10n::s(QStringLiteral("menu.checkUpdate")));
}

void MainWindow::openFirstMenu() {
    // This opens the menu but highlights nothing in it, so the item is chosen separately below.
    menuBar()->setActiveAction(m_fileMenu->menuAction());
    // On its first item, as a menu opened by its access key is.
    const QList<QAction*> items = m_fileMenu->actions();
    const auto first = std::find_if(items.begin(), items.end(), [](const QAction* item) {
        return !item->isSeparator() && item->isVisible() && item->isEnabled();
    });
    // Without a usable item the menu just stays open with none highlighted.
    if (first != items.end())
        m_fileMenu->setActiveAction(*first);
}

void MainWindow::showAbout() {
    const QString name = L10n::s(QStringLiteral("app.name"));
    auto* about = new QMessageBox(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->setWindowTitle(L10n::format(QStringLiteral("menu.about"), name));
    about->setIconPixmap(windowIcon().pixmap(64, 64));
    about->setText(name);
    about->setInformativeText(
        L10n::format(QStringLiteral("about.version"), QApplication::applicationVersion()) +
        QStringLiteral("\n\n") + L10n::s(QStringLiteral("about.summary")));
    platform::showPlainText(*about);
    about->addButton(L10n::s(QStringLiteral("common.ok")), QMessageBox::AcceptRole);
    // Returns at once and blocks only this window; the box deletes itself when closed, so nothing
    // keeps a pointer to it.
    about->open();
}
