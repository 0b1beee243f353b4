#include "engines/ExtractionNaming.h"

#include <QFile>

#include <sys/stat.h>

#include <utility>

namespace {

// The name cut where the number goes: a file's last extension stays after it.
std::pair<QString, QString> baseAndSuffix(const QString& name, bool isDirectory) {
    if (!isDirectory) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot > 0 && dot < name.size() - 1)
            return {name.left(dot), name.mid(dot)};
    }
    return {name, QString()};
}

} // namespace

QString numberedExtractionName(const QString& name, bool isDirectory, int n) {
    const auto [base, suffix] = baseAndSuffix(name, isDirectory);
    return base + QLatin1Char(' ') + QString::number(n) + suffix;
}

namespace {

// The numbered name, its base shortened when the whole would exceed the file system's limit of
// 255 bytes for one name (a long name could otherwise never be numbered).
QString fittingNumberedName(const QString& name, bool isDirectory, int n) {
    auto [base, suffix] = baseAndSuffix(name, isDirectory);
    const QString tail = QLatin1Char(' ') + QString::number(n) + suffix;
    while (QFile::encodeName(base + tail).size() > 255 && base.size() > 1)
        base.chop(base.size() > 1 && base.back().isLowSurrogate() ? 2 : 1);
    return base + tail;
}

} // namespace

QString nextAvailableExtractionURL(const QString& takenPath, bool isDirectory) {
    QString path = takenPath;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash < 0 ? QString() : path.left(slash + 1);
    const QString name = slash < 0 ? path : path.mid(slash + 1);
    for (int n = 1;; ++n) {
        const QString candidate = parent + fittingNumberedName(name, isDirectory, n);
        struct stat st;
        if (::lstat(QFile::encodeName(candidate).constData(), &st) == 0)
            continue;
        // Free, or not even checkable (a folder that cannot be searched): any other failure
        // would repeat for every number, so the name is handed on and its use reports it.
        return candidate;
    }
}
