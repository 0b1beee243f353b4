#include "app/BrimvaleApp.h"
#include "app/ShellModelBridge.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brimvale"));
    QApplication::setDesktopFileName(QStringLiteral("com.tarnwick.lumera"));

    ShellModelBridge model;
    return BrimvaleApp::runMain(model, BrimvaleApp::normalizeArguments(
                                           QApplication::arguments().mid(1), QDir::currentPath()));
}
