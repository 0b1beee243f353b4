/*
 * Turns the fields of an archive row into the texts for its size, type and date, with a
 * placeholder where a size or date is missing.
 */
#include "ui/extract/ArchiveRowTexts.h"

#include "text/L10n.h"
#include "ui/controls/FileKindText.h"
#include "ui/style/ByteCountText.h"

namespace ArchiveRowTexts {

QString size(const ArchiveBrowserRow& row) {
    // Tests whether a size is present, not its value, so a listed size of 0 is still formatted.
    if (!row.byteCount)
        return QLatin1String(kMissing);
    return ByteCountText::file(*row.byteCount);
}

QString type(const ArchiveBrowserRow& row) {
    // Comes before the directory test, so a parent line also flagged as a directory keeps its own
    // text.
    if (row.isParent)
        return L10n::s(QStringLiteral("common.parentFolder"));
    if (row.isDirectory)
        return L10n::s(QStringLiteral("type.folder"));
    return FileKindText::forFileName(row.name);
}

QString modified(const ArchiveBrowserRow& row) {
    if (!row.modifiedAt || !row.modifiedAt->isValid())
        return QLatin1String(kMissing);
    return row.modifiedAt->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace ArchiveRowTexts
