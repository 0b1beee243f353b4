#pragma once

#include <QString>

// The texts of one row of the compression list, read from the file system each time they are
// asked for: a file changed or removed since it was added shows as it is now.
namespace CompressionSourceTexts {

// The file's size; "--" for a folder (never measured), a missing item or an unreadable one.
QString size(const QString& path);
// "Folder" for a folder; otherwise by the name's extension, upper-cased ("GZ File" for
// archive.tar.gz), or "File" without one. A missing item is typed by its name.
QString type(const QString& path);
// The folder that holds the item.
QString location(const QString& path);

} // namespace CompressionSourceTexts
