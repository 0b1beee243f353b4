#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Completion notices of silent file-manager commands, through the desktop's notification
// service (org.freedesktop.Notifications on the session bus). There is no permission to ask for
// on these desktops: notices count as allowed while the service answers, and as refused while
// it does not. One instance for the process, used on the main thread.
class ContextCompletionNotifier final : public QObject {
    Q_OBJECT
public:
    // The permission states the diagnostics name.
    enum Status { notDetermined = 0, denied = 1, authorized = 2, provisional = 3, ephemeral = 4 };

    static ContextCompletionNotifier& shared();

    // Learns early whether notices can be shown, at most once per process, and not while the
    // program is hidden.
    void prepareAuthorization();
    // Posts a notice and gives whether the service took it.
    QCoro::Task<bool> postAndConfirm(QString title, QString body);
    // Opens the desktop's notification settings, where a settings program is known.
    void openNotificationSettings();
    // From now on the service is asked on the named bus connection (an empty name: the
    // session bus), and what was learned about the service before is forgotten.
    void useConnection(const QString& name);

    const std::optional<int>& lastStatus() const { return m_lastStatus; }
    bool didRequestAuthorization() const { return m_didRequestAuthorization; }
    // The name diagnostics give a status.
    static QString describeStatus(int status);

    // How long one question to the service may take.
    static constexpr int kCallTimeoutMs = 5000;

private:
    QCoro::Task<int> currentStatus();
    QCoro::Task<> readAndMarkStatus();
    void markStatus(int status, const QString& note);
    QCoro::Task<bool> deliver(QString title, QString body);

    std::optional<int> m_lastStatus;
    bool m_didRequestAuthorization = false;
    QString m_connectionName;
    quint64 m_connectionGeneration = 0; // counts the changes of connection
};
