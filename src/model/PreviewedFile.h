#pragma once

#include "platform/UniqueFd.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

class ArchiveEngineError;
class PreviewFolder;

// A member of the open archive as the preview panel shows it: the file the model opened and
// checked, held open for as long as the panel shows it, with its text. The panel and its viewers
// reach it only through path(), "/proc/self/fd/N", which leads to that very file whatever its
// folder is called by then; none of them looks its name up again. When the panel lets go of
// it, close() removes the copy made for the preview (decrypted content) with its folder.
class PreviewedFile {
public:
    // Opens `relative` in a preview folder, which goes with the file when it is closed. Blocks,
    // and may run on any thread. Only a regular file or a folder inside the folder is opened: a
    // link leading out, a pipe or a device throws notFound().
    static std::shared_ptr<PreviewedFile> open(std::shared_ptr<PreviewFolder> folder,
                                               const QString& relative,
                                               std::optional<QDateTime> modifiedAt = std::nullopt);
    // The same below `root` (a mounted volume), read in place: closing leaves it where it is.
    static std::shared_ptr<PreviewedFile>
    openIn(const QString& root, const QString& relative,
           std::optional<QDateTime> modifiedAt = std::nullopt);
    // What a preview of a member that is not there fails with.
    static ArchiveEngineError notFound();

    ~PreviewedFile();
    PreviewedFile(const PreviewedFile&) = delete;
    PreviewedFile& operator=(const PreviewedFile&) = delete;

    // The member's name as a person reads it: the panel shows it and tells the kind by it.
    const QString& name() const { return m_name; }
    // "/proc/self/fd/N" while the file is open; empty once closed.
    QString path() const;
    bool isOpen() const { return m_fd.valid(); }
    bool isFolder() const { return m_isFolder; }
    // The text the text view shows (a document's, a text file's); none when the file itself is
    // shown.
    const std::optional<QString>& text() const { return m_text; }
    // The date the archive holds for the member; none when it holds none: the copy's own dates
    // tell only when it was made.
    const std::optional<QDateTime>& modifiedAt() const { return m_modifiedAt; }

    // Lets go of the file; a copy made for the preview goes now, folder and all. Main thread.
    void close();

private:
    PreviewedFile() = default;
    static std::shared_ptr<PreviewedFile> openBelow(int folderFd, const QString& relative,
                                                    std::optional<QDateTime> modifiedAt);

    platform::UniqueFd m_fd;
    std::shared_ptr<PreviewFolder> m_folder;
    QString m_name;
    bool m_isFolder = false;
    std::optional<QString> m_text;
    std::optional<QDateTime> m_modifiedAt;
};
