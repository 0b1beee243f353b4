#pragma once

#include <QString>

#include <functional>

// Zip files whose every signature has had its "PK" replaced by two other bytes, the rest of
// the structure intact. `prepared` proves that the whole file is such a zip and hands back a
// repaired private copy for the tool to read; anything else (a standard zip, no zip, any
// failure) leaves the caller with its own file. The given file is never changed.
namespace DisguisedZipRepair {

struct Prepared {
    QString path;                  // the file the tool is to read
    std::function<void()> cleanup; // removes the repaired copy; does nothing otherwise
};

// Never throws. A standard zip costs one read of its first four bytes.
Prepared prepared(const QString& path);

// Where repaired copies are written: a folder only the user can enter, under the user's
// cache folder (on disk, so a large copy does not fill memory, and usually on the file
// system of the user's files, where a clone is possible).
QString repairFolder();

} // namespace DisguisedZipRepair
