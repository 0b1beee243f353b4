/*
 * Gathers signals about a helper extension into a snapshot and reduces them to an on/off decision
 * with a reason. The snapshot step does the lookups, including a walk through /proc; the decision
 * step looks only at the values it is given, so it also works on a snapshot built by hand.
 */
#include "model/FinderSyncStatusProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace FinderSyncStatusProbe {

std::optional<QString> annotationsURL() {
    return std::nullopt;
}

std::optional<int> election(const QString& bundleId) {
    // Without an annotations file there is nothing to read.
    Q_UNUSED(bundleId);
    return std::nullopt;
}

bool processRunning(const QString& bundleId) {
    const qint64 self = QCoreApplication::applicationPid();
    const QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        // Entries of /proc that are not whole numbers are not processes.
        if (!numeric || pid == self)
            continue;
        QFile cmdline(proc.filePath(entry) + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            // The arguments are separated by NUL bytes, so the first piece is the program as it
            // was started. A process that ended since the listing, or has no arguments, gives
            // nothing here and the search goes on.
            const QByteArray first = cmdline.read(4096).split('\0').value(0);
            if (!first.isEmpty() && QFileInfo(QFile::decodeName(first)).fileName() == bundleId)
                return true;
        }
        // The link is empty when it cannot be read, which counts as no match.
        const QString exe =
            QFileInfo(proc.filePath(entry) + QStringLiteral("/exe")).symLinkTarget();
        if (!exe.isEmpty() && QFileInfo(exe).fileName() == bundleId)
            return true;
    }
    return false;
}

Snapshot snapshot() {
    Snapshot s;
    // No desktop here answers for file-manager extensions.
    s.apiEnabled = false;
    s.election = election(kExtensionBundleId);
    const std::optional<QString> annotations = annotationsURL();
    s.annotationsReadable = annotations && QFileInfo(*annotations).isReadable();
    s.processAlive = processRunning(kExtensionBundleId);
    return s;
}

Decision decide(const Snapshot& s) {
    if (s.apiEnabled)
        return {QStringLiteral("api"), true};
    // An election without a value equals neither 2 nor 1. The order matters: 2 wins over a running
    // process, while 1 is reached only when no process was found.
    if (s.election == 2)
        return {QStringLiteral("election.disabled"), false};
    if (s.processAlive)
        return {QStringLiteral("process"), true};
    if (s.election == 1)
        return {QStringLiteral("election.enabled"), true};
    return {QStringLiteral("noSignal"), false};
}

} // namespace FinderSyncStatusProbe
