/*
 * Turns named events into samples of the windows and running copies, and writes them out as JSON
 * together with a few totals. An event comes through the queued entry or straight on the main
 * thread, passes the switch, updates the shared process state, gets its snapshot, joins the
 * bounded list, and then the whole list is saved again. The launch series and the guard's reports
 * feed this same path. A refused second launch goes round it: that report touches neither the
 * switch nor the samples. The shared state has no lock, so whatever reads or changes it belongs on
 * the main thread.
 */
#include "app/WindowDiag.h"

#include "app/AppSingleInstance.h"
#include "app/AppWindows.h"
#include "app/SingleMainWindowGuard.h"
#include "platform/ChromeLog.h"
#include "platform/Locations.h"
#include "platform/PreferenceStore.h"
#include "platform/PrivateFiles.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace DiagnosticsGate {

// lstat looks at the entry itself, so even a link that leads nowhere turns recording on. The
// empty-folder test must come first: without it the path would become "/window-diag-on", at the
// root of the file system.
bool isEnabled() {
    // Only a switch in a state folder of the user's own counts.
    const QString folder = platform::Locations::stateFolder();
    struct stat st {};
    return !folder.isEmpty() &&
           ::lstat(QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kSwitchName))
                       .constData(),
                   &st) == 0;
}

} // namespace DiagnosticsGate

namespace WindowDiag {

namespace {

struct State {
    QList<QJsonObject> samples;
    // A running maximum, kept apart from the samples, so a peak is still known after the sample
    // that showed it has been dropped.
    int maxVisibleMainWindows = 0;
    bool multiWindowDetected = false;
    // -1 stands for "no count seen yet". It differs from every real count, so even a first count
    // of 0 is reported as a change.
    int lastMainWindowCount = -1;
};

State& state() {
    static State s;
    return s;
}

// The launch series' pending samples hang on this object, so that they can be called off.
QPointer<QObject>& seriesContext() {
    // A QPointer, because the application owns the object as its parent: when the application
    // goes, this turns null by itself and a later series makes a new one instead of using a
    // dangling pointer.
    static QPointer<QObject> context;
    return context;
}

QString isoNow() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// With no usable folder the write is skipped silently; the values put in the shared suite do not
// depend on it.
void writeJson(const QString& fileName, const QJsonObject& object) {
    // The state folder, made when missing, only while it is the user's own: the samples name
    // files and folders of the user, so only the user may look in.
    const QString folder = platform::Locations::stateFolder();
    if (folder.isEmpty())
        return;
    platform::PrivateFiles::write(folder + QLatin1Char('/') + fileName,
                                  QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// Saves the totals twice, in the shared suite and in the JSON file, and only the file carries the
// samples. The file is built anew from memory on each call.
void persist() {
    State& s = state();
    // Read once, so that the suite and the file get the same number.
    const int closed = SingleMainWindowGuard::closedExtraWindowCount();
    if (platform::PreferenceStore* suite = platform::PreferenceStore::sharedSuite()) {
        suite->update([&](QVariantMap& values) {
            values.insert(QStringLiteral("diagWinMaxVisible"), qint64(s.maxVisibleMainWindows));
            values.insert(QStringLiteral("diagWinMultiWindowDetected"), s.multiWindowDetected);
            values.insert(QStringLiteral("diagWinClosedExtras"), qint64(closed));
            values.insert(QStringLiteral("diagWinPID"), qint64(::getpid()));
        });
    }
    QJsonArray samples;
    for (const QJsonObject& sample : s.samples)
        samples.append(sample);
    writeJson(QLatin1String(kFileName),
              QJsonObject{{QStringLiteral("updatedAt"), isoNow()},
                          {QStringLiteral("maxVisibleMainWindows"), s.maxVisibleMainWindows},
                          {QStringLiteral("multiWindowDetected"), s.multiWindowDetected},
                          {QStringLiteral("closedExtraWindows"), closed},
                          {QStringLiteral("samples"), samples}});
}

QString decimalText(double seconds) {
    return ChromeLog::formatNumber(seconds);
}

} // namespace

void record(const QString& event, const std::optional<QString>& note, const Extra& extra) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The lambda copies its arguments, since the caller's references may be gone when it runs. The
    // queued connection defers the work even for a caller already on the main thread, so the
    // snapshot shows the windows as they are then, not at the time of the call.
    QMetaObject::invokeMethod(
        app, [event, note, extra] { recordOnMain(event, note, extra); }, Qt::QueuedConnection);
}

void recordOnMain(const QString& event, const std::optional<QString>& note, const Extra& extra) {
    // Tested before any state changes: events that arrive while the switch is off leave no trace
    // in the counts or the maximum.
    if (!DiagnosticsGate::isEnabled())
        return;
    const int count = int(SingleMainWindowGuard::mainWindows(false).size());
    State& s = state();
    s.lastMainWindowCount = count;
    s.maxVisibleMainWindows = std::max(s.maxVisibleMainWindows, count);
    if (count > 1)
        s.multiWindowDetected = true;

    // The snapshot comes first and the event's own keys are laid over it. Insertion replaces an
    // equal key, so an extra named "pid" would hide the snapshot's value.
    QJsonObject sample = snapshot(count);
    sample.insert(QStringLiteral("event"), event);
    if (note)
        sample.insert(QStringLiteral("note"), *note);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        sample.insert(it.key(), it.value());
    s.samples.append(sample);
    // Drops from the front, the oldest end: with 40 samples held, the 41st pushes out the first.
    while (s.samples.size() > kMaxSamples)
        s.samples.removeFirst();
    persist();
}

void startLaunchSeries(double timeScale) {
    recordOnMain(QStringLiteral("launch.seriesStart"), QStringLiteral("启动采样开始"));
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // A second call reuses the living object, so its samples are added to those still pending and
    // one deletion cancels them all.
    if (!seriesContext())
        seriesContext() = new QObject(app);
    for (double delay : kLaunchSeriesDelays) {
        const QString text = decimalText(delay);
        // The delay becomes whole milliseconds: 1.5 gives 1500 at scale 1, and 15 at scale 0.01.
        // The label keeps the unscaled delay, so event names stay the same in tests. The switch is
        // tested again as each timer fires, so it can be turned on or off midway through a series.
        QTimer::singleShot(int(delay * 1000.0 * timeScale), seriesContext(), [text] {
            recordOnMain(QStringLiteral("launch.sample@") + text + QLatin1Char('s'),
                         QStringLiteral("启动后 ") + text + QStringLiteral(" 秒采样"));
        });
    }
}

void recordDuplicateInstance(qint64 selfPID, qint64 otherPID, const QString& otherPath) {
    // One reading of the clock serves both records. The JSON text stops at whole seconds, while
    // the suite keeps the fraction: 1700000000500 ms is stored as 1700000000.5.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QJsonObject object{{QStringLiteral("at"), now.toString(Qt::ISODate)},
                             {QStringLiteral("event"), QStringLiteral("launch.duplicateInstance")},
                             {QStringLiteral("selfPID"), selfPID},
                             {QStringLiteral("otherPID"), otherPID},
                             {QStringLiteral("otherPath"), otherPath},
                             {QStringLiteral("bundleID"), QLatin1String(kBundleIdentifier)}};
    if (platform::PreferenceStore* suite = platform::PreferenceStore::sharedSuite()) {
        suite->update([&](QVariantMap& values) {
            values.insert(QStringLiteral("diagWinDuplicateAt"),
                          double(now.toMSecsSinceEpoch()) / 1000.0);
            values.insert(QStringLiteral("diagWinDuplicateSelfPID"), selfPID);
            values.insert(QStringLiteral("diagWinDuplicateOtherPID"), otherPID);
            values.insert(QStringLiteral("diagWinDuplicateOtherPath"), otherPath);
        });
    }
    writeJson(QLatin1String(kDuplicateFileName), object);
}

// Describes the present moment without changing any state. The main window count is the caller's,
// so the sample agrees with the totals updated from the same number; "windowCount" is the length
// of the full window list and may differ.
QJsonObject snapshot(int mainWindowCount) {
    const qint64 selfPid = ::getpid();
    QJsonArray instances;
    // Qt knows only this process's activation, so other copies are reported as inactive whatever
    // their real state.
    const bool appActive = qApp && QGuiApplication::applicationState() == Qt::ApplicationActive;
    for (const AppSingleInstance::RunningCopy& copy :
         AppSingleInstance::sameBundleIDApplications()) {
        instances.append(QJsonObject{
            {QStringLiteral("pid"), copy.pid},
            {QStringLiteral("isSelf"), copy.pid == selfPid},
            {QStringLiteral("active"), copy.pid == selfPid && appActive},
            {QStringLiteral("path"), copy.path.isEmpty() ? QStringLiteral("?") : copy.path}});
    }
    QJsonArray windows;
    const QList<QWidget*> all = AppWindows::list();
    for (QWidget* w : all) {
        windows.append(QJsonObject{
            {QStringLiteral("number"), AppWindows::number(w)},
            {QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className())},
            {QStringLiteral("title"), w->windowTitle()},
            {QStringLiteral("visible"), w->isVisible()},
            {QStringLiteral("panel"), AppWindows::isPanel(w)},
            {QStringLiteral("isMain"), qApp && QApplication::activeWindow() == w},
            {QStringLiteral("canBecomeMain"), !AppWindows::isPanel(w) && !AppWindows::isSheet(w)},
            {QStringLiteral("sheet"), AppWindows::isSheet(w)}});
    }
    return QJsonObject{
        {QStringLiteral("at"), isoNow()},
        {QStringLiteral("pid"), selfPid},
        {QStringLiteral("instanceCount"), instances.size()},
        {QStringLiteral("instances"), instances},
        {QStringLiteral("visibleMainWindowCount"), mainWindowCount},
        {QStringLiteral("windowCount"), all.size()},
        {QStringLiteral("windows"), windows},
        // Desktop applications here have one kind of presence: a regular one.
        {QStringLiteral("activationPolicy"), 0},
        // There is no application-wide hiding on these desktops; without an application
        // object nothing is on screen.
        {QStringLiteral("appHidden"), qApp == nullptr},
        {QStringLiteral("appActive"), appActive},
        {QStringLiteral("closedExtraWindowsSoFar"),
         SingleMainWindowGuard::closedExtraWindowCount()},
    };
}

int lastMainWindowCount() {
    return state().lastMainWindowCount;
}
void setLastMainWindowCount(int count) {
    state().lastMainWindowCount = count;
}
int maxVisibleMainWindows() {
    return state().maxVisibleMainWindows;
}
bool multiWindowDetected() {
    return state().multiWindowDetected;
}
int sampleCount() {
    return int(state().samples.size());
}

void resetForTesting() {
    // Deleting the context drops its pending timers, so no old sample can land in the fresh state.
    // Deleting null is harmless when no series was started. The guard's count of closed windows is
    // not reset here.
    delete seriesContext();
    state() = State{};
}

namespace {

// The guard keeps the window count and closes extra windows; it tells this log what it saw
// through its reporter, so it needs nothing of the log.
void fewMainWindows(int count) {
    // Repeated polls with an unchanged count add nothing: 1, 1, 2 after a fresh start gives two
    // samples. The new count is stored even while the switch is off, as recordOnMain would then
    // return before storing it.
    if (count != lastMainWindowCount()) {
        setLastMainWindowCount(count);
        recordOnMain(QStringLiteral("poll.mainWindowCount"), QStringLiteral("主窗口数量变化"));
    }
}

void closingExtraWindows(const QString& reason, int count, int keptNumber,
                         const QStringList& closedNumbers) {
    // Queued, so no snapshot or file write happens inside the guard's call. The note keeps the
    // numbers of the call itself: 3 windows found and 2 closed, say, whatever the later snapshot
    // counts.
    record(QStringLiteral("guard.closedExtraWindows"),
           QStringLiteral("检测到 %1 个主窗口，保留最早的一个、关闭 %2 个")
               .arg(count)
               .arg(closedNumbers.size()),
           {{QStringLiteral("reason"), reason},
            {QStringLiteral("keptWindowNumber"), QString::number(keptNumber)},
            {QStringLiteral("closedWindowNumbers"), closedNumbers.join(QLatin1Char(','))}});
}

} // namespace

void installGuardReporter() {
    // The order matters: the first function takes the plain count, the second the details of a
    // closing.
    SingleMainWindowGuard::setReporter({&fewMainWindows, &closingExtraWindows});
}

} // namespace WindowDiag
