/*
 * Gives tests a session bus of their own and a notification service that records what it is sent.
 * The bus starts a dbus-daemon, reads the address it prints, and points the environment at it
 * until destruction. The service connects to the address it was given, so that bus must already be
 * running, and claims the standard notification name there.
 */
#include "support/NotificationService.h"

#include <QDBusConnection>
#include <QUuid>

namespace testsupport {

PrivateSessionBus::~PrivateSessionBus() {
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    // Set once start() has replaced the variable. A null value inside means the variable did not
    // exist before, so it is removed and not set to empty.
    if (m_oldAddress) {
        if (m_oldAddress->isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", *m_oldAddress);
    }
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

bool PrivateSessionBus::start() {
    if (!m_socketFolder.isValid())
        return false;
    // Without --nofork the daemon would detach, and killing this process would not stop it. The
    // address goes to standard output, where the loop below reads it.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1"),
                    QStringLiteral("--address=unix:dir=") + m_socketFolder.path()});
    if (!m_daemon.waitForStarted(5000))
        return false;
    QByteArray address;
    // The address can arrive in pieces, so reading goes on until the line ends. The 5 seconds
    // limit one wait, not the whole loop.
    while (!address.contains('\n')) {
        if (!m_daemon.waitForReadyRead(5000))
            return false;
        address += m_daemon.readAllStandardOutput();
    }
    m_address = QString::fromUtf8(address.trimmed());
    m_connectionName =
        QStringLiteral("private-bus-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDBusConnection::connectToBus(m_address, m_connectionName).isConnected())
        return false;
    // The process learns its own session bus's address once, at its first use: that use must
    // come before the variable below points elsewhere.
    QDBusConnection::sessionBus();
    // Comes after the steps that can fail, so a failed start leaves the environment as it was.
    m_oldAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
                       ? qgetenv("DBUS_SESSION_BUS_ADDRESS")
                       : QByteArray();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.trimmed());
    return true;
}

FakeNotificationService::FakeNotificationService(QString address)
    : m_address(std::move(address)),
      m_connectionName(QStringLiteral("fake-notifications-") +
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
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_connectionName);
    if (!bus.isConnected())
        return false;
    // The object is registered before the name, so a client that sees the name appear can already
    // call it.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                            QDBusConnection::ExportScriptableSlots))
        return false;
    m_registered = bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    return m_registered;
}

// The id returned is the new length of the list: 1 for the first notice, 2 for the second. The
// replaced id is ignored, so an update is appended as another notice.
uint FakeNotificationService::Notify(const QString& appName, uint, const QString&,
                                     const QString& summary, const QString& body,
                                     const QStringList&, const QVariantMap& hints, int) {
    notices.append({appName, summary, body, hints});
    return uint(notices.size());
}

// Qt sends the return value and the reference parameters together as the reply's four strings, in
// declaration order.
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

} // namespace testsupport
