#include "engines/L10n.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brimvale"));
    QApplication::setDesktopFileName(QStringLiteral("com.tarnwick.lumera"));

    QMainWindow window;
    window.setWindowTitle(L10n::s(QStringLiteral("app.name")));
    window.setMinimumSize(980, 640);
    window.show();
    return app.exec();
}
