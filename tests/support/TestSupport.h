#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace testsupport {

// The source tree, for tests that read the sources themselves.
QString sourceDir();

// Writes `bytes` to `path`, creating parent folders. Fails the test on error.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// `size` bytes, each depending on its offset and on `seed`, so a piece put back in the wrong
// place shows.
QByteArray patternBytes(qsizetype size, int seed);

struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs a program to completion (no shell), with optional standard input.
ProcessResult run(const QString& program, const QStringList& args, const QString& workingDir = {},
                  const std::optional<QByteArray>& input = {});

// A fresh private folder under the test's temporary root, removed when the process ends.
QString makeTempDir(const QString& prefix = QStringLiteral("t"));

} // namespace testsupport
