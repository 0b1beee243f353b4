#include "bench/harness/Harness.h"

#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>

namespace harness {

namespace {

int usage() {
    QTextStream err(stderr);
    err << "usage:\n"
           "  brimvale-bench list [--count] ARCHIVE\n"
           "  brimvale-bench extract ARCHIVE DEST [MEMBER=RELPATH ...]\n"
           "  brimvale-bench create FORMAT DEST SOURCE...\n"
           "  brimvale-bench repair ARCHIVE\n"
           "options: --password-stdin reads a password from standard input\n";
    return 2;
}

} // namespace

int run(const QStringList& args) {
    if (args.isEmpty())
        return usage();
    return usage();
}

} // namespace harness
