#include "engines/ExtractionNaming.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

// Where the number goes: before a file's last extension, else at the end. Works on UTF-16 and
// on bytes alike ('.' is one unit in both, and never part of a longer UTF-8 character).
template <typename Text> qsizetype numberAt(const Text& name, bool isDirectory) {
    if (!isDirectory) {
        const qsizetype dot = name.lastIndexOf('.');
        if (dot > 0 && dot < name.size() - 1)
            return dot;
    }
    return name.size();
}

constexpr qsizetype maxNameBytes = 255;

} // namespace

QString numberedExtractionName(const QString& name, bool isDirectory, int n) {
    const qsizetype at = numberAt(name, isDirectory);
    return name.left(at) + QLatin1Char(' ') + QString::number(n) + name.mid(at);
}

QString nextAvailableExtractionPath(const QString& takenPath, bool isDirectory) {
    QString path = takenPath;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash < 0    ? QStringLiteral(".")
                           : slash == 0 ? QStringLiteral("/")
                                        : path.left(slash);
    const QString prefix = slash < 0 ? QString() : path.left(slash + 1);
    const int folder =
        ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_PATH);
    // A folder that cannot be opened: every name counts as free, and using it reports why.
    const QByteArray name = ExtractionNaming::nextFreeName(
        folder, QFile::encodeName(slash < 0 ? path : path.mid(slash + 1)), isDirectory);
    if (folder >= 0)
        ::close(folder);
    return prefix + QFile::decodeName(name);
}

namespace ExtractionNaming {

QByteArray numberedName(const QByteArray& name, bool isDirectory, int n) {
    const qsizetype at = numberAt(name, isDirectory);
    const QByteArray tail = ' ' + QByteArray::number(n) + name.mid(at);
    qsizetype keep = std::min(at, std::max<qsizetype>(1, maxNameBytes - tail.size()));
    // Cut before a character, never inside one: continuation bytes go with their lead.
    while (keep > 1 && keep < at && (uchar(name.at(keep)) & 0xC0) == 0x80)
        --keep;
    return name.left(keep) + tail;
}

QByteArray nextFreeName(int folderFd, const QByteArray& name, bool isDirectory) {
    for (int n = 1;; ++n) {
        QByteArray candidate = numberedName(name, isDirectory, n);
        struct stat st;
        if (folderFd >= 0 &&
            ::fstatat(folderFd, candidate.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        // Free, or not even checkable (a folder that cannot be searched): any other failure
        // would repeat for every number, so the name is handed on and its use reports it.
        return candidate;
    }
}

} // namespace ExtractionNaming
