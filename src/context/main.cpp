// brimvale-context: what a file manager's menu runs. It hands one command to the program
// through the shared suite and wakes the program to take it; when the suite cannot carry it
// (the settings folder cannot be written, or an earlier command still waits there), it hands
// the command to the running program directly, over its socket.
//
//     brimvale-context ACTION [--silent] [--] PATH...
//
// Exit status: 0 handed over, 2 bad input, 3 the command is switched off, 4 the command could
// not be written, 5 the program could not be woken or started. A command it could not hand
// over is never left behind to run later, and the user is told so by a desktop notification
// too: the file manager shows nothing of what the helper says.
#include "platform/FileManagerMenus.h"
#include "platform/InstanceSocket.h"
#include "platform/Locations.h"
#include "platform/PathText.h"
#include "platform/PreferenceStore.h"
#include "text/L10n.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QVariantMap>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <variant>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace menus = platform::FileManagerMenus;

namespace {

enum Status { handedOver = 0, badInput = 2, switchedOff = 3, notWritten = 4, notWoken = 5 };

// Any URL of the program's scheme makes it take the pending command; the rest is not read.
const QString kWakeUpUrl = QStringLiteral("lumera:context");
const QString kProgramName = QStringLiteral("brimvale");
// A command written earlier and not yet taken (the program is still starting) is waited for
// this long; it is never replaced.
constexpr int kWaitForPendingMs = 10000;
// A program started for the command has until the command would go stale to take it.
constexpr int kWaitForTakenMs = int(menus::kPendingStaleAfterSeconds * 1000);
constexpr int kPollMs = 100;
constexpr int kNotifyTimeoutMs = 3000;

struct Request {
    const menus::Item* item = nullptr;
    bool silent = false;
    QStringList paths;
};

// What the helper could not do, as the user reads it (in the interface language), with the
// line it writes for whoever ran it.
struct Failure {
    int status = badInput;
    QString line;
    QString told; // the notice's text; none for what only a caller can have got wrong
};

int fail(int status, const QString& message) {
    std::fprintf(stderr, "brimvale-context: %s\n", qPrintable(message));
    return status;
}

// Tells the user through the desktop's notification service, waiting briefly for it: the file
// manager that ran the helper shows nothing of its output.
void notify(const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.tarnwick.lumera"));
    message << QStringLiteral("Brimvale") << uint(0) << QString() << title << body << QStringList()
            << hints << int(-1);
    bus.call(message, QDBus::Block, kNotifyTimeoutMs);
}

int fail(const Failure& failure, const Request& request) {
    if (!failure.told.isEmpty())
        notify(L10n::s(QLatin1String(request.item->labelKey)), failure.told);
    return fail(failure.status, failure.line);
}

// Input only a caller can have got wrong: said to the caller alone.
Failure badArguments(const QString& line) {
    return {badInput, line, {}};
}

// A failure to hand the command over: the line says why, the notice that it was not carried out.
Failure notHandedOver(int status, const QString& line) {
    return {status, line, L10n::s(QStringLiteral("context.error.notHandedOver"))};
}

double nowSeconds() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The command as asked for, or what is wrong with it (`request` keeps what was read of it).
std::optional<Failure> parse(const QStringList& arguments, const QList<QByteArray>& raw,
                             Request& request) {
    if (arguments.isEmpty())
        return badArguments(QStringLiteral("usage: brimvale-context ACTION [--silent] [--] "
                                           "PATH..."));
    request.item = menus::itemById(arguments.first());
    if (!request.item) {
        QStringList known;
        for (const menus::Item& item : menus::items())
            known << QLatin1String(item.id);
        return badArguments(QStringLiteral("unknown action \"%1\" (one of: %2)")
                                .arg(arguments.first(), known.join(QStringLiteral(", "))));
    }
    bool options = true;
    std::optional<QByteArray> here;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (options && argument == QLatin1String("--silent")) {
            request.silent = true;
            continue;
        }
        if (options && argument.startsWith(QLatin1Char('-')))
            return badArguments(QStringLiteral("unknown option \"%1\"").arg(argument));
        // The command carries text: a path whose bytes text cannot carry (a name that is not
        // UTF-8), its own or its working folder's, would be looked for under another name.
        QByteArray native = raw.at(i);
        if (!native.startsWith('/')) {
            if (!here) {
                char* current = ::getcwd(nullptr, 0);
                here = current ? QByteArray(current) : QFile::encodeName(QDir::currentPath());
                std::free(current);
            }
            native = *here + '/' + native;
        }
        const std::optional<QString> text = platform::PathText::fromNative(native);
        if (!text) {
            const QString refusal =
                L10n::format(QStringLiteral("error.pathNotText"), QFile::decodeName(native));
            return Failure{badInput, refusal, refusal};
        }
        const QString path = QDir::cleanPath(*text);
        if (!QFileInfo::exists(path))
            return badArguments(QStringLiteral("no such file or folder: %1").arg(path));
        request.paths << path;
    }
    if (request.paths.isEmpty())
        return badArguments(QStringLiteral("no file or folder given for \"%1\"")
                                .arg(QLatin1String(request.item->id)));
    return std::nullopt;
}

bool pendingRecordIsFresh(const QVariantMap& values, double now) {
    const QVariant stamp = values.value(QLatin1String(menus::kPendingTimestampKey));
    if (stamp.typeId() != QMetaType::Double && stamp.typeId() != QMetaType::LongLong)
        return false;
    const double age = now - stamp.toDouble();
    return age >= -menus::kPendingStaleAfterSeconds && age <= menus::kPendingStaleAfterSeconds &&
           values.contains(QLatin1String(menus::kPendingActionKey));
}

enum class Written { yes, switchedOff, busy, failed };

// Writes the record and the heartbeat under the suite's lock, unless the switches forbid the
// command or an earlier command is still waiting there to be taken. `stamp` receives the
// record's time stamp, which tells it from any other.
Written writeRecord(platform::PreferenceStore& store, const Request& request, double& stamp) {
    Written outcome = Written::yes;
    const bool written = store.update([&](QVariantMap& values) {
        if (!menus::isOffered(values, *request.item)) {
            outcome = Written::switchedOff;
            return;
        }
        const double now = nowSeconds();
        if (pendingRecordIsFresh(values, now)) {
            outcome = Written::busy;
            return;
        }
        stamp = now;
        values.insert(QLatin1String(menus::kPendingTimestampKey), now);
        values.insert(QLatin1String(menus::kPendingActionKey),
                      QVariant::fromValue(menus::actionCode(request.item->action)));
        values.insert(QLatin1String(menus::kPendingPathsKey), request.paths);
        values.insert(QLatin1String(menus::kPendingSilentKey), request.silent);
        values.insert(QLatin1String(menus::kHeartbeatKey), now);
    });
    return written || outcome != Written::yes ? outcome : Written::failed;
}

struct FolderProblem {
    QString text;
    bool ours = false; // a folder of this user's alone, only not writable: its switches count
};

// What keeps the settings folder (or the suite in it) from carrying a command; nothing when it
// looks usable, or does not exist yet (it is then made).
std::optional<FolderProblem> folderProblem(const QString& folder, const QString& suite) {
    const QByteArray native = QFile::encodeName(folder);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return std::nullopt;
    if (S_ISLNK(st.st_mode) && ::stat(native.constData(), &st) != 0)
        return FolderProblem{
            QStringLiteral("the settings folder %1 is a link that leads nowhere").arg(folder)};
    if (!S_ISDIR(st.st_mode)) {
        const QString kind = S_ISREG(st.st_mode)    ? QStringLiteral("a file")
                             : S_ISFIFO(st.st_mode) ? QStringLiteral("a named pipe")
                             : S_ISSOCK(st.st_mode) ? QStringLiteral("a socket")
                                                    : QStringLiteral("a device");
        return FolderProblem{
            QStringLiteral("the settings folder %1 is %2, not a folder").arg(folder, kind)};
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return FolderProblem{
            QStringLiteral("the settings folder %1 is not private to this user").arg(folder)};
    if (::access(native.constData(), W_OK) != 0)
        return FolderProblem{QStringLiteral("the settings folder %1 cannot be written (%2)")
                                 .arg(folder, QString::fromLocal8Bit(std::strerror(errno))),
                             true};
    const QByteArray file = QFile::encodeName(suite);
    if (::lstat(file.constData(), &st) == 0 && ::access(file.constData(), W_OK) != 0)
        return FolderProblem{QStringLiteral("%1 cannot be written (%2)")
                                 .arg(suite, QString::fromLocal8Bit(std::strerror(errno))),
                             true};
    return std::nullopt;
}

// Whether the record written with `stamp` is still in the suite, not taken yet.
bool recordWaits(platform::PreferenceStore& store, double stamp) {
    bool waits = false;
    store.update([&](QVariantMap& values) {
        const QVariant there = values.value(QLatin1String(menus::kPendingTimestampKey));
        waits = there.isValid() && std::abs(there.toDouble() - stamp) < 1e-6;
    });
    return waits;
}

// Takes the record written with `stamp` back out of the suite, unless the program took it
// first: a command the user was told failed must never run later. True when it was withdrawn.
bool withdrawRecord(platform::PreferenceStore& store, double stamp) {
    bool withdrawn = false;
    store.update([&](QVariantMap& values) {
        const QVariant there = values.value(QLatin1String(menus::kPendingTimestampKey));
        if (!there.isValid() || std::abs(there.toDouble() - stamp) >= 1e-6)
            return;
        for (const char* key : {menus::kPendingTimestampKey, menus::kPendingActionKey,
                                menus::kPendingPathsKey, menus::kPendingSilentKey})
            values.remove(QLatin1String(key));
        withdrawn = true;
    });
    return withdrawn;
}

// The program started for a command, a child of ours until we end.
struct Started {
    pid_t pid = 0;
    // Whether it has ended, and how (`failed`: not by exiting 0, which a copy does that handed
    // the command's wake-up to one already running).
    bool ended = false;
    bool failed = false;
    QString how;

    void look() {
        if (ended)
            return;
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == 0 || (done < 0 && errno == EINTR))
            return;
        ended = true;
        if (done < 0)
            return; // not ours to wait for after all: it ran, nothing is known of its end
        failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        how = WIFEXITED(status) ? QStringLiteral("it ended with status %1").arg(WEXITSTATUS(status))
                                : QStringLiteral("it ended on signal %1").arg(WTERMSIG(status));
    }
};

// Starts the program installed beside us with the wake-up URL, in a session of its own, with
// nothing of our caller's: it outlives us, and a caller reading our pipes to their end would
// otherwise wait for as long as it runs. Its end is ours to see until we end.
std::variant<Started, QString> startProgram() {
    const QString program =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + kProgramName;
    if (!QFileInfo(program).isExecutable())
        return QStringLiteral("cannot find the program at ") + program;
    const QByteArray path = QFile::encodeName(program);
    const QByteArray url = kWakeUpUrl.toUtf8();
    // In the home folder, as a desktop starts programs; at the root when there is none.
    const QByteArray home =
        QFileInfo(QDir::homePath()).isDir() ? QFile::encodeName(QDir::homePath()) : "/";
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    for (int fd : {0, 1, 2})
        ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                           0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    ::posix_spawn_file_actions_addchdir_np(&actions, home.constData());
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char* argv[] = {const_cast<char*>(path.constData()), const_cast<char*>(url.constData()),
                    nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return QStringLiteral("cannot start %1 (%2)")
            .arg(program, QString::fromLocal8Bit(std::strerror(error)));
    Started started;
    started.pid = pid;
    return started;
}

// The program could not be started for the command, or ended without taking it.
Failure notStarted(const QString& why) {
    return {notWoken,
            QStringLiteral("Brimvale could not be started (%1); the command was not carried out")
                .arg(why),
            L10n::s(QStringLiteral("context.error.notStarted"))};
}

// Wakes the program for the record written with `stamp`: through the running copy's socket,
// else by starting the program, and then waits until the program has taken the record. When
// it cannot be, the record is withdrawn: nothing is left to run at a later start.
std::optional<Failure> wakeProgram(platform::PreferenceStore& store, double stamp, bool silent) {
    const platform::InstanceSocket::Answer answer =
        platform::InstanceSocket::send({kWakeUpUrl}, !silent);
    if (answer.taken)
        return std::nullopt;
    if (answer.answered && withdrawRecord(store, stamp))
        return notHandedOver(notWoken, QStringLiteral("the running program did not take the "
                                                      "command"));
    if (answer.answered)
        return std::nullopt;
    auto starting = startProgram();
    if (const QString* problem = std::get_if<QString>(&starting)) {
        if (withdrawRecord(store, stamp))
            return notStarted(*problem);
        return std::nullopt;
    }
    Started& started = std::get<Started>(starting);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (!recordWaits(store, stamp))
            return std::nullopt;
        started.look();
        const bool late = waited.elapsed() >= kWaitForTakenMs;
        // A copy that ended well handed the wake-up to one already running, which takes the
        // command in its own time.
        if ((started.ended && started.failed) || late) {
            if (!withdrawRecord(store, stamp))
                return std::nullopt; // taken at the last moment
            const QString why = started.failed
                                    ? started.how
                                    : QStringLiteral("it did not take the command in time");
            return notStarted(why);
        }
        QThread::msleep(kPollMs);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QList<QByteArray> raw;
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        raw << QByteArray(argv[i]);
        arguments << QFile::decodeName(raw.constLast());
    }

    Request request;
    if (const std::optional<Failure> failure = parse(arguments, raw, request))
        return request.item ? fail(*failure, request) : fail(failure->status, failure->line);

    // The program's settings folder, used only while it is the user's own; else where it would
    // be, to say what is wrong with it.
    QString refusal;
    const QString ownFolder = platform::Locations::configFolder(&refusal);
    const QString folder = ownFolder.isEmpty()
                               ? platform::Locations::configHome() + QStringLiteral("/brimvale")
                               : ownFolder;
    const QString suitePath = folder + QStringLiteral("/shared-preferences.json");
    // A folder that is no folder of this user's is not touched at all.
    std::optional<FolderProblem> unusable = folderProblem(folder, suitePath);
    if (ownFolder.isEmpty() && !unusable)
        unusable =
            FolderProblem{QStringLiteral("the settings folder cannot be used (%1)").arg(refusal)};
    platform::PreferenceStore* suite = nullptr;
    if (!unusable || unusable->ours)
        suite = platform::PreferenceStore::sharedSuite();
    const platform::InstanceSocket::Command command{qint64(menus::actionCode(request.item->action)),
                                                    request.paths, request.silent};
    const QString refused = QStringLiteral("\"%1\" is switched off in Brimvale's settings")
                                .arg(QLatin1String(request.item->id));

    QElapsedTimer waited;
    waited.start();
    std::optional<Started> started;
    for (;;) {
        double stamp = 0;
        const Written written = suite ? writeRecord(*suite, request, stamp) : Written::failed;
        if (written == Written::switchedOff)
            return fail(switchedOff, refused);
        if (written == Written::yes) {
            if (const std::optional<Failure> failure = wakeProgram(*suite, stamp, request.silent))
                return fail(*failure, request);
            return handedOver;
        }
        if (written == Written::failed && suite) {
            // The switches as far as they can be read.
            QVariantMap switches;
            for (const char* key : {menus::kMenuSwitch, request.item->switchKey})
                switches.insert(QLatin1String(key), suite->object(QLatin1String(key)));
            if (!menus::isOffered(switches, *request.item))
                return fail(switchedOff, refused);
        }
        // The suite cannot carry it now: straight to the running program, if there is one.
        const platform::InstanceSocket::Answer answer =
            platform::InstanceSocket::send({}, !request.silent, 2000, 10000, command);
        if (answer.taken)
            return handedOver;
        if (answer.answered)
            return fail(
                notHandedOver(notWoken,
                              QStringLiteral("the running program did not take the command")),
                request);
        if (written == Written::failed) {
            const std::optional<FolderProblem> problem =
                unusable ? unusable : folderProblem(folder, suitePath);
            const QString why =
                problem ? problem->text : QStringLiteral("cannot write ") + suitePath;
            return fail(notHandedOver(notWritten,
                                      QStringLiteral("cannot hand the command over: %1, and "
                                                     "Brimvale is not running to take it directly")
                                          .arg(why)),
                        request);
        }
        // An earlier command waits for the program: this one follows it once it is taken,
        // and never replaces it. No program runs to take it (it may have ended just after
        // the earlier command was handed over): it is started, for both.
        if (!started) {
            auto starting = startProgram();
            if (const QString* problem = std::get_if<QString>(&starting))
                return fail(notStarted(*problem), request);
            started = std::get<Started>(starting);
        }
        started->look();
        if (started->ended && started->failed)
            return fail(notStarted(started->how), request);
        if (waited.elapsed() >= kWaitForPendingMs)
            return fail(
                notHandedOver(notWritten, QStringLiteral("an earlier command is still waiting for "
                                                         "Brimvale to take it; this one was not "
                                                         "handed over, try again")),
                request);
        QThread::msleep(kPollMs);
    }
}
