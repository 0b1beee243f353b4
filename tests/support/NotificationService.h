#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <optional>

namespace testsupport {

// A notification service on the test's private session bus, on a connection of its own, that
// keeps the notices it is sent.
class FakeNotificationService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString appName;
        QString summary;
        QString body;
        QVariantMap hints;
    };

    // On the bus at `address` (a private one: see PrivateSessionBus).
    explicit FakeNotificationService(QString address);
    ~FakeNotificationService() override;
    // Registers the service; false without the bus or when the name is taken.
    bool start();

    QList<Notice> notices;

public slots:
    Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                             const QString& summary, const QString& body,
                             const QStringList& actions, const QVariantMap& hints,
                             int expireTimeout);
    Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version,
                                              QString& specVersion);
    Q_SCRIPTABLE QStringList GetCapabilities();

private:
    QString m_address;
    QString m_connectionName;
    bool m_registered = false;
};

// A session bus of the test's own, so that notification services registered by tests running
// side by side never meet. The process's own session bus (where the keyring is) stays as it
// is: code under test reaches the private bus through connectionName(), programs the test
// starts through the DBUS_SESSION_BUS_ADDRESS this sets for as long as the bus lives.
class PrivateSessionBus {
public:
    ~PrivateSessionBus();
    bool start();

    const QString& address() const { return m_address; }
    // A connection to the bus, open while the bus lives.
    const QString& connectionName() const { return m_connectionName; }

private:
    // The bus's socket lives here and goes with it: the daemon leaves its socket file behind
    // however it ends.
    QTemporaryDir m_socketFolder;
    QProcess m_daemon;
    QString m_address;
    QString m_connectionName;
    std::optional<QByteArray> m_oldAddress;
};

} // namespace testsupport
