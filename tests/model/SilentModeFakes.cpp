/*
 * Puts a recording notification service on the session bus, so that whatever sends desktop notices
 * over D-Bus reaches this object instead of a desktop. start() claims the well-known name, each
 * incoming Notify call is appended to the notices list for a test to read, and the destructor
 * gives name and connection back.
 */
#include "SilentModeFakes.h"

#include <QUuid>

namespace modeltest {

// A random suffix gives each instance its own bus connection, since Qt shares connections that
// have the same name.
FakeNotificationService::FakeNotificationService()
    : m_connectionName(QStringLiteral("fake-notifications-") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

FakeNotificationService::~FakeNotificationService() {
    QDBusConnection bus(m_connectionName);
    if (m_registered) {
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeNotificationService::start() {
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!bus.isConnected())
        return false;
    // The object is exported before the name is claimed, so a caller that sees the name also finds
    // the object.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                            QDBusConnection::ExportScriptableSlots))
        return false;
    m_registered = bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    return m_registered;
}

uint FakeNotificationService::Notify(const QString& appName, uint, const QString&,
                                     const QString& summary, const QString& body,
                                     const QStringList&, const QVariantMap& hints, int) {
    notices.append({appName, summary, body, hints});
    // Ids are the count after appending: the first notice gets 1, so 0 is never returned.
    return uint(notices.size());
}

QString FakeNotificationService::GetServerInformation(QString& vendor, QString& version,
                                                      QString& specVersion) {
    vendor = QStringLiteral("Brimvale tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

QStringList FakeNotificationService::GetCapabilities() {
    return {QStringLiteral("body")};
}

} // namespace modeltest
