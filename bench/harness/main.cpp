// brimvale-bench: drives the engines headless on real files, for benchmarks and outside
// checks. See README.md for the commands.
#include "bench/harness/Harness.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return harness::run(QCoreApplication::arguments().mid(1));
}
