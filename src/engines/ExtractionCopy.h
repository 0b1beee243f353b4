#pragma once

#include "engines/HeldFolder.h"
#include "platform/UniqueFd.h"

#include <QByteArray>

#include <optional>

#include <dirent.h>
#include <sys/types.h>

// Reading staged folders, and copying a staged item where a rename cannot take it (the
// destination folder is another file system's mount point): the part of the merge
// (ExtractionMerge) that works on the items themselves, which a finished archive placed on
// another file system takes too (ArchiveDestination). Everything goes by descriptor, relative
// to folders already open, never by a path.
namespace ExtractionCopy {

// A staged folder, opened for reading its entries. The tool gives a folder the mode the archive
// stored: one it left unreadable is opened up for reading, and `restore` then receives the mode
// to put back.
platform::UniqueFd openStagedFolder(int parent, const char* name,
                                    std::optional<mode_t>* restore = nullptr);

// The entries of an open folder, read one at a time. Takes the folder's descriptor over, so a
// level of a walk holds one descriptor for reading and for the *at calls alike.
class FolderReader {
public:
    explicit FolderReader(platform::UniqueFd folder);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    bool opened() const { return m_dir != nullptr; }
    int fd() const { return ::dirfd(m_dir); }
    void rewind() { ::rewinddir(m_dir); }
    // The next entry but "." and "..", or null at the end (error() then tells whether the
    // listing broke off).
    const dirent* next();
    int error() const { return m_error; }

private:
    DIR* m_dir = nullptr;
    int m_error = 0;
};

// Copies the staged item `name` of the folder open at `from` (a file, a link, or a folder with
// all it holds) to the new name `copy` in the folder open at `to`, with its modes and its
// modification times. A folder's copy is open to nobody but the user until it is whole: nothing
// others put in its place or inside it meanwhile is ever written through. Returns 0, `made`
// telling what the copy is; otherwise the errno value of what failed, and nothing of the copy is
// left.
int copyItem(int from, const QByteArray& name, int to, const QByteArray& copy,
             HeldFolder::Identity& made);

// Removes the item `name` (with all it holds) from the folder open at `folder`, while it is still
// `expected`: a copy made, a staged item copied.
void removeItem(int folder, const QByteArray& name, const HeldFolder::Identity& expected);

} // namespace ExtractionCopy
