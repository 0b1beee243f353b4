/*
 * Reads an item's size, kind and folder from its path, asking the file system anew on each call
 * and keeping nothing between calls.
 */
#include "ui/compress/CompressionSourceTexts.h"

#include "text/L10n.h"
#include "ui/controls/FileKindText.h"
#include "ui/style/ByteCountText.h"

#include <QDir>
#include <QFileInfo>

namespace CompressionSourceTexts {

namespace {
const QString kNoValue = QStringLiteral("--");
} // namespace

QString size(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return kNoValue;
    return ByteCountText::file(info.size());
}

QString type(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return L10n::s(QStringLiteral("type.folder"));
    return FileKindText::forFileName(info.fileName());
}

QString location(const QString& path) {
    // Cleaning drops a trailing slash first: "/a/b/" would otherwise give "/a/b", the item itself,
    // instead of "/a".
    return QFileInfo(QDir::cleanPath(path)).absolutePath();
}

} // namespace CompressionSourceTexts
