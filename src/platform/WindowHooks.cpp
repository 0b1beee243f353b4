#include "platform/WindowHooks.h"

namespace platform::WindowHooks {

namespace {

struct Hooks {
    DiagnosticsRecorder diagnostics;
    SilentWindowRestorer restorer;
    MainAppRevealer revealer;
    SilentWindowServices silent;
};

Hooks& hooks() {
    static Hooks instance;
    return instance;
}

} // namespace

void installDiagnosticsRecorder(DiagnosticsRecorder recorder) {
    hooks().diagnostics = std::move(recorder);
}

void installSilentWindowRestorer(SilentWindowRestorer restorer) {
    hooks().restorer = std::move(restorer);
}

void installMainAppRevealer(MainAppRevealer revealer) {
    hooks().revealer = std::move(revealer);
}

void installSilentWindowServices(SilentWindowServices services) {
    hooks().silent = std::move(services);
}

void suppressSilentWindows(const QString& reason) {
    if (hooks().silent.suppress)
        hooks().silent.suppress(reason);
}

void enforceWhileSuppressed() {
    if (hooks().silent.enforceWhileSuppressed)
        hooks().silent.enforceWhileSuppressed();
}

void enforceSingleMainWindow(const QString& reason) {
    if (hooks().silent.enforceSingleMainWindow)
        hooks().silent.enforceSingleMainWindow(reason);
}

void hideApplication() {
    if (hooks().silent.hideApplication)
        hooks().silent.hideApplication();
}

bool applicationHidden() {
    return hooks().silent.applicationHidden && hooks().silent.applicationHidden();
}

bool applicationActive() {
    return hooks().silent.applicationActive && hooks().silent.applicationActive();
}

bool hasOnScreenMainWindow() {
    return hooks().silent.hasOnScreenMainWindow && hooks().silent.hasOnScreenMainWindow();
}

void recordDiagnostic(const QString& event, const QString& note,
                      const QMap<QString, QString>& extra) {
    if (hooks().diagnostics)
        hooks().diagnostics(event, note, extra);
}

void restoreSilentWindows(const QString& reason) {
    if (hooks().restorer)
        hooks().restorer(reason);
}

void revealMainApp() {
    if (hooks().revealer)
        hooks().revealer();
}

} // namespace platform::WindowHooks
