#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

// Whether a window is a main window: its content holds the WindowConfigView marker.
namespace MainSceneMarker {
inline constexpr int kMaxDepth = 40;
// True when a WindowConfigView lies in the view's tree, at most kMaxDepth levels under it.
bool contains(const QWidget* view, int depth = 0);
} // namespace MainSceneMarker

// Keeps the number of visible main windows at one: each enforcement keeps the visible main
// window with the lowest window number and closes every other visible one. Main thread only.
namespace SingleMainWindowGuard {

// The main windows in the order of the application's window list: visible ones, or also the
// hidden ones when `includeOrderedOut`. Dialogs, panels and sheets never count, nor do windows
// that were closed.
QList<QWidget*> mainWindows(bool includeOrderedOut);

// One enforcement now and the launch burst (15 more, 0.4 s apart). A call during a running
// burst starts no second one.
void start();
// Closes the extra visible main windows; gives how many it closed (0 during another
// enforcement).
int enforce(const QString& reason);
// Enforces `ticks` times (at least once), `intervalSeconds` apart; replaces a running burst.
void enforceBurst(int ticks, double intervalSeconds);

// Windows closed by enforcements since launch.
int closedExtraWindowCount();

bool launchBurstRunning();
int restoreBurstTicksRemaining();

// Where the guard tells what it saw. The window diagnostics are installed here as the program
// starts (WindowDiag::installGuardReporter), so the guard needs nothing of them; with no
// reporter set it tells no one.
struct Reporter {
    // An enforcement found fewer than two visible main windows (`count`).
    void (*fewMainWindows)(int count) = nullptr;
    // An enforcement is about to close the extra main windows: how many it saw, the number of
    // the one it keeps and the numbers of those it closes.
    void (*closingExtraWindows)(const QString& reason, int count, int keptNumber,
                                const QStringList& closedNumbers) = nullptr;
};
void setReporter(const Reporter& reporter);

inline constexpr int kLaunchBurstTicks = 15;
inline constexpr int kLaunchBurstIntervalMs = 400;

// Stops the bursts and forgets the count of closed windows, for tests that each start as a
// fresh process would.
void resetForTesting();

} // namespace SingleMainWindowGuard
