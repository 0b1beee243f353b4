/*
 * Opens files and links by starting `gio open`, and reveals an item by asking the file manager
 * over the session bus. Opening and revealing return at once and report nothing to the caller.
 * When a reveal cannot be delivered or is answered with an error, the parent folder is opened
 * through the same helper that opens files.
 */
#include "platform/Desktop.h"

#include "platform/Locations.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace platform {

namespace {

void openWithDesktopOpener(const QString& path) {
    // A file URL, never a bare path: a name that starts with '-' must not read as an option.
    const QString uri =
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    QProcess::startDetached(QStringLiteral("gio"), {QStringLiteral("open"), uri});
}

} // namespace

void SystemDesktop::open(const QString& path) {
    openWithDesktopOpener(path);
}

void SystemDesktop::openLink(const QUrl& url) {
    QProcess::startDetached(QStringLiteral("gio"),
                            {QStringLiteral("open"), url.toString(QUrl::FullyEncoded)});
}

void SystemDesktop::reveal(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Worked out up front because both fallbacks need it, the second one after this function has
    // returned. For /home/a/b.zip it is /home/a.
    const QString parent = QFileInfo(absolute).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openWithDesktopOpener(parent);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    // The watcher has no parent and must outlive this function until the reply arrives. The
    // handler releases it with deleteLater(), since it runs inside the watcher's own signal.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [parent](QDBusPendingCallWatcher* w) {
                         if (w->isError())
                             openWithDesktopOpener(parent);
                         w->deleteLater();
                     });
}

QString SystemDesktop::mountRoot() const {
    return Locations::mountRoot();
}

} // namespace platform
