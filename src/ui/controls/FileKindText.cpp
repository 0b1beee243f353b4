/*
 * Derives a file's kind label from the last extension in its name, worded through L10n.
 */
#include "ui/controls/FileKindText.h"

#include "text/L10n.h"

namespace FileKindText {

QString extension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // No dot gives -1 and a leading dot gives 0; both mean no extension.
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

QString forFileName(const QString& name) {
    const QString ext = extension(name);
    if (ext.isEmpty())
        return L10n::s(QStringLiteral("type.file"));
    return L10n::format(QStringLiteral("type.fileFormat"), L10n::locale().toUpper(ext));
}

} // namespace FileKindText
