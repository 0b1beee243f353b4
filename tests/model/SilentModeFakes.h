#pragma once

#include "platform/WindowHooks.h"

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

namespace modeltest {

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

// The window side of silent mode, as a state a test reads and changes: whether the program is
// hidden or active, and every suppress, restore and reveal the model asked for.
struct FakeWindowState {
    bool hidden = false;
    bool active = true;
    bool onScreen = true;
    int hides = 0;
    int reveals = 0;
    QStringList suppressed;
    QStringList restored;

    void install() {
        platform::WindowHooks::SilentWindowServices s;
        s.suppress = [this](const QString& reason) {
            suppressed << reason;
            onScreen = false;
        };
        s.enforceWhileSuppressed = [] {};
        s.enforceSingleMainWindow = [](const QString&) {};
        s.hideApplication = [this] {
            ++hides;
            hidden = true;
            active = false;
        };
        s.applicationHidden = [this] { return hidden; };
        s.applicationActive = [this] { return active; };
        s.hasOnScreenMainWindow = [this] { return onScreen; };
        platform::WindowHooks::installSilentWindowServices(s);
        platform::WindowHooks::installSilentWindowRestorer(
            [this](const QString& reason) { restored << reason; });
        platform::WindowHooks::installMainAppRevealer([this] {
            ++reveals;
            hidden = false;
            active = true;
            onScreen = true;
        });
    }
    static void uninstall() {
        platform::WindowHooks::installSilentWindowServices({});
        platform::WindowHooks::installSilentWindowRestorer({});
        platform::WindowHooks::installMainAppRevealer({});
    }
};

} // namespace modeltest
