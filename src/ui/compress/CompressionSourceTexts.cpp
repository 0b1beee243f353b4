#include "ui/compress/CompressionSourceTexts.h"

#include "engines/L10n.h"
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
    const QString ext = extension(info.fileName());
    if (ext.isEmpty())
        return L10n::s(QStringLiteral("type.file"));
    return L10n::format(QStringLiteral("type.fileFormat"), L10n::locale().toUpper(ext));
}

QString location(const QString& path) {
    return QFileInfo(QDir::cleanPath(path)).absolutePath();
}

QString extension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return fileName.mid(dot + 1);
}

} // namespace CompressionSourceTexts
