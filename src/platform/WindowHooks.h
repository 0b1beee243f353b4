#pragma once

#include <QMap>
#include <QString>

#include <functional>

namespace platform {

// Window-side services the model calls but the application shell provides: the diagnostics
// recorder, the suppressor that keeps windows hidden during a silent command, and bringing the
// main window forward. Until the shell installs its own, each call does nothing. Installed and
// called on the main thread only.
namespace WindowHooks {

using DiagnosticsRecorder = std::function<void(const QString& event, const QString& note,
                                               const QMap<QString, QString>& extra)>;
using SilentWindowRestorer = std::function<void(const QString& reason)>;
using MainAppRevealer = std::function<void()>;

// Installing an empty function restores the do-nothing default.
void installDiagnosticsRecorder(DiagnosticsRecorder recorder);
void installSilentWindowRestorer(SilentWindowRestorer restorer);
void installMainAppRevealer(MainAppRevealer revealer);

// What a silent file-manager command asks of the windows: keep them off screen, hide the
// program again when something brought it back, and the state it is in. Without an application
// (no shell installed these), the program counts as neither hidden nor active and nothing is
// done.
struct SilentWindowServices {
    std::function<void(const QString& reason)> suppress;
    std::function<void()> enforceWhileSuppressed;
    std::function<void(const QString& reason)> enforceSingleMainWindow;
    std::function<void()> hideApplication;
    std::function<bool()> applicationHidden;
    std::function<bool()> applicationActive;
    // Any visible window that is not a dialog.
    std::function<bool()> hasOnScreenMainWindow;
};
void installSilentWindowServices(SilentWindowServices services);

void suppressSilentWindows(const QString& reason);
void enforceWhileSuppressed();
void enforceSingleMainWindow(const QString& reason);
void hideApplication();
bool applicationHidden();
bool applicationActive();
bool hasOnScreenMainWindow();

void recordDiagnostic(const QString& event, const QString& note,
                      const QMap<QString, QString>& extra = {});
void restoreSilentWindows(const QString& reason);
void revealMainApp();

} // namespace WindowHooks
} // namespace platform
