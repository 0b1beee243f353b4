/*
 * Collects what the file system and the MIME database tell about a file and turns it into finished
 * display texts. The path reaches the file while the name tells its kind, so the two may differ.
 * Size and dates stay optional until the end, where a missing one becomes a dash. As the result
 * holds texts, a language switch needs a new read.
 */
#include "ui/FileDetails.h"

#include "ui/controls/FileIcons.h"
#include "ui/style/ByteCountText.h"

#include "text/L10n.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>

namespace {

const QString absent = QStringLiteral("-");

} // namespace

FileDetails FileDetails::read(const QString& path) {
    return read(path, QFileInfo(path).fileName());
}

FileDetails FileDetails::read(const QString& path, const QString& name) {
    const QFileInfo info(path);
    FileDetails details;
    details.name = name;
    // The icon of the file's kind, as its row in the archive shows it.
    details.icon = info.isDir() ? FileIcons::folder() : FileIcons::forFileName(name);

    QMimeType type;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
    std::optional<QDateTime> created;
    if (info.exists()) {
        // The database tells a pipe or a device by its mode and reads content only from
        // regular files.
        const QMimeDatabase database;
        QFile file(path);
        // The test for a regular file comes before the opening, as opening a pipe could block
        // until a writer appears. A file that cannot be opened is judged by its file information
        // instead.
        type = info.isFile() && file.open(QIODevice::ReadOnly)
                   ? database.mimeTypeForFileNameAndData(name, &file)
                   : database.mimeTypeForFile(info);
        if (info.isFile())
            size = info.size();
        if (const QDateTime date = info.lastModified(); date.isValid())
            modified = date;
        if (const QDateTime date = info.birthTime(); date.isValid())
            created = date;
    }
    // The default type only says that the content was not recognised, so the suffix names the kind
    // instead: "notes.xyz" puts "XYZ" into the text.
    if (type.isValid() && !type.isDefault() && !type.comment().isEmpty())
        details.kind = type.comment();
    else
        details.kind =
            L10n::format(QStringLiteral("type.fileFormat"), QFileInfo(name).suffix().toUpper());
    // The test is for presence, not for zero, so an empty file shows its size and a folder the
    // dash.
    details.size = size ? ByteCountText::file(*size) : absent;
    details.modified = formatted(modified);
    details.created = formatted(created);
    return details;
}

QString FileDetails::formatted(const std::optional<QDateTime>& date) {
    if (!date || !date->isValid())
        return absent;
    return L10n::locale().toString(date->toLocalTime(), QLocale::ShortFormat);
}
