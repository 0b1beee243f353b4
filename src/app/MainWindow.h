#pragma once

#include <QMainWindow>

class MainWindowView;
class QAction;
class ShellModelBridge;

// The one main window: the root view, at least 980 × 640, and the menu commands.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(ShellModelBridge& model, QWidget* parent = nullptr);

    MainWindowView* view() const { return m_view; }
    QAction* openArchiveAction() const { return m_openArchive; }
    QAction* createArchiveAction() const { return m_createArchive; }
    QAction* checkUpdateAction() const { return m_checkUpdate; }

    static constexpr int kMinimumWidth = 980;
    static constexpr int kMinimumHeight = 640;

private:
    MainWindowView* m_view = nullptr;
    QAction* m_openArchive = nullptr;
    QAction* m_createArchive = nullptr;
    QAction* m_checkUpdate = nullptr;
};
