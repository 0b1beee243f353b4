/*
 * Finds main windows by looking for a marker widget in their tree, and closes all visible ones but
 * one. enforce() does a single pass; start() and enforceBurst() repeat it from two independent
 * timers, so that windows appearing late are caught as well. The passes share one re-entry flag
 * and one running total. The timers belong to the application object, which should exist before
 * either burst starts.
 */
#include "app/SingleMainWindowGuard.h"

#include "app/AppWindows.h"
#include "app/WindowConfigView.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace MainSceneMarker {

// Searches depth first. The view is tested before the depth limit, so a marker at level 40 is
// still found and level 41 is not visited.
bool contains(const QWidget* view, int depth) {
    if (qobject_cast<const WindowConfigView*>(view))
        return true;
    if (depth >= kMaxDepth)
        return false;
    for (const QObject* child : view->children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        // A dialog can be a child of a main window in the object tree, yet it is a window of its
        // own; its content must not count for the parent.
        if (widget && !widget->isWindow() && contains(widget, depth + 1))
            return true;
    }
    return false;
}

} // namespace MainSceneMarker

namespace SingleMainWindowGuard {

namespace {

bool g_isEnforcing = false;
int g_closedExtraWindowCount = 0;
QPointer<QTimer> g_burstTimer;
QPointer<QTimer> g_restoreBurstTimer;
int g_restoreBurstTicksRemaining = 0;

Reporter& reporter() {
    static Reporter r;
    return r;
}

QTimer* makeTimer(int intervalMs) {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(intervalMs);
    return timer;
}

} // namespace

void setReporter(const Reporter& r) {
    reporter() = r;
}

QList<QWidget*> mainWindows(bool includeOrderedOut) {
    QList<QWidget*> result;
    for (QWidget* w : AppWindows::list()) {
        const bool visible = w->isVisible();
        // A hidden window needs both the caller's request and no closed mark; a visible one is
        // considered whatever its mark says.
        if (!visible && (!includeOrderedOut || AppWindows::isClosed(w)))
            continue;
        if (AppWindows::isPanel(w) || AppWindows::isSheet(w))
            continue;
        if (MainSceneMarker::contains(w, 0))
            result.append(w);
    }
    return result;
}

int enforce(const QString& reason) {
    // Closing a window runs its close handling, which may lead back here; the nested call must not
    // start closing from a second list.
    if (g_isEnforcing)
        return 0;
    const QList<QWidget*> windows = mainWindows(false);
    const int count = int(windows.size());
    if (count < 2) {
        if (reporter().fewMainWindows)
            reporter().fewMainWindows(count);
        return 0;
    }
    g_isEnforcing = true;
    // min_element keeps the first of equal numbers, i.e. the one earlier in the list.
    QWidget* keep = *std::min_element(windows.cbegin(), windows.cend(), [](QWidget* a, QWidget* b) {
        return AppWindows::number(a) < AppWindows::number(b);
    });
    // Of windows 7, 2 and 5, window 2 is kept and 7 and 5 are listed here. Closing one may destroy
    // another, so the pointers are guarded and tested again before use.
    QList<QPointer<QWidget>> extras;
    QStringList closedNumbers;
    for (QWidget* w : windows) {
        if (w == keep)
            continue;
        extras.append(w);
        closedNumbers << QString::number(AppWindows::number(w));
    }
    const int extraCount = int(extras.size());
    if (reporter().closingExtraWindows)
        reporter().closingExtraWindows(reason, count, AppWindows::number(keep), closedNumbers);
    for (const QPointer<QWidget>& w : extras) {
        if (w && w->close())
            AppWindows::markClosed(w, true);
    }
    g_closedExtraWindowCount += extraCount;
    g_isEnforcing = false;
    return extraCount;
}

void start() {
    enforce(QStringLiteral("start"));
    // The pass above has already run by now; only a second timer is avoided.
    if (g_burstTimer)
        return;
    QTimer* timer = makeTimer(kLaunchBurstIntervalMs);
    g_burstTimer = timer;
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ticks] {
        *ticks += 1;
        enforce(QStringLiteral("launchBurst"));
        if (*ticks >= kLaunchBurstTicks) {
            timer->stop();
            // The timer is still emitting its own signal, so its deletion is deferred. Clearing
            // the pointer at once makes launchBurstRunning() false without waiting for that.
            timer->deleteLater();
            g_burstTimer = nullptr;
        }
    });
    timer->start();
}

void enforceBurst(int ticks, double intervalSeconds) {
    // Both timers would count down the same counter, so the old one has to stop before the new
    // count is set.
    if (g_restoreBurstTimer) {
        g_restoreBurstTimer->stop();
        g_restoreBurstTimer->deleteLater();
        g_restoreBurstTimer = nullptr;
    }
    g_restoreBurstTicksRemaining = ticks;
    QTimer* timer = makeTimer(int(intervalSeconds * 1000.0));
    g_restoreBurstTimer = timer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        // The pass comes before the count is tested: with `ticks` at 0 it enforces once, the
        // counter drops to -1 and the timer stops.
        enforce(QStringLiteral("restoreBurst"));
        g_restoreBurstTicksRemaining -= 1;
        if (g_restoreBurstTicksRemaining <= 0) {
            timer->stop();
            timer->deleteLater();
            // If the pass led to another enforceBurst(), the pointer already holds the newer timer
            // and must be left alone.
            if (g_restoreBurstTimer == timer)
                g_restoreBurstTimer = nullptr;
        }
    });
    timer->start();
}

int closedExtraWindowCount() {
    return g_closedExtraWindowCount;
}
bool launchBurstRunning() {
    return !g_burstTimer.isNull();
}
int restoreBurstTicksRemaining() {
    return g_restoreBurstTicksRemaining;
}

void resetForTesting() {
    // Deleting the timers ends their callbacks and empties both guarded pointers. The reporter
    // stays set.
    delete g_burstTimer;
    delete g_restoreBurstTimer;
    g_isEnforcing = false;
    g_closedExtraWindowCount = 0;
    g_restoreBurstTicksRemaining = 0;
}

} // namespace SingleMainWindowGuard
