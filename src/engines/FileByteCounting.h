#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// Byte counts of files on disk. Symbolic links are never followed: a link counts 0, and so does
// everything that is not a regular file or cannot be read. Nothing here throws.
namespace FileByteCounting {

// Sum over the paths: a folder's directoryBytes, a regular file's size, 0 for anything else
// (a missing path, a link).
qint64 totalBytes(const QStringList& paths);
// The sizes of all regular files under the folder, at any depth; unreadable subfolders are
// skipped.
qint64 directoryBytes(const QString& path);
// The size of a regular file, else 0.
qint64 fileBytes(const QString& path);
// directoryBytes without the folder's own entries named in `entries` (native names).
qint64 directoryBytesLeavingOut(const QString& path, const QList<QByteArray>& entries);

// Measures a folder that is being filled, again and again, at a cost that follows what changed
// rather than the size of the tree. Safe to call from several threads.
class GrowingFolderMeasure {
public:
    explicit GrowingFolderMeasure(const QString& root);
    ~GrowingFolderMeasure();
    GrowingFolderMeasure(const GrowingFolderMeasure&) = delete;
    GrowingFolderMeasure& operator=(const GrowingFolderMeasure&) = delete;

    qint64 measure();

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace FileByteCounting
