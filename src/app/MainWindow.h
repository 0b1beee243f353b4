#pragma once

#include <QMainWindow>

class MainWindowView;
class QAction;
class QMenu;
class ShellModelBridge;
struct MainWindowPages;

// The one main window: the root view, laid out at 980 × 640 at least, and the menu commands
// (each menu with an access key; F10 opens the first). The window itself fits the screen it is
// on: on a screen smaller than that (a small laptop at a large scale) the view scrolls, so every
// control stays reachable.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(ShellModelBridge& model, QWidget* parent = nullptr);

    MainWindowView* view() const { return m_view; }
    QAction* openArchiveAction() const { return m_openArchive; }
    QAction* createArchiveAction() const { return m_createArchive; }
    QAction* checkUpdateAction() const { return m_checkUpdate; }
    QAction* aboutAction() const { return m_about; }
    QAction* closeWindowAction() const { return m_closeWindow; }
    QAction* quitAction() const { return m_quit; }

    // Every page the window shows, from the libraries that build them.
    static MainWindowPages pages();

    // The size the window takes on a screen with this much room: the view's whole layout with
    // the menu bar when it fits, else all the room there is.
    QSize sizeFor(const QRect& available) const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    void showAbout();
    void openFirstMenu();
    void fitScreen();

    MainWindowView* m_view = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_openArchive = nullptr;
    QAction* m_createArchive = nullptr;
    QAction* m_closeWindow = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_about = nullptr;
    QAction* m_checkUpdate = nullptr;
    bool m_fitted = false;
};
