#pragma once

#include "app/ShellModelBridge.h"

#include <QStringList>

#include <cstdio>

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
    void startFinderContextPolling() override { note(QStringLiteral("startFinderContextPolling")); }
    void refreshFinderSyncExtensionStatus() override {
        note(QStringLiteral("refreshFinderSyncExtensionStatus"));
    }
    void refreshSystemDefaultArchiverStatus() override {
        note(QStringLiteral("refreshSystemDefaultArchiverStatus"));
    }
    bool finderSyncExtensionEnabled() const override { return extensionEnabled; }
    bool canEnableFinderSyncExtension() const override { return extensionCanBeEnabled; }
    bool finderSyncPromptShown() const override { return promptShown; }
    void setFinderSyncPromptShown(bool shown) override {
        promptShown = shown;
        note(QStringLiteral("setFinderSyncPromptShown"));
    }
    bool silentContextActive() const override { return silent; }
    void prepareNotificationAuthorization() override {
        note(QStringLiteral("prepareNotificationAuthorization"));
    }
    void openExtensionsSettings() override { note(QStringLiteral("openExtensionsSettings")); }
    void openArchiveWithPanel() override { note(QStringLiteral("openArchiveWithPanel")); }
    void beginCreateArchive() override { note(QStringLiteral("beginCreateArchive")); }
    void showUpdateCheck() override { note(QStringLiteral("showUpdateCheck")); }

private:
    void note(const QString& call) {
        calls << call;
        if (m_print) {
            std::printf("probe: %s\n", qPrintable(call));
            std::fflush(stdout);
        }
    }
    bool m_print;
};
