#pragma once

#include <QMainWindow>

class MainWindowView;
class QAction;
class QMenu;
class ShellModelBridge;
struct MainWindowPages;

// The one main window: the root view, at least 980 × 640, and the menu commands.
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

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void showAbout();

    MainWindowView* m_view = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_openArchive = nullptr;
    QAction* m_createArchive = nullptr;
    QAction* m_closeWindow = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_about = nullptr;
    QAction* m_checkUpdate = nullptr;
};
