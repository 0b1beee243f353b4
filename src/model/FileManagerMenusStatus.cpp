// Whether the file-manager extension is on: judged, published, and traced for diagnostics; and
// installing its menus for the user.
#include "model/FileManagerCommands.h"
#include "model/WorkspaceSettings.h"

#include "engines/ArchiveFileTypes.h"
#include "model/FileManagerMenusStatusProbe.h"
#include "platform/Clock.h"
#include "platform/FileManagerMenus.h"
#include "platform/Locations.h"
#include "platform/PreferenceStore.h"
#include "platform/PrivateFiles.h"
#include "platform/Prompts.h"
#include "text/L10n.h"
#include "text/SharedDefaults.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace menus = platform::FileManagerMenus;

namespace {

// The diagnostics switch: any entry "window-diag-on" in the state folder, while that is the
// user's own.
bool diagnosticsEnabled() {
    const QString folder = platform::Locations::stateFolder();
    // lstat looks at the entry itself and does not follow it, so even a dangling link of that name
    // turns the diagnostics on. An empty state folder means they are off.
    struct stat st {};
    return !folder.isEmpty() &&
           ::lstat(QFile::encodeName(folder + QStringLiteral("/window-diag-on")).constData(),
                   &st) == 0;
}

// This user's Dolphin menus as the switches and the interface language stand now.
QList<menus::ServiceMenu> userServiceMenus() {
    // A folder name no command line can carry: the helper is then looked for on the PATH.
    const QString helper =
        menus::execArgument(menus::helperProgram()).value_or(QLatin1String(menus::kHelperName));
    platform::PreferenceStore& suite = sharedDefaults();
    // The keys come from the table of default toggles, so a toggle added there reaches the menus
    // with no change here. Each value is passed on as the suite returns it.
    QVariantMap switches;
    for (const QString& key : WorkspaceSettings::fileManagerMenuDefaultToggles().keys())
        switches.insert(key, suite.object(key));
    return menus::dolphinServiceMenus(
        switches, {menus::menuTexts({}, [](const QString& key) { return L10n::s(key); })}, helper,
        ArchiveFileTypes::openableTypes());
}

} // namespace

// The signal goes out only when the value really changes, so listeners may react to it without
// comparing. The member is set first, so a listener that reads it back sees the new value.
void FileManagerCommands::setFileManagerMenusEnabled(bool enabled) {
    if (m_fileManagerMenusEnabled == enabled)
        return;
    m_fileManagerMenusEnabled = enabled;
    emit fileManagerMenusEnabledChanged();
}

// Takes one snapshot, lets the probe decide, publishes the result, and records it in the shared
// suite only when the result or its reason has changed. The last reason starts out empty, so the
// first call always records.
void FileManagerCommands::refreshFileManagerMenusStatus() {
    // The heartbeat is kept in seconds, the clock gives milliseconds: 1500 ms becomes 1.5.
    const double now = double(m_clock->now().toMSecsSinceEpoch()) / 1000.0;
    const FileManagerMenusStatusProbe::Snapshot snapshot =
        FileManagerMenusStatusProbe::snapshot(m_fileManagers(), now);
    const FileManagerMenusStatusProbe::Decision decision =
        FileManagerMenusStatusProbe::decide(snapshot);
    // The reason is compared apart from the result, since one can change without the other: going
    // from "process" to "api" leaves the menus enabled and emits no signal, yet is recorded.
    const bool newReason =
        !m_lastFileManagerMenusProbeReason || *m_lastFileManagerMenusProbeReason != decision.reason;
    // Must be worked out before the setter runs; after it the member equals the decision and no
    // change could be seen.
    const bool changed = m_fileManagerMenusEnabled != decision.enabled;
    setFileManagerMenusEnabled(decision.enabled);
    // Repeated refreshes with the same outcome do not write to the shared suite. The stamp below
    // therefore tells when the outcome last changed, not when it was last checked.
    if (!newReason && !changed)
        return;
    m_lastFileManagerMenusProbeReason = decision.reason;
    sharedDefaults().update([&](QVariantMap& values) {
        values.insert(QStringLiteral("diagApiEnabled"), snapshot.apiEnabled);
        values.insert(QStringLiteral("diagExtProcessAlive"), snapshot.processAlive);
        values.insert(QStringLiteral("diagAnnotationsReadable"), snapshot.annotationsReadable);
        values.insert(QStringLiteral("diagEnableReason"), decision.reason);
        values.insert(QStringLiteral("diagEnableResult"), decision.enabled);
        // Without a vote the key is removed, so that a vote from an earlier check does not stand
        // beside the new reason.
        if (snapshot.election)
            values.insert(QStringLiteral("diagElection"),
                          QVariant::fromValue(qint64(*snapshot.election)));
        else
            values.remove(QStringLiteral("diagElection"));
        values.insert(QStringLiteral("diagStatusStamp"), now);
    });
    if (diagnosticsEnabled())
        writeExtensionStatusDiagnostics(snapshot, decision);
}

// Reached only from a refresh that recorded something, so the file shows the latest change of
// outcome. Each call builds the whole object anew and keeps nothing from the previous one.
void FileManagerCommands::writeExtensionStatusDiagnostics(
    const FileManagerMenusStatusProbe::Snapshot& snapshot,
    const FileManagerMenusStatusProbe::Decision& decision) {
    const QString container = platform::Locations::stateFolder();
    if (container.isEmpty())
        return;
    QJsonObject object;
    object.insert(QStringLiteral("checkedAt"), m_clock->now().toUTC().toString(Qt::ISODate));
    object.insert(QStringLiteral("enabled"), decision.enabled);
    object.insert(QStringLiteral("reason"), decision.reason);
    object.insert(QStringLiteral("apiEnabled"), snapshot.apiEnabled);
    // An absent vote is written as an explicit null, so the key is there in every file; the shared
    // suite drops the key instead.
    object.insert(QStringLiteral("election"), snapshot.election ? QJsonValue(*snapshot.election)
                                                                : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("annotationsReadable"), snapshot.annotationsReadable);
    object.insert(QStringLiteral("processAlive"), snapshot.processAlive);
    // The snapshot carries only the vote drawn from the heartbeat, so the raw time is read again
    // here. 0.0 stands for no heartbeat at all.
    object.insert(QStringLiteral("heartbeat"),
                  sharedDefaults().doubleValue(QLatin1String(menus::kHeartbeatKey)).value_or(0.0));
    // QJsonObject keeps its keys sorted, and Indented is the pretty form. The file names the
    // user's folders: the user's alone, like the folder.
    platform::PrivateFiles::write(container + QStringLiteral("/extension-status-diag.json"),
                                  QJsonDocument(object).toJson(QJsonDocument::Indented));
}

bool FileManagerCommands::canEnableFileManagerMenus() const {
    return menus::canBeEnabled(m_fileManagers());
}

void FileManagerCommands::refreshFileManagerMenus() {
    menus::refreshUserServiceMenus(m_fileManagers(), userServiceMenus());
}

// Installs for the file managers found, tells the user in one alert how each went, and then judges
// the status again.
void FileManagerCommands::installFileManagerMenus() {
    // Read once and kept, so the message about nautilus-python speaks of the same environment the
    // installation worked with.
    const menus::Environment environment = m_fileManagers();
    const menus::InstallResult result =
        menus::installForUser(environment, menus::extensionSource(), userServiceMenus());

    QStringList lines;
    bool failed = false;
    // Each result has three states: no value adds no line, an empty string is success, and any
    // other text is the error shown to the user. Success may still need a hint, when the menus are
    // in place but nautilus-python is not present.
    if (result.nautilus) {
        failed = failed || !result.nautilus->isEmpty();
        if (!result.nautilus->isEmpty())
            lines << L10n::format("settings.finderSync.install.nautilusFailed", *result.nautilus);
        else if (environment.nautilusPythonPresent)
            lines << L10n::s(QStringLiteral("settings.finderSync.install.nautilus"));
        else
            lines << L10n::s(QStringLiteral("settings.finderSync.install.nautilusNeedsPython"));
    }
    if (result.dolphin) {
        failed = failed || !result.dolphin->isEmpty();
        lines << (result.dolphin->isEmpty()
                      ? L10n::s(QStringLiteral("settings.finderSync.install.dolphin"))
                      : L10n::format("settings.finderSync.install.dolphinFailed", *result.dolphin));
    }
    // No line means that neither file manager gave a result. That counts as a failure, or the
    // alert would report success with nothing installed.
    if (lines.isEmpty()) {
        failed = true;
        lines << L10n::s(QStringLiteral("settings.finderSync.install.noFileManager"));
    }
    platform::AlertRequest request;
    // One failure is enough for the warning style and the failure heading, but both lines are
    // still shown. If the first succeeds and the second returns an error text, the user reads a
    // warning with one good line and one bad.
    request.style = failed ? platform::AlertStyle::warning : platform::AlertStyle::informational;
    request.message = failed ? L10n::s(QStringLiteral("settings.finderSync.install.failed"))
                             : L10n::s(QStringLiteral("settings.finderSync.install.done"));
    request.informative = lines.join(QStringLiteral("\n\n"));
    request.buttons = {L10n::s(QStringLiteral("common.close"))};
    m_prompts->alert(request);
    // The installation may have changed what the probe finds, so the published state is brought up
    // to date at once.
    refreshFileManagerMenusStatus();
}
