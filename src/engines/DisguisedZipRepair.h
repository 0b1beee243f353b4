#pragma once

#include <QString>

#include <functional>

// Zip files whose every signature has had its "PK" replaced by two other bytes, the rest of
// the structure intact. `prepared` proves that the whole file is such a zip and hands back a
// repaired private copy for the tool to read; anything else (a standard zip, no zip, a failure
// to make the copy) leaves the caller with its own file. The given file is never changed.
namespace DisguisedZipRepair {

struct Prepared {
    // The file the tool is to read. A repaired copy is reached through its held folder
    // ("/proc/self/fd/N/..."), which a tool gets with it (QuorvinEngine::run), and was checked
    // as it stands there; HeldFolder::shown names it for the user.
    QString path;
    // Removes the repaired copy and lets its folder go; does nothing otherwise.
    std::function<void()> cleanup;
};

// A standard zip costs one read of its first four bytes. Throws ArchiveEngineError only for a
// disguised zip that cannot be repaired because the cache folder is not the user's own.
Prepared prepared(const QString& path);

// Where repaired copies are written: the user's cache folder (Locations::cacheFolder: only the
// user can enter it; on disk, so a large copy does not fill memory, and usually on the file
// system of the user's files, where a clone is possible). Empty when it cannot be used.
QString repairFolder();

} // namespace DisguisedZipRepair
