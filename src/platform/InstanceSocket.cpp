#include "platform/InstanceSocket.h"

#include "platform/Locations.h"
#include "platform/PrivateFiles.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::InstanceSocket {

namespace {

constexpr qsizetype kMaxAnswerBytes = 64 * 1024;

timeval asTimeval(int milliseconds) {
    return {milliseconds / 1000, (milliseconds % 1000) * 1000};
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// One line, within the time left; nothing when the peer closes first or time runs out.
std::optional<QByteArray> readLine(int fd, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QByteArray buffer;
    while (!buffer.contains('\n')) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || buffer.size() > kMaxAnswerBytes)
            return std::nullopt;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        buffer.append(chunk, n);
    }
    return buffer.left(buffer.indexOf('\n'));
}

// A runtime folder that others may write in (a shared 1777 one) lets another user put a
// listener at the socket's name first, and every start would then run as a second copy; one
// they may enter could lead them to a socket made for us alone. Judged through the folder
// itself, so that a link is never taken for it.
bool isOwnPrivateFolder(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const UniqueFd folder(::open(QFile::encodeName(QDir::cleanPath(path)).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    return folder.get() >= 0 && ::fstat(folder.get(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IXGRP | S_IWOTH | S_IXOTH)) == 0;
}

} // namespace

QString serverPath() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!isOwnPrivateFolder(folder)) {
        // A name in the shared temporary folder could be taken first by another local user,
        // who would then receive every command: the socket goes in a folder of this user's
        // own there, or, when that name is taken, one in the program's state folder.
        std::optional<QString> own;
        try {
            own =
                PrivateFiles::ownFolder(Locations::temporaryFolder() +
                                            QStringLiteral("/brimvale-runtime-%1").arg(::getuid()),
                                        false);
        } catch (const std::filesystem::filesystem_error&) {
        }
        if (!own) {
            const QString state = Locations::stateFolder();
            if (state.isEmpty())
                return {};
            own = PrivateFiles::ownFolder(state + QStringLiteral("/runtime"), false);
        }
        if (!own)
            return {};
        folder = *own;
    }
    return QDir::cleanPath(folder) +
           QStringLiteral("/com.tarnwick.lumera-%1.socket").arg(::getuid());
}

QByteArray encodeMessage(const QStringList& items, bool activate,
                         const std::optional<Command>& command) {
    QJsonObject message{{QStringLiteral("items"), QJsonArray::fromStringList(items)},
                        {QStringLiteral("activate"), activate}};
    if (command) {
        message.insert(
            QStringLiteral("command"),
            QJsonObject{{QStringLiteral("action"), command->action},
                        {QStringLiteral("paths"), QJsonArray::fromStringList(command->paths)},
                        {QStringLiteral("silent"), command->silent}});
    }
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<Message> decodeMessage(const QByteArray& line) {
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject())
        return std::nullopt;
    Message message;
    for (const QJsonValue& value : doc.object().value(QStringLiteral("items")).toArray()) {
        if (value.isString())
            message.items.append(value.toString());
    }
    message.activate = doc.object().value(QStringLiteral("activate")).toBool();
    const QJsonValue command = doc.object().value(QStringLiteral("command"));
    if (command.isUndefined())
        return message;
    // Taken whole or not at all: a command missing a part is refused, so its sender knows.
    const QJsonObject fields = command.toObject();
    const QJsonValue action = fields.value(QStringLiteral("action"));
    const QJsonValue silent = fields.value(QStringLiteral("silent"));
    const QJsonValue paths = fields.value(QStringLiteral("paths"));
    if (!action.isDouble() || action.toDouble() != double(action.toInteger()) || !silent.isBool() ||
        !paths.isArray() || paths.toArray().isEmpty())
        return std::nullopt;
    Command taken{action.toInteger(), {}, silent.toBool()};
    for (const QJsonValue& path : paths.toArray()) {
        if (!path.isString())
            return std::nullopt;
        taken.paths.append(path.toString());
    }
    message.command = std::move(taken);
    return message;
}

QByteArray encodeReply(bool taken, qint64 pid) {
    const QJsonObject reply{{QStringLiteral("taken"), taken}, {QStringLiteral("pid"), pid}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
}

bool peerIsThisUser(int fd, qint64* pid) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid())
        return false;
    if (pid)
        *pid = peer.pid;
    return true;
}

Answer send(const QStringList& items, bool activate, int connectTimeoutMs, int answerTimeoutMs,
            const std::optional<Command>& command) {
    Answer answer;
    const QByteArray path = QFile::encodeName(serverPath());
    sockaddr_un address{};
    if (path.isEmpty() || path.size() >= qsizetype(sizeof address.sun_path))
        return answer;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return answer;
    // A listener whose queue is full makes connect() wait; not longer than this.
    const timeval connectLimit = asTimeval(connectTimeoutMs);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &connectLimit, sizeof connectLimit);
    int connected = -1;
    do {
        connected =
            ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0)
        return answer;

    qint64 peerPid = 0;
    if (!peerIsThisUser(socket.get(), &peerPid))
        return answer;
    answer.answered = true;
    answer.pid = peerPid;

    const timeval answerLimit = asTimeval(answerTimeoutMs);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &answerLimit, sizeof answerLimit);
    if (!writeAll(socket.get(), encodeMessage(items, activate, command)))
        return answer;
    const std::optional<QByteArray> line = readLine(socket.get(), answerTimeoutMs);
    if (!line)
        return answer;
    const QJsonObject reply = QJsonDocument::fromJson(*line).object();
    answer.taken = reply.value(QStringLiteral("taken")).toBool();
    answer.pid = reply.value(QStringLiteral("pid")).toInteger(answer.pid);
    return answer;
}

} // namespace platform::InstanceSocket
