/*
 * Decides whether a drag carries files the target can use, and hands them over after the drop.
 * Each step builds on the one before: localFiles picks out the paths, usableFiles narrows them,
 * acceptDrag answers the event, and handle queues one callback per file. Nothing is kept between
 * calls, so each event is judged on its own data.
 */
#include "ui/controls/FileDropHandler.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace FileDropHandler {

QStringList localFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files << url.toLocalFile();
    }
    return files;
}

QStringList usableFiles(const QMimeData* data, const Usable& usable) {
    QStringList files = localFiles(data);
    if (usable)
        files.removeIf([&usable](const QString& path) { return !usable(path); });
    return files;
}

bool acceptDrag(QDropEvent* event, const Usable& usable) {
    const Qt::DropActions offered = event->possibleActions();
    // Copy wins over link; a drag that offers only a move ends as IgnoreAction and is refused.
    const Qt::DropAction action = offered.testFlag(Qt::CopyAction)   ? Qt::CopyAction
                                  : offered.testFlag(Qt::LinkAction) ? Qt::LinkAction
                                                                     : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction || usableFiles(event->mimeData(), usable).isEmpty()) {
        event->ignore();
        return false;
    }
    event->setDropAction(action);
    event->accept();
    return true;
}

bool handle(QDropEvent* event, QObject* context, std::function<void(const QString& path)> onFile,
            const Usable& usable) {
    if (!acceptDrag(event, usable))
        return false;
    // The paths are copied out now, because the mime data belongs to the drag and may be gone when
    // the timers fire.
    const QStringList files = usableFiles(event->mimeData(), usable);
    // The drop is answered first; the files arrive afterwards, as a file manager expects of a
    // drop that may open panels or run work.
    QPointer<QObject> alive(context);
    for (const QString& file : files) {
        QTimer::singleShot(0, context, [alive, onFile, file] {
            if (alive)
                onFile(file);
        });
    }
    return true;
}

} // namespace FileDropHandler
