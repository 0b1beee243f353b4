#pragma once

#include <QSet>
#include <QString>

#include <optional>

// Keeps the main windows off screen while a silent file-manager command runs: suppress() hides
// them, any main window that shows up meanwhile is hidden again, and restore() puts the main
// window back in front. Main thread only.
namespace SilentWindowSuppressor {

bool isSuppressed();
// Window numbers hidden while suppressed; emptied by restore().
const QSet<int>& suppressedWindowNumbers();

// Watches windows becoming shown or active and the application becoming active, for the
// life of the process. Installing twice installs once.
void installVisibilityObserver();

void suppress(const QString& reason);
void restore(const QString& reason);
// While suppressed, hides any main window that is visible again.
void enforceWhileSuppressed();

// The observers' work: hide the visible main window with this number, or every visible main
// window when no number is given.
void suppressWindowsNow(std::optional<int> triggeredByWindowNumber);

inline constexpr int kRestoreBurstTicks = 12;
inline constexpr double kRestoreBurstInterval = 0.1;

// Ends suppression and forgets the suppressed windows, for tests that each start as a fresh
// process would.
void resetForTesting();

} // namespace SilentWindowSuppressor
