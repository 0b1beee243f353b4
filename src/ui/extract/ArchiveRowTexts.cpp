#include "ui/extract/ArchiveRowTexts.h"

#include "engines/L10n.h"
#include "ui/style/ByteCountText.h"

namespace ArchiveRowTexts {

QString size(const ArchiveBrowserRow& row) {
    if (!row.byteCount)
        return QLatin1String(kMissing);
    return ByteCountText::file(*row.byteCount);
}

QString type(const ArchiveBrowserRow& row) {
    if (row.isParent)
        return L10n::s(QStringLiteral("common.parentFolder"));
    if (row.isDirectory)
        return L10n::s(QStringLiteral("type.folder"));
    const QString ext = extension(row.name);
    if (ext.isEmpty())
        return L10n::s(QStringLiteral("type.file"));
    return L10n::format(QStringLiteral("type.fileFormat"), L10n::locale().toUpper(ext));
}

QString modified(const ArchiveBrowserRow& row) {
    if (!row.modifiedAt || !row.modifiedAt->isValid())
        return QLatin1String(kMissing);
    return row.modifiedAt->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString extension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

} // namespace ArchiveRowTexts
