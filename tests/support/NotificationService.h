#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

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

    FakeNotificationService();
    ~FakeNotificationService() override;
    // Registers the service; false without a session bus or when the name is taken.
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
    QString m_connectionName;
    bool m_registered = false;
};

// A session bus of this test process's own, so that notification services registered by tests
// running side by side never meet. Must start before the process first touches the session bus.
class PrivateSessionBus {
public:
    ~PrivateSessionBus();
    bool start();

private:
    QProcess m_daemon;
};

} // namespace testsupport
