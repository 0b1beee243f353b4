#include "app/MainWindow.h"

#include "app/MainWindowView.h"
#include "app/ShellModelBridge.h"
#include "engines/L10n.h"

#include <QAction>
#include <QMenuBar>

MainWindow::MainWindow(ShellModelBridge& model, QWidget* parent)
    : QMainWindow(parent), m_view(new MainWindowView(model.workspaceModel(), this)) {
    setWindowTitle(L10n::s(QStringLiteral("app.name")));
    setCentralWidget(m_view);
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    QMenu* file = menuBar()->addMenu(L10n::s(QStringLiteral("menu.file")));
    m_openArchive = file->addAction(L10n::s(QStringLiteral("menu.openArchive")));
    m_openArchive->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(m_openArchive, &QAction::triggered, this, [&model] { model.openArchiveWithPanel(); });
    m_createArchive = file->addAction(L10n::s(QStringLiteral("menu.createArchive")));
    m_createArchive->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(m_createArchive, &QAction::triggered, this, [&model] { model.beginCreateArchive(); });

    QMenu* help = menuBar()->addMenu(L10n::s(QStringLiteral("menu.help")));
    m_checkUpdate = help->addAction(L10n::s(QStringLiteral("menu.checkUpdate")));
    connect(m_checkUpdate, &QAction::triggered, this, [&model] { model.showUpdateCheck(); });
}
