#pragma once

#include "platform/InstanceSocket.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;

// Running copies of this program, and the channel through which a second copy hands what it
// was asked to open to the first one.
namespace AppSingleInstance {

struct RunningCopy {
    qint64 pid = 0;
    QString path; // the executable; empty when it cannot be read
    bool terminated = false;
};

// The processes of this user that run this program's executable, this process included,
// in process-id order (read from /proc).
QList<RunningCopy> sameBundleIDApplications();
// The entries above other than this process and not terminated.
QList<RunningCopy> otherInstances();
// The executable of a process, or empty.
QString executableOf(qint64 pid);

// The per-user socket: in $XDG_RUNTIME_DIR when set, else in a folder of the user's alone;
// empty when there is none.
QString serverPath();

} // namespace AppSingleInstance

// The single-instance channel. claim() decides, under a lock, whether this process runs (it
// then listens and receives what later copies forward) or hands its items to the copy that
// runs already.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,   // this process runs; messageReceived() reports later copies' items
        forwarded, // the running copy took the items; this process should end with status 0
        failed,    // a copy runs but did not take the items
        unclaimed, // no copy answers and the socket cannot be made: runs on its own
    };
    struct Claim {
        Role role = Role::failed;
        qint64 otherPid = 0; // the running copy, when forwarded
        QString error;
    };

    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // `items` are what this copy was asked to open (absolute paths and URLs as typed).
    Claim claim(const QStringList& items, bool activate = true);
    bool isListening() const;
    // What arrived before the program could act on it (a copy may forward while this one is
    // still starting) is held until now, then told; from now on it is told as it comes.
    void startDelivering();

    static constexpr qint64 kMaxMessageBytes = 1024 * 1024;

signals:
    void messageReceived(const QStringList& items, bool activate);
    // A file-manager command handed over whole by the helper; told before the message's items.
    void commandReceived(qint64 action, const QStringList& paths, bool silent);

private:
    std::optional<qint64> forward(const QStringList& items, bool activate, bool* answered);
    void acceptConnections();
    void readFrom(QLocalSocket* socket);
    void tell(const platform::InstanceSocket::Message& message);

    QLocalServer* m_server = nullptr;
    bool m_delivering = false;
    QList<platform::InstanceSocket::Message> m_held;
};
