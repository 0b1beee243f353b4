/*
 * Bytes and text are compared by a round trip through QFile's name encoding, because decoding
 * replaces invalid UTF-8 without reporting an error.
 */
#include "platform/PathText.h"

#include <QFile>

#include <sys/stat.h>

namespace platform::PathText {

std::optional<QString> fromNative(const QByteArray& native) {
    QString text = QFile::decodeName(native);
    if (QFile::encodeName(text) != native)
        return std::nullopt;
    return text;
}

std::optional<QString> fromFileUrl(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
    // The URL's own bytes, before anything decodes them as text.
    const QByteArray native =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (native.isEmpty() || !fromNative(native))
        return std::nullopt;
    return url.toLocalFile();
}

QString fileUrl(const QByteArray& native) {
    // Slashes stay as separators; a byte such as 0xFF becomes %FF, so the URL is plain ASCII.
    return QStringLiteral("file://") + QString::fromLatin1(native.toPercentEncoding("/"));
}

bool isCarried(const QString& path) {
    if (QFile::decodeName(QFile::encodeName(path)) != path)
        return false;
    const qsizetype replaced = path.lastIndexOf(QChar::ReplacementCharacter);
    if (replaced < 0)
        return true;
    const qsizetype end = path.indexOf(QLatin1Char('/'), replaced);
    struct stat st {};
    // lstat, so a dangling link of that name still counts.
    return ::lstat(QFile::encodeName(end < 0 ? path : path.left(end)).constData(), &st) == 0;
}

} // namespace platform::PathText
