// brimvale-context: what a file manager's menu runs. It hands one command to the program
// through the shared suite and wakes the program to take it.
//
//     brimvale-context ACTION [--silent] [--] PATH...
//
// Exit status: 0 handed over, 2 bad input, 3 the command is switched off, 4 the command could
// not be written, 5 the program could not be woken.
#include "platform/FileManagerMenus.h"
#include "platform/InstanceSocket.h"
#include "platform/PreferenceStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <optional>
#include <variant>

namespace menus = platform::FileManagerMenus;

namespace {

enum Status { handedOver = 0, badInput = 2, switchedOff = 3, notWritten = 4, notWoken = 5 };

// Any URL of the program's scheme makes it take the pending command; the rest is not read.
const QString kWakeUpUrl = QStringLiteral("lumera:context");
const QString kProgramName = QStringLiteral("brimvale");
// A command written earlier and not yet taken is waited for this long before it is replaced,
// so two commands chosen in quick succession both run.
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

// Writes the record and the heartbeat under the suite's lock. Gives false when the switches
// forbid the command (`*allowed` false) or the suite could not be written.
bool writeRecord(platform::PreferenceStore& store, const Request& request, bool* allowed) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        bool busy = false;
        *allowed = true;
        const bool written = store.update([&](QVariantMap& values) {
            *allowed = menus::isOffered(values, *request.item);
            if (!*allowed)
                return;
            const double now = nowSeconds();
            busy = pendingRecordIsFresh(values, now) && waited.elapsed() < kWaitForPendingMs;
            if (busy)
                return;
            values.insert(QLatin1String(menus::kPendingTimestampKey), now);
            values.insert(QLatin1String(menus::kPendingActionKey),
                          QVariant::fromValue(menus::actionCode(request.item->action)));
            values.insert(QLatin1String(menus::kPendingPathsKey), request.paths);
            values.insert(QLatin1String(menus::kPendingSilentKey), request.silent);
            values.insert(QLatin1String(menus::kHeartbeatKey), now);
        });
        if (!*allowed || !written)
            return false;
        if (!busy)
            return true;
        QThread::msleep(kPollMs);
    }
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

    bool allowed = true;
    if (!writeRecord(platform::PreferenceStore::appGroupSuiteOrStandard(), request, &allowed)) {
        if (!allowed)
            return fail(switchedOff, QStringLiteral("\"%1\" is switched off in Brimvale's settings")
                                         .arg(QLatin1String(request.item->id)));
        return fail(notWritten,
                    QStringLiteral("cannot write the command to ") +
                        platform::PreferenceStore::appGroupSuiteOrStandard().filePath());
    }
    if (const std::optional<QString> problem = wakeProgram(request.silent))
        return fail(notWoken, *problem);
    return handedOver;
}
