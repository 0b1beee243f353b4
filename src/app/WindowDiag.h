#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

// The diagnostics switch: recording is on while an entry named "window-diag-on" (file, folder,
// anything) exists in the state folder, and that folder is the user's own
// (Locations::stateFolder). Read afresh on every call.
namespace DiagnosticsGate {
bool isEnabled();
inline constexpr const char* kSwitchName = "window-diag-on";
} // namespace DiagnosticsGate

// Window diagnostics: named events become snapshots of the application's windows and running
// copies, kept in memory (the newest 40) and written to "window-diag.json" in the state
// folder while the switch is on. A refused second launch is written whatever the switch.
// Both files are replaced atomically, since the companion extension may read them at any time.
namespace WindowDiag {

using Extra = QMap<QString, QString>;

inline constexpr int kMaxSamples = 40;
inline constexpr const char* kFileName = "window-diag.json";
inline constexpr const char* kDuplicateFileName = "window-diag-duplicate.json";
inline constexpr const char* kBundleIdentifier = "com.tarnwick.lumera";

// Any thread; returns at once and records on the main thread at its next turn.
void record(const QString& event, const std::optional<QString>& note = std::nullopt,
            const Extra& extra = {});
// Main thread only: the recording itself.
void recordOnMain(const QString& event, const std::optional<QString>& note = std::nullopt,
                  const Extra& extra = {});

// Records "launch.seriesStart" now and a sample 0.5, 1.5, 3, 6 and 10 seconds later.
// `timeScale` shortens the delays (tests).
void startLaunchSeries(double timeScale = 1.0);
// The delays of the launch series, in seconds.
inline constexpr double kLaunchSeriesDelays[] = {0.5, 1.5, 3.0, 6.0, 10.0};

void recordDuplicateInstance(qint64 selfPID, qint64 otherPID, const QString& otherPath);

// The snapshot of one sample (eleven keys).
QJsonObject snapshot(int mainWindowCount);

// State kept for the process. The guard's reports read and write the last count seen.
int lastMainWindowCount();
void setLastMainWindowCount(int count);
int maxVisibleMainWindows();
bool multiWindowDetected();
int sampleCount();

// Has the single-main-window guard report what it sees to this log. Called as the program
// starts, before any enforcement can run; the guard tells no one until then.
void installGuardReporter();

// Forgets the samples and cancels a launch series under way, for tests that each start as a
// fresh process would.
void resetForTesting();

} // namespace WindowDiag
