/*
 * Stands in for the model behind the shell: commands do no work but append their name to one list,
 * so the order of calls can be compared afterwards. The shell's questions are answered from plain
 * fields that the caller sets beforehand, and asking leaves no entry in the list. Working state is
 * driven by hand through setWorking, which also tells the registered listeners.
 */
#pragma once

#include "app/ShellModelBridge.h"

#include <QPointer>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <vector>

// A model bridge that notes each call, and optionally prints it (for the probe process).
class RecordingBridge : public ShellModelBridge {
public:
    explicit RecordingBridge(bool print = false) : m_print(print) {}

    QStringList calls;
    bool extensionEnabled = false;
    bool extensionCanBeEnabled = true;
    bool promptShown = false;
    bool silent = false;

    void ensureSharedMenuDefaults() override { note(QStringLiteral("ensureSharedMenuDefaults")); }
    void runPendingContextCommand() override { note(QStringLiteral("runPendingContextCommand")); }
    void handleOpenedFileURL(const QUrl& url) override {
        note(QStringLiteral("open ") + url.toString());
    }
    void startContextCommandPolling() override {
        note(QStringLiteral("startContextCommandPolling"));
    }
    void refreshFileManagerMenusStatus() override {
        note(QStringLiteral("refreshFileManagerMenusStatus"));
    }
    void refreshSystemDefaultArchiverStatus() override {
        note(QStringLiteral("refreshSystemDefaultArchiverStatus"));
    }
    bool fileManagerMenusEnabled() const override { return extensionEnabled; }
    bool canEnableFileManagerMenus() const override { return extensionCanBeEnabled; }
    bool fileManagerMenusPromptShown() const override { return promptShown; }
    // Besides being noted, the value is kept, so a later fileManagerMenusPromptShown() answers
    // with it.
    void setFileManagerMenusPromptShown(bool shown) override {
        promptShown = shown;
        note(QStringLiteral("setFileManagerMenusPromptShown"));
    }
    bool silentContextActive() const override { return silent; }
    void prepareNotificationAuthorization() override {
        note(QStringLiteral("prepareNotificationAuthorization"));
    }
    void installFileManagerMenus() override { note(QStringLiteral("installFileManagerMenus")); }
    void openArchiveWithPanel() override { note(QStringLiteral("openArchiveWithPanel")); }
    void beginCreateArchive() override { note(QStringLiteral("beginCreateArchive")); }
    void showUpdateCheck() override { note(QStringLiteral("showUpdateCheck")); }
    bool isWorking() const override { return m_working; }
    // Registering does not call the listener, even if work is already under way.
    void onWorkingChanged(QObject* context, std::function<void()> changed) override {
        m_listeners.emplace_back(context, std::move(changed));
    }

    // The state changes first, so a listener that asks isWorking() gets the new value. Listeners
    // are called even when the value is the same as before. They must not register another
    // listener from the callback, since growing the vector would invalidate this loop.
    void setWorking(bool working) {
        m_working = working;
        for (const auto& [context, changed] : m_listeners) {
            if (context)
                changed();
        }
    }

private:
    void note(const QString& call) {
        calls << call;
        if (m_print) {
            std::printf("probe: %s\n", qPrintable(call));
            // Piped output is buffered in blocks; flushing lets a reading process see each call as
            // it happens.
            std::fflush(stdout);
        }
    }
    bool m_print;
    bool m_working = false;
    // The QPointer turns null when its context is destroyed, and setWorking then skips the entry;
    // a listener registered with a null context is never called.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_listeners;
};
