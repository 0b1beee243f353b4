/*
 * Holds main windows off screen for as long as a process-wide flag is set. suppress() sets the
 * flag and hides what is visible; the observers then queue another hide when a window is shown or
 * activated, or when the application becomes active. restore() clears the flag, shows one window
 * and closes the rest. The observers work only after installVisibilityObserver() has run, while
 * enforceWhileSuppressed() does the same hiding on request.
 */
#include "app/SilentWindowSuppressor.h"

#include "app/AppWindows.h"
#include "app/SingleMainWindowGuard.h"
#include "app/WindowDiag.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>

#include <algorithm>

namespace SilentWindowSuppressor {

namespace {

bool g_isSuppressed = false;
bool g_observersInstalled = false;
QSet<int> g_suppressedWindowNumbers;

// An event filter runs before the window has handled the event itself, so the hiding waits for the
// event loop.
void reSuppressLater(std::optional<int> windowNumber) {
    // The state is read again when the queued step runs, so a restore in between wins.
    QMetaObject::invokeMethod(
        qApp, [windowNumber] { suppressWindowsNow(windowNumber); }, Qt::QueuedConnection);
}

class VisibilityObserver : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (g_isSuppressed && (type == QEvent::Show || type == QEvent::WindowActivate)) {
            // Installed on the application, the filter also sees objects that are no widgets; the
            // cast turns those into null. Child widgets receive Show too, hence the isWindow()
            // test.
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->isWindow())
                reSuppressLater(AppWindows::number(widget));
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

bool isSuppressed() {
    return g_isSuppressed;
}
const QSet<int>& suppressedWindowNumbers() {
    return g_suppressedWindowNumbers;
}

void installVisibilityObserver() {
    // Without an application object the flag stays false, so a later call can still install.
    if (g_observersInstalled || !qApp)
        return;
    g_observersInstalled = true;
    qApp->installEventFilter(new VisibilityObserver(qApp));
    // Activation names no window, so every visible main window is checked.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                     [](Qt::ApplicationState state) {
                         if (g_isSuppressed && state == Qt::ApplicationActive)
                             reSuppressLater(std::nullopt);
                     });
}

void suppress(const QString& reason) {
    g_isSuppressed = true;
    // Hidden windows are listed for the diagnostic count only; the loop skips them. The number set
    // grows over repeated calls: if one call hides two windows and the next hides none, both
    // record 2 as orderedOut.
    const QList<QWidget*> windows = SingleMainWindowGuard::mainWindows(true);
    for (QWidget* w : windows) {
        if (!w->isVisible())
            continue;
        g_suppressedWindowNumbers.insert(AppWindows::number(w));
        w->hide();
    }
    WindowDiag::record(
        QStringLiteral("silent.windowSuppressed"), QStringLiteral("静默动作：进入窗口抑制态"),
        {{QStringLiteral("reason"), reason},
         {QStringLiteral("orderedOut"), QString::number(g_suppressedWindowNumbers.size())},
         {QStringLiteral("existingWindows"), QString::number(windows.size())}});
}

void restore(const QString& reason) {
    if (!g_isSuppressed)
        return;
    // Cleared before show(), or the observer would queue a hide for the very window being
    // restored. Hides already queued find the flag off and do nothing.
    g_isSuppressed = false;
    const QList<QWidget*> windows = SingleMainWindowGuard::mainWindows(true);
    if (!windows.isEmpty()) {
        // The lowest number wins, as in SingleMainWindowGuard::enforce(), so the burst below
        // agrees with this choice. Of windows 3, 5 and 8, window 3 is shown while 5 and 8 are
        // closed.
        QWidget* keep =
            *std::min_element(windows.cbegin(), windows.cend(), [](QWidget* a, QWidget* b) {
                return AppWindows::number(a) < AppWindows::number(b);
            });
        keep->show();
        keep->raise();
        keep->activateWindow();
        for (QWidget* w : windows) {
            // A window that refuses to close is not marked, so mainWindows(true) goes on listing
            // it.
            if (w != keep && w->close())
                AppWindows::markClosed(w, true);
        }
    }
    g_suppressedWindowNumbers.clear();
    // Twelve ticks 0.1 s apart cover about 1.2 s, to catch extra main windows that appear just
    // after the restore.
    SingleMainWindowGuard::enforceBurst(kRestoreBurstTicks, kRestoreBurstInterval);
    WindowDiag::record(QStringLiteral("silent.windowRestored"),
                       QStringLiteral("静默结束：主窗口已放回屏幕"),
                       {{QStringLiteral("reason"), reason},
                        {QStringLiteral("restored"),
                         windows.isEmpty() ? QStringLiteral("0") : QStringLiteral("1")}});
}

void enforceWhileSuppressed() {
    if (!g_isSuppressed)
        return;
    for (QWidget* w : SingleMainWindowGuard::mainWindows(false)) {
        g_suppressedWindowNumbers.insert(AppWindows::number(w));
        w->hide();
        WindowDiag::record(QStringLiteral("silent.windowReSuppressed"),
                           QStringLiteral("静默期间主窗口又露出来了，已再次摘出"));
    }
}

// Only visible main windows are listed, so the number of a dialog matches nothing and the dialog
// stays. With main windows 4 and 9 visible, a trigger of 9 hides 9 and leaves 4 to its own event.
void suppressWindowsNow(std::optional<int> triggeredByWindowNumber) {
    if (!g_isSuppressed)
        return;
    for (QWidget* w : SingleMainWindowGuard::mainWindows(false)) {
        const int number = AppWindows::number(w);
        if (triggeredByWindowNumber && *triggeredByWindowNumber != number)
            continue;
        g_suppressedWindowNumbers.insert(number);
        w->hide();
        WindowDiag::record(QStringLiteral("silent.windowReSuppressed"),
                           QStringLiteral("静默期间窗口刚露头即被摘掉"),
                           {{QStringLiteral("windowNumber"), QString::number(number)}});
    }
}

// The observers stay on the application, so g_observersInstalled keeps its value; clearing it
// would let a second filter in.
void resetForTesting() {
    g_isSuppressed = false;
    g_suppressedWindowNumbers.clear();
}

} // namespace SilentWindowSuppressor
