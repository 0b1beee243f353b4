// brimvale-bench: drives the engines headless on real files, for benchmarks and outside
// checks. See README.md for the commands.
#include "bench/harness/Harness.h"
#include "platform/PathText.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdlib>

#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The engines take paths as text: a path whose bytes text cannot carry (a name that is not
    // UTF-8), or any relative one in such a working folder, would reach them under another name,
    // which a destination's walk would then make. Such a run is refused before anything is done.
    std::optional<QByteArray> uncarried;
    if (char* current = ::getcwd(nullptr, 0)) {
        if (!platform::PathText::fromNative(current))
            uncarried = QByteArray(current);
        std::free(current);
    }
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        const std::optional<QString> text = platform::PathText::fromNative(argv[i]);
        if (!text && !uncarried)
            uncarried = QByteArray(argv[i]);
        arguments << text.value_or(QFile::decodeName(argv[i]));
    }
    if (uncarried)
        return harness::refuseNotText(arguments, *uncarried);
    return harness::run(arguments);
}
