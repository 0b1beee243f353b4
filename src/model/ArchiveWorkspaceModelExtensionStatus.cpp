// Whether the file-manager extension is on: judged, published, and traced for diagnostics.
#include "model/ArchiveWorkspaceModel.h"

#include "engines/SharedDefaults.h"
#include "model/FinderSyncStatusProbe.h"
#include "platform/Clock.h"
#include "platform/Locations.h"
#include "platform/PreferenceStore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// The diagnostics switch: the entry "window-diag-on" in the app-group container.
bool diagnosticsEnabled() {
    // Only presence counts: a file or a folder of this name will do and its content is not read,
    // but a link whose target is gone counts as off.
    return QFileInfo::exists(platform::Locations::appGroupContainer() +
                             QStringLiteral("/window-diag-on"));
}

} // namespace

// The field is written before the signal goes out, so a slot that reads it back sees the new
// value; an unchanged value emits nothing.
void ArchiveWorkspaceModel::setFinderSyncExtensionEnabled(bool enabled) {
    if (m_finderSyncExtensionEnabled == enabled)
        return;
    m_finderSyncExtensionEnabled = enabled;
    emit finderSyncExtensionEnabledChanged();
}

// Takes one snapshot and derives the published flag, the shared values and the optional JSON file
// from it, so the three agree with each other.
void ArchiveWorkspaceModel::refreshFinderSyncExtensionStatus() {
    const FinderSyncStatusProbe::Snapshot snapshot = FinderSyncStatusProbe::snapshot();
    const FinderSyncStatusProbe::Decision decision = FinderSyncStatusProbe::decide(snapshot);
    // With no reason remembered yet this is true, so the first call records its result even when
    // the flag already matches.
    const bool newReason =
        !m_lastFinderSyncProbeReason || *m_lastFinderSyncProbeReason != decision.reason;
    // Compared before the setter runs, since the setter overwrites the field and the two would
    // then be equal every time.
    const bool changed = m_finderSyncExtensionEnabled != decision.enabled;
    setFinderSyncExtensionEnabled(decision.enabled);
    // A repeated check with the same reason and result writes nothing, so diagStatusStamp tells
    // when the verdict last changed, not when it was last checked.
    if (!newReason && !changed)
        return;
    m_lastFinderSyncProbeReason = decision.reason;
    // Seconds with the fraction kept: 1500 ms becomes 1.5.
    const double stamp = double(m_clock->now().toMSecsSinceEpoch()) / 1000.0;
    sharedDefaults().update([&](QVariantMap& values) {
        values.insert(QStringLiteral("diagApiEnabled"), snapshot.apiEnabled);
        values.insert(QStringLiteral("diagExtProcessAlive"), snapshot.processAlive);
        values.insert(QStringLiteral("diagAnnotationsReadable"), snapshot.annotationsReadable);
        values.insert(QStringLiteral("diagEnableReason"), decision.reason);
        values.insert(QStringLiteral("diagEnableResult"), decision.enabled);
        // Without an election the key is removed, or the value of an earlier check would stand
        // beside the new ones.
        if (snapshot.election)
            values.insert(QStringLiteral("diagElection"),
                          QVariant::fromValue(qint64(*snapshot.election)));
        else
            values.remove(QStringLiteral("diagElection"));
        values.insert(QStringLiteral("diagStatusStamp"), stamp);
    });
    if (diagnosticsEnabled())
        writeExtensionStatusDiagnostics(snapshot, decision);
}

void ArchiveWorkspaceModel::writeExtensionStatusDiagnostics(
    const FinderSyncStatusProbe::Snapshot& snapshot,
    const FinderSyncStatusProbe::Decision& decision) {
    const QString container = platform::Locations::appGroupContainer();
    if (!QFileInfo(container).isDir())
        return;
    QJsonObject object;
    object.insert(QStringLiteral("checkedAt"), m_clock->now().toUTC().toString(Qt::ISODate));
    object.insert(QStringLiteral("enabled"), decision.enabled);
    object.insert(QStringLiteral("reason"), decision.reason);
    object.insert(QStringLiteral("apiEnabled"), snapshot.apiEnabled);
    // A missing election is written as an explicit null here, so the key is present in every file.
    object.insert(QStringLiteral("election"), snapshot.election ? QJsonValue(*snapshot.election)
                                                                : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("annotationsReadable"), snapshot.annotationsReadable);
    object.insert(QStringLiteral("processAlive"), snapshot.processAlive);
    // 0.0 stands for no stored launch time.
    object.insert(
        QStringLiteral("heartbeat"),
        sharedDefaults().doubleValue(QStringLiteral("extensionLastLaunch")).value_or(0.0));
    // QJsonObject keeps its keys sorted, and Indented is the pretty form.
    QSaveFile file(container + QStringLiteral("/extension-status-diag.json"));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    // QSaveFile puts the new content in place only on commit, so a reader finds the old file or
    // the complete new one.
    file.commit();
}

// The first program found wins, so with both installed gnome-control-center opens; with neither,
// nothing happens.
void ArchiveWorkspaceModel::openExtensionsSettings() {
    // No desktop here has a settings page for file-manager extensions; the settings program
    // itself is the nearest place.
    if (!QStandardPaths::findExecutable(QStringLiteral("gnome-control-center")).isEmpty())
        openPreferenceURL(QStringLiteral("gnome-control-center"));
    else if (!QStandardPaths::findExecutable(QStringLiteral("systemsettings")).isEmpty())
        openPreferenceURL(QStringLiteral("systemsettings"));
}

void ArchiveWorkspaceModel::openPreferenceURL(const QString& text) {
    // Only a known settings program, by name, without a shell.
    static const QStringList known = {QStringLiteral("gnome-control-center"),
                                      QStringLiteral("systemsettings")};
    // The whole text must match exactly, so a path or a name followed by arguments is turned away.
    if (!known.contains(text))
        return;
    const QString program = QStandardPaths::findExecutable(text);
    // Started detached, the settings program keeps running after this process ends.
    if (!program.isEmpty())
        QProcess::startDetached(program, {});
}
