/*
 * Finds the processes running this executable through /proc, and settles at start whether this
 * process serves or hands its items to one that already does. claim() asks over the local socket
 * first and takes a lock file only when nobody answers, then asks again before it listens. On the
 * serving side each connection goes from acceptConnections() through readFrom() to tell(), with
 * m_reading and m_incoming holding the ones whose line is unfinished. Messages wait in m_held
 * until startDelivering() is called.
 */
#include "app/AppSingleInstance.h"

#include "platform/InstanceSocket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <utility>

#include <unistd.h>

namespace AppSingleInstance {

namespace {

bool isTerminated(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A stat file that cannot be opened, as when the process ended after /proc was listed, counts
    // as terminated.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // "pid (comm) S ...": the command may hold spaces and parentheses, the state follows the
    // last closing parenthesis.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return true;
    // In "42 (a) b) Z 1" the last parenthesis is at index 8, so the state is the Z at index 10.
    const char state = text.at(close + 2);
    return state == 'Z' || state == 'X' || state == 'x';
}

} // namespace

QString executableOf(qint64 pid) {
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

QList<RunningCopy> sameBundleIDApplications() {
    QList<RunningCopy> copies;
    const qint64 self = ::getpid();
    const QString ownExe = executableOf(self);
    const uint uid = ::getuid();
    QList<qint64> pids;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        // The conversion fails for names that are not numbers, such as "self" or "sys", which
        // leaves only process folders.
        const qint64 pid = name.toLongLong(&ok);
        if (ok)
            pids.append(pid);
    }
    // The listing is ordered by name, which puts "10" before "9"; this makes the order numeric.
    std::sort(pids.begin(), pids.end());
    for (qint64 pid : pids) {
        if (pid != self) {
            if (QFileInfo(QStringLiteral("/proc/%1").arg(pid)).ownerId() != uid)
                continue;
            // Two unreadable links would both give an empty string and compare equal, so without
            // its own path this process lists only itself.
            if (ownExe.isEmpty() || executableOf(pid) != ownExe)
                continue;
        }
        copies.append({pid, pid == self ? ownExe : executableOf(pid),
                       pid == self ? false : isTerminated(pid)});
    }
    return copies;
}

QList<RunningCopy> otherInstances() {
    QList<RunningCopy> others;
    const qint64 self = ::getpid();
    for (const RunningCopy& copy : sameBundleIDApplications()) {
        if (copy.pid != self && !copy.terminated)
            others.append(copy);
    }
    return others;
}

QString serverPath() {
    return platform::InstanceSocket::serverPath();
}

} // namespace AppSingleInstance

namespace {

constexpr int kConnectTimeoutMs = 2000;
// Also limits how long claim() waits for the lock file in each attempt.
constexpr int kAnswerTimeoutMs = 10000;

} // namespace

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::isListening() const {
    return m_server && m_server->isListening();
}

InstanceChannel::Claim InstanceChannel::claim(const QStringList& items, bool activate) {
    const QString path = AppSingleInstance::serverPath();
    Claim result;
    if (path.isEmpty()) {
        result.role = Role::unclaimed;
        result.error = QStringLiteral("no private folder for the single-instance socket");
        return result;
    }
    // A running copy that answers settles the claim, whether or not it took the items.
    const auto handedToRunningCopy = [&] {
        // The role is not set when a copy answers but refuses: the result then keeps the default
        // from Claim, Role::failed.
        bool answered = false;
        if (auto pid = forward(items, activate, &answered)) {
            result.role = Role::forwarded;
            result.otherPid = *pid;
            return true;
        }
        if (answered)
            result.error = QStringLiteral("the running copy did not take the items");
        return answered;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (handedToRunningCopy())
            return result;
        // Only one starting copy at a time gets past this lock, so two copies started together
        // cannot both decide to run.
        QLockFile lock(path + QStringLiteral(".lock"));
        if (!lock.tryLock(kAnswerTimeoutMs)) {
            result.error = QStringLiteral("cannot lock ") + path + QStringLiteral(".lock");
            continue;
        }
        // Another copy may have begun to listen while this one waited for the lock. Without asking
        // again, the removal below would take away that copy's live socket.
        if (handedToRunningCopy())
            return result;
        // Nobody answers on the socket: what is left is from a copy that ended abnormally.
        QLocalServer::removeServer(path);
        auto* server = new QLocalServer(this);
        // The option has to be set before listen(), which creates the socket with the access it
        // names.
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (server->listen(path)) {
            m_server = server;
            connect(server, &QLocalServer::newConnection, this,
                    &InstanceChannel::acceptConnections);
            result.role = Role::primary;
            return result;
        }
        result.error = server->errorString();
        delete server;
    }
    result.role = Role::unclaimed;
    if (result.error.isEmpty())
        result.error = QStringLiteral("could not claim the single-instance socket");
    return result;
}

// An empty result means either that nobody answered or that the copy refused; only `answered`
// tells the two apart.
std::optional<qint64> InstanceChannel::forward(const QStringList& items, bool activate,
                                               bool* answered) {
    const platform::InstanceSocket::Answer answer =
        platform::InstanceSocket::send(items, activate, kConnectTimeoutMs, kAnswerTimeoutMs);
    // Once a copy of ours answers, this process does not run, whatever the copy said.
    *answered = answer.answered;
    if (!answer.taken)
        return std::nullopt;
    return answer.pid;
}

void InstanceChannel::acceptConnections() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The peer is checked before any of its bytes are read and before it can push another
        // connection out of m_reading.
        if (!platform::InstanceSocket::peerIsThisUser(int(socket->socketDescriptor()))) {
            socket->abort();
            continue;
        }
        if (m_reading.size() >= kMaxOpenConnections)
            drop(m_reading.constFirst());
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(m_idleTimeout);
        connect(idle, &QTimer::timeout, this, [this, socket] { drop(socket); });
        idle->start();
        m_reading.append(socket);
        m_incoming.insert(socket, {QByteArray(), idle});
        // QObject emits destroyed before it deletes its children, so forget() can still stop the
        // timer, and the pointer serves only as a key.
        connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes that came before readyRead was connected would otherwise wait for a signal that
        // may not come again.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void InstanceChannel::readFrom(QLocalSocket* socket) {
    const auto incoming = m_incoming.find(socket);
    if (incoming == m_incoming.end())
        return; // answered already, or being closed
    QByteArray& buffer = incoming->bytes;
    // Earlier bytes held no newline, or the message would have ended, so only the new ones are
    // searched.
    const qsizetype searchFrom = buffer.size();
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf('\n', searchFrom);
    // The newline is not counted: a line of exactly kMaxMessageBytes passes, and one byte more is
    // dropped whether or not its end has arrived.
    if (end > kMaxMessageBytes || (end < 0 && buffer.size() > kMaxMessageBytes)) {
        drop(socket);
        return;
    }
    if (end < 0) {
        // Moving to the back keeps the longest quiet connection first, the one acceptConnections()
        // drops when full.
        m_reading.removeOne(socket);
        m_reading.append(socket);
        incoming->idle->start();
        return;
    }
    // Copied before forget(), which erases the entry `buffer` refers to. Anything sent after the
    // newline is ignored, since later reads find no entry.
    const QByteArray line = buffer.left(end);
    forget(socket);
    const std::optional<platform::InstanceSocket::Message> message =
        platform::InstanceSocket::decodeMessage(line);
    // The answer goes out before the items are handled, so the waiting copy can end at once.
    socket->write(platform::InstanceSocket::encodeReply(message.has_value(), ::getpid()));
    socket->flush();
    socket->disconnectFromServer();
    if (message)
        tell(*message);
}

void InstanceChannel::drop(QLocalSocket* socket) {
    // Forgotten first, so signals raised by the abort find no entry to work on.
    forget(socket);
    socket->abort();
    socket->deleteLater();
}

// May run twice for one socket, after its message and again on its destruction; the second call
// finds nothing and returns.
void InstanceChannel::forget(QLocalSocket* socket) {
    m_reading.removeOne(socket);
    const auto incoming = m_incoming.find(socket);
    if (incoming == m_incoming.end())
        return;
    incoming->idle->stop();
    m_incoming.erase(incoming);
}

void InstanceChannel::startDelivering() {
    // Set before the loop, or tell() would put each message back into m_held. The exchange empties
    // the list, so a second call repeats nothing.
    m_delivering = true;
    for (const platform::InstanceSocket::Message& message : std::exchange(m_held, {}))
        tell(message);
}

void InstanceChannel::tell(const platform::InstanceSocket::Message& message) {
    if (!m_delivering) {
        m_held.append(message);
        return;
    }
    // A message with a command still goes on to messageReceived, so receivers get both signals for
    // it.
    if (message.command)
        emit commandReceived(message.command->action, message.command->paths,
                             message.command->silent);
    emit messageReceived(message.items, message.activate);
}
