#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QDropEvent;
class QMimeData;
class QObject;

// Files dropped on a window. A drag counts only when it carries at least one local file the
// target can use, and only as a copy or a link: a drop taken as a move lets the file manager
// delete what it "moved".
namespace FileDropHandler {

using Usable = std::function<bool(const QString& path)>;

// The local files a drag carries, in its order; other URLs are left out.
QStringList localFiles(const QMimeData* data);
// The files of `data` that `usable` accepts (all local files when it is empty).
QStringList usableFiles(const QMimeData* data, const Usable& usable = {});

// For drag-enter and drag-move events: accepts the drag as a copy (or as a link when the source
// offers no copy) when it carries a usable file, ignores it otherwise. Returns whether accepted.
bool acceptDrag(QDropEvent* event, const Usable& usable = {});

// For the drop itself: accepts it like acceptDrag and delivers each usable file to `onFile` on
// a later turn of the event loop, one call per file, while `context` lives. Returns whether the
// drop was accepted.
bool handle(QDropEvent* event, QObject* context, std::function<void(const QString& path)> onFile,
            const Usable& usable = {});

} // namespace FileDropHandler
