#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The per-user socket on which the running copy of the program takes what later launches and
// the file-manager helper hand it: one JSON line {"items": [...], "activate": bool} in (the
// helper may add "command": {"action": n, "paths": [...], "silent": bool}), one JSON line
// {"taken": bool, "pid": n} back.
namespace platform::InstanceSocket {

// In $XDG_RUNTIME_DIR when it is a folder of this user's that others can neither write in nor
// enter (not a link), else in a folder of this user's alone (0700, checked) in the temporary
// folder or the user's state folder; empty when no such folder can be had (there is then no
// channel).
QString serverPath();

struct Answer {
    bool answered = false; // a copy of this user's took the connection
    bool taken = false;    // and said it took the items
    qint64 pid = 0;        // the copy's process, as it reported it (else as the kernel saw it)
};

// A file-manager command handed over whole, for when the shared settings cannot carry it.
// Only the helper sends one: items opened with the program (a URL included) never become one.
struct Command {
    qint64 action = 0;
    QStringList paths;
    bool silent = false;
    bool operator==(const Command& other) const = default;
};

// Hands `items` (and `command`, when given) to the copy listening on the socket. A listener of
// another user is never spoken to.
Answer send(const QStringList& items, bool activate, int connectTimeoutMs = 2000,
            int answerTimeoutMs = 10000, const std::optional<Command>& command = std::nullopt);

// The message and its reading, and the reply, shared with the listening side. A message whose
// command is malformed is no message.
QByteArray encodeMessage(const QStringList& items, bool activate,
                         const std::optional<Command>& command = std::nullopt);
struct Message {
    QStringList items;
    bool activate = false;
    std::optional<Command> command;
};
std::optional<Message> decodeMessage(const QByteArray& line);
QByteArray encodeReply(bool taken, qint64 pid);

// Whether the process at the other end of the connected local socket `fd` runs as this user,
// as the kernel saw it connect. `pid`, when given, receives that process's id if it does.
bool peerIsThisUser(int fd, qint64* pid = nullptr);

} // namespace platform::InstanceSocket
