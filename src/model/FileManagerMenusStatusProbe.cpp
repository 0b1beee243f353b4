/*
 * Gathers the signs that the file-manager menus are in use and turns them into one yes or no with
 * a reason. A snapshot combines where the menus lie, the age of the helper's heartbeat, whether
 * the heartbeat file can be read, and a search of the process table. The decision is a pure
 * function of that snapshot, so it can be judged without touching the system. Readability of the
 * file is only reported and does not sway the decision.
 */
#include "model/FileManagerMenusStatusProbe.h"

#include "platform/PreferenceStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace FileManagerMenusStatusProbe {

namespace menus = platform::FileManagerMenus;

namespace {

// The clocks of the helper and the program may differ a little.
constexpr double kClockSlackSeconds = 60.0;

} // namespace

std::optional<QString> annotationsPath() {
    return platform::PreferenceStore::appGroupSuiteOrStandard().filePath();
}

// A heartbeat up to 60 seconds ahead of our clock still counts: 30 seconds ahead gives an age of
// -30 and a vote, 61 seconds ahead gives none. At the other end, an age of exactly fourteen days
// (1209600 seconds) still votes.
std::optional<int> election(std::optional<double> heartbeat, double nowSeconds) {
    if (!heartbeat)
        return std::nullopt;
    const double age = nowSeconds - *heartbeat;
    if (age < -kClockSlackSeconds || age > kHeartbeatFreshSeconds)
        return std::nullopt;
    return 1;
}

bool processRunning(const QString& programName) {
    const qint64 self = QCoreApplication::applicationPid();
    const uint uid = ::getuid();
    const QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        // Entries of /proc that are not numbers are not processes. Our own process and those of
        // other users are skipped before their files are opened.
        if (!numeric || pid == self || QFileInfo(proc.filePath(entry)).ownerId() != uid)
            continue;
        QFile cmdline(proc.filePath(entry) + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            // The arguments in cmdline are separated by NUL bytes; the first is the name the
            // program was started under, and only its last path component is compared.
            const QByteArray first = cmdline.read(4096).split('\0').value(0);
            if (!first.isEmpty() && QFileInfo(QFile::decodeName(first)).fileName() == programName)
                return true;
        }
        // A process can be started under another name or change its arguments, so the executable's
        // link is tried as well. An unreadable link gives an empty target and no match.
        const QString exe =
            QFileInfo(proc.filePath(entry) + QStringLiteral("/exe")).symLinkTarget();
        if (!exe.isEmpty() && QFileInfo(exe).fileName() == programName)
            return true;
    }
    return false;
}

Snapshot snapshot(const menus::Environment& environment, double nowSeconds) {
    Snapshot s;
    s.apiEnabled = menus::inEffect(environment);
    s.election = election(platform::PreferenceStore::appGroupSuiteOrStandard().doubleValue(
                              QLatin1String(menus::kHeartbeatKey)),
                          nowSeconds);
    const std::optional<QString> heartbeatFile = annotationsPath();
    s.annotationsReadable = heartbeatFile && QFileInfo(*heartbeatFile).isReadable();
    s.processAlive = processRunning(environment.helperName);
    return s;
}

Snapshot snapshot(double nowSeconds) {
    return snapshot(menus::Environment::current(), nowSeconds);
}

// The order matters: installed menus outweigh a vote against, and a vote against outweighs a
// running helper. An empty election equals neither 1 nor 2, so it falls through both tests.
Decision decide(const Snapshot& s) {
    if (s.apiEnabled)
        return {QStringLiteral("api"), true};
    if (s.election == 2)
        return {QStringLiteral("election.disabled"), false};
    if (s.processAlive)
        return {QStringLiteral("process"), true};
    if (s.election == 1)
        return {QStringLiteral("election.enabled"), true};
    return {QStringLiteral("noSignal"), false};
}

} // namespace FileManagerMenusStatusProbe
