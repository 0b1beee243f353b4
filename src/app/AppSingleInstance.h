#pragma once

#include "platform/InstanceSocket.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QTimer;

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

// The per-user socket: in $XDG_RUNTIME_DIR when that is the user's own private folder, else in
// a folder of the user's alone; empty when there is none.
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

    // A start hands over what it was given on its command line, and the system gives it at
    // most 6 MiB of arguments, 2 MiB under the usual stack limit. In JSON, a full list of the
    // usual size of short names made absolute in a folder 100 characters deep comes to about
    // 11 MB, and a list of absolute paths at the system's ceiling to under 6 MiB: a connection
    // that sends more than this is no start of ours.
    static constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;
    // Connections still sending at once; with the size above this bounds what is held. Past it
    // the connection quiet the longest goes: a copy of ours writes its whole message as soon as
    // it is connected, so that one is the least likely to be a start on its way, while turning
    // the newcomer away would let a stuck client keep every later start out.
    static constexpr int kMaxOpenConnections = 8;
    // A connection that sends nothing new for this long is closed; setIdleTimeout changes it
    // for the connections that come after.
    static constexpr std::chrono::milliseconds kIdleTimeout{5000};
    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }

signals:
    void messageReceived(const QStringList& items, bool activate);
    // A file-manager command handed over whole by the helper; told before the message's items.
    void commandReceived(qint64 action, const QStringList& paths, bool silent);

private:
    std::optional<qint64> forward(const QStringList& items, bool activate, bool* answered);
    void acceptConnections();
    void readFrom(QLocalSocket* socket);
    void drop(QLocalSocket* socket);
    void forget(QLocalSocket* socket);
    void tell(const platform::InstanceSocket::Message& message);

    struct Incoming {
        QByteArray bytes;
        QTimer* idle = nullptr;
    };

    QLocalServer* m_server = nullptr;
    std::chrono::milliseconds m_idleTimeout = kIdleTimeout;
    // The connections whose message has not ended, the one quiet the longest first.
    QList<QLocalSocket*> m_reading;
    QHash<QLocalSocket*, Incoming> m_incoming;
    bool m_delivering = false;
    QList<platform::InstanceSocket::Message> m_held;
};
