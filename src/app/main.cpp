#include "BuildInfo.h"
#include "app/BrimvaleApp.h"
#include "app/WorkspaceModelBridge.h"
#include "model/ArchiveWorkspaceModel.h"
#include "platform/widgets/QtPrompts.h"
#include "ui/style/ResourceImages.h"
#include "ui/style/ThinScrollStyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>

#include <cstdlib>

#include <unistd.h>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brimvale"));
    QApplication::setApplicationVersion(QString::fromUtf8(BuildInfo::version));
    QApplication::setDesktopFileName(QStringLiteral("com.tarnwick.lumera"));
    // For window managers that show the window's own icon rather than the desktop entry's.
    QApplication::setWindowIcon(QIcon(ResourceImages::imageFile(QStringLiteral("AppIcon"))));
    ThinScrollStyle::install();

    const auto makeModel = []() -> std::unique_ptr<ShellModelBridge> {
        ArchiveWorkspaceServices services;
        services.prompts = std::make_shared<platform::QtPrompts>();
        return std::make_unique<WorkspaceModelBridge>(
            std::make_unique<ArchiveWorkspaceModel>(std::move(services)));
    };
    // From the arguments' own bytes: a name that is not UTF-8 is carried as it is, to be
    // refused, never turned into another name.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    QByteArray workingDirectory = QFile::encodeName(QDir::currentPath());
    if (char* current = ::getcwd(nullptr, 0)) {
        workingDirectory = current;
        std::free(current);
    }
    return BrimvaleApp::runMain(makeModel,
                                BrimvaleApp::normalizeArguments(arguments, workingDirectory));
}
