/*
 * Keeps one process-wide set of callbacks and passes each request on to the matching one. The
 * install functions replace a slot, and the next call uses the new function.
 */
#include "platform/WindowHooks.h"

namespace platform::WindowHooks {

namespace {

struct Hooks {
    DiagnosticsRecorder diagnostics;
    SilentWindowRestorer restorer;
    MainAppRevealer revealer;
};

Hooks& hooks() {
    // Built on first use, so an install made during static initialisation still finds it
    // constructed.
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

void recordDiagnostic(const QString& event, const QString& note,
                      const QMap<QString, QString>& extra) {
    // Calling an empty std::function throws std::bad_function_call, so the slot is tested first.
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
