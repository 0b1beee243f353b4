// brimvale-context: what a file manager's menu runs. It hands one command to the program
// through the shared suite and wakes the program to take it; when the suite cannot carry it
// (the settings folder cannot be written, or an earlier command still waits there), it hands
// the command to the running program directly, over its socket.
//
//     brimvale-context ACTION [--silent] [--] PATH...
//
// Exit status: 0 handed over, 2 bad input, 3 the command is switched off, 4 the command could
// not be written, 5 the program could not be woken.
#include "platform/FileManagerMenus.h"
#include "platform/InstanceSocket.h"
#include "platform/Locations.h"
#include "platform/PreferenceStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <variant>

#include <sys/stat.h>
#include <unistd.h>

namespace menus = platform::FileManagerMenus;

namespace {

enum Status { handedOver = 0, badInput = 2, switchedOff = 3, notWritten = 4, notWoken = 5 };

// Any URL of the program's scheme makes it take the pending command; the rest is not read.
const QString kWakeUpUrl = QStringLiteral("lumera:context");
const QString kProgramName = QStringLiteral("brimvale");
// A command written earlier and not yet taken (the program is still starting) is waited for
// this long; it is never replaced.
constexpr int kWaitForPendingMs = 10000;
constexpr int kPollMs = 100;

struct Request {
    const menus::Item* item = nullptr;
    bool silent = false;
    QStringList paths;
};

int fail(int status, const QString& message) {
    std::fprintf(stderr, "brimvale-context: %s\n", qPrintable(message));
    return status;
}

double nowSeconds() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The command as asked for, or the message that says what is wrong with it.
std::variant<Request, QString> parse(const QStringList& arguments, const QList<QByteArray>& raw) {
    Request request;
    if (arguments.isEmpty())
        return QStringLiteral("usage: brimvale-context ACTION [--silent] [--] PATH...");
    request.item = menus::itemById(arguments.first());
    if (!request.item) {
        QStringList known;
        for (const menus::Item& item : menus::items())
            known << QLatin1String(item.id);
        return QStringLiteral("unknown action \"%1\" (one of: %2)")
            .arg(arguments.first(), known.join(QStringLiteral(", ")));
    }
    bool options = true;
    const QDir here(QDir::currentPath());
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
            return QStringLiteral("unknown option \"%1\"").arg(argument);
        // The record holds text: a name the system does not spell as text cannot be handed on.
        if (QFile::encodeName(argument) != raw.at(i))
            return QStringLiteral("cannot hand over a name that is not valid text: %1")
                .arg(argument);
        const QString path = QDir::cleanPath(
            argument.startsWith(QLatin1Char('/')) ? argument : here.absoluteFilePath(argument));
        if (!QFileInfo::exists(path))
            return QStringLiteral("no such file or folder: %1").arg(path);
        request.paths << path;
    }
    if (request.paths.isEmpty())
        return QStringLiteral("no file or folder given for \"%1\"")
            .arg(QLatin1String(request.item->id));
    return request;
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
// command or an earlier command is still waiting there to be taken.
Written writeRecord(platform::PreferenceStore& store, const Request& request) {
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

// Through the running copy's socket, else by starting the program installed beside us.
std::optional<QString> wakeProgram(bool silent) {
    const platform::InstanceSocket::Answer answer =
        platform::InstanceSocket::send({kWakeUpUrl}, !silent);
    if (answer.taken)
        return std::nullopt;
    if (answer.answered)
        return QStringLiteral("the running program did not take the command");
    const QString program =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + kProgramName;
    if (!QFileInfo(program).isExecutable())
        return QStringLiteral("cannot find the program at ") + program;
    // The program outlives us: it must not hold on to our caller's pipes, or a caller reading
    // them to their end would wait for as long as the program runs.
    QProcess starting;
    starting.setProgram(program);
    starting.setArguments({kWakeUpUrl});
    starting.setWorkingDirectory(QDir::homePath());
    starting.setStandardInputFile(QProcess::nullDevice());
    starting.setStandardOutputFile(QProcess::nullDevice());
    starting.setStandardErrorFile(QProcess::nullDevice());
    if (!starting.startDetached())
        return QStringLiteral("cannot start ") + program;
    return std::nullopt;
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

    const auto parsed = parse(arguments, raw);
    if (const QString* message = std::get_if<QString>(&parsed))
        return fail(badInput, *message);
    const Request& request = std::get<Request>(parsed);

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
    bool started = false;
    for (;;) {
        const Written written = suite ? writeRecord(*suite, request) : Written::failed;
        if (written == Written::switchedOff)
            return fail(switchedOff, refused);
        if (written == Written::yes) {
            if (const std::optional<QString> problem = wakeProgram(request.silent))
                return fail(notWoken, *problem);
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
            return fail(notWoken, QStringLiteral("the running program did not take the command"));
        if (written == Written::failed) {
            const std::optional<FolderProblem> problem =
                unusable ? unusable : folderProblem(folder, suitePath);
            const QString why =
                problem ? problem->text : QStringLiteral("cannot write ") + suitePath;
            return fail(notWritten,
                        QStringLiteral("cannot hand the command over: %1, and Brimvale is not "
                                       "running to take it directly")
                            .arg(why));
        }
        // An earlier command waits for the program: this one follows it once it is taken,
        // and never replaces it. No program runs to take it (it may have ended just after
        // the earlier command was handed over): it is started, for both.
        if (!started) {
            started = true;
            if (const std::optional<QString> problem = wakeProgram(true))
                return fail(notWoken, *problem);
        }
        if (waited.elapsed() >= kWaitForPendingMs)
            return fail(notWritten,
                        QStringLiteral("an earlier command is still waiting for Brimvale to take "
                                       "it; this one was not handed over, try again"));
        QThread::msleep(kPollMs);
    }
}
