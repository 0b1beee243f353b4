#pragma once

#include "model/ArchiveBrowserRow.h"

#include <QString>

// The texts the archive table shows for a row, apart from its name. Widget-free, so the rules
// are tested as tables.
namespace ArchiveRowTexts {

// What a table shows for a missing size or date.
inline constexpr const char* kMissing = "--";

// The size in the file style of ByteCountText, "--" for the parent line, folders and files
// listed without a size.
QString size(const ArchiveBrowserRow& row);
// "Parent Folder", "Folder", "File" (no extension) or "<EXT> File".
QString type(const ArchiveBrowserRow& row);
// "yyyy-MM-dd HH:mm" in the local time zone, "--" without a date.
QString modified(const ArchiveBrowserRow& row);

} // namespace ArchiveRowTexts
