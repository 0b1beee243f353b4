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

void recordDiagnostic(const QString& event, const QString& note,
                      const QMap<QString, QString>& extra = {});
void restoreSilentWindows(const QString& reason);
void revealMainApp();

} // namespace WindowHooks
} // namespace platform
