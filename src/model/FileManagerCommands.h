#pragma once

#include "platform/FileManagerMenus.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ArchiveWorkspaceModel;
class QTimer;

namespace platform {
class Clock;
class Desktop;
class Prompts;
} // namespace platform

namespace FileManagerMenusStatusProbe {
struct Snapshot;
struct Decision;
} // namespace FileManagerMenusStatusProbe

// The file-manager command road: the commands the file-manager extension hands over and the
// files the desktop opens with the program, the work they start, silent mode with its notices,
// and whether the extension's menus are on. The model owns it and it works through the model's
// public operations, on the main thread like the model.
class FileManagerCommands final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool fileManagerMenusEnabled READ fileManagerMenusEnabled NOTIFY
                   fileManagerMenusEnabledChanged)

public:
    // Made by `model` as its child; `fileManagers` reads what the file managers of this machine
    // and user have.
    FileManagerCommands(ArchiveWorkspaceModel& model, std::shared_ptr<platform::Clock> clock,
                        std::shared_ptr<platform::Prompts> prompts,
                        std::shared_ptr<platform::Desktop> desktop,
                        std::function<platform::FileManagerMenus::Environment()> fileManagers);
    ~FileManagerCommands() override;

    // A command the file-manager extension handed over: the action code as the record carries
    // it (platform::FileManagerMenus::actionFromCode names it; any other number does nothing),
    // the items it names
    // (absolute, normalized, existing paths, in the extension's order) and whether it runs
    // without showing the window.
    struct ContextCommand {
        int action = 0;
        QStringList paths;
        bool silent = false;
        bool operator==(const ContextCommand&) const = default;
    };
    // How the work of a silent command ended; only a success is announced as one.
    // `presented`: the command left its work in the window for the user (the compress page).
    enum class ContextOutcome { nothingDone, presented, succeeded, cancelled, failed };

    // Takes the pending command out of the shared suite in one locked step. A record that is
    // stale, has no numeric time stamp, or names no usable path is removed and gives nothing;
    // a fresh record still lacking its action or paths is left for the extension to finish.
    // A command is given only once its record is gone from the suite: one that cannot be
    // removed is dropped, noted once in the diagnostics, and never run.
    std::optional<ContextCommand> consumePendingContextCommand();
    void startContextCommandPolling();
    // Runs a taken command; the caller stamps contextCommandConsumedAt first.
    void performContextCommand(const ContextCommand& command);
    // Takes and runs the pending command when there is one, stamping the time it was taken.
    bool runPendingContextCommand();
    // Runs a command the file-manager helper handed over directly (when the shared suite could
    // not carry it), judged as a pending record is; false when it is refused.
    bool runHandedContextCommand(qint64 action, const QStringList& paths, bool silent);
    // A file the desktop opened with the program. Kept with the commands: a pending command
    // goes first and a file opened just after one is its echo, and opening with direct
    // extraction runs as a silent command.
    void handleOpenedFileURL(const QUrl& url);
    void handleExternalArchiveOpen(const QString& path);
    bool hasOnScreenMainWindow() const;
    const std::optional<QDateTime>& contextCommandConsumedAt() const {
        return m_contextCommandConsumedAt;
    }
    void setContextCommandConsumedAt(const QDateTime& when) { m_contextCommandConsumedAt = when; }

    // Silent mode.
    bool silentContextCommand() const { return m_silentContextCommand; }
    bool silentContextShouldHideWindow() const { return m_silentContextShouldHideWindow; }
    int silentRehideCount() const { return m_silentRehideCount; }
    const std::optional<QDateTime>& silentHideMaintenanceUntil() const {
        return m_silentHideMaintenanceUntil;
    }
    const std::optional<QString>& lastSilentExtractionDestination() const {
        return m_lastSilentExtractionDestination;
    }
    const std::optional<QString>& lastSilentCompressionArchive() const {
        return m_lastSilentCompressionArchive;
    }
    void hideWindowForSilentContextIfNeeded();
    void scheduleSilentContextStallCheck();
    void maintainSilentHiddenStateIfNeeded();
    // The end of a silent command's work, with what that work gave.
    void finishSilentContextCommand(ContextOutcome outcome);
    void showSilentCompletionFallback(const std::optional<QString>& extractionDestination,
                                      const std::optional<QString>& compressionArchive);

    // Steps the model takes at its own moments. The model calls the first when its busy flag
    // falls, after the operation recorded its outcome; its operations call the two records after
    // a success, which the completion notice of a silent command names; the window coming
    // forward ends keeping it hidden.
    void handleSilentContextCompletionIfNeeded();
    void recordSilentExtractionDestination(const QString& destination);
    void recordSilentCompressionArchive(const QString& archive);
    void stopKeepingHidden() { m_silentHideMaintenanceUntil.reset(); }

    // Extension status.
    bool fileManagerMenusEnabled() const { return m_fileManagerMenusEnabled; }
    void refreshFileManagerMenusStatus();
    void writeExtensionStatusDiagnostics(const FileManagerMenusStatusProbe::Snapshot& snapshot,
                                         const FileManagerMenusStatusProbe::Decision& decision);
    const std::optional<QString>& lastFileManagerMenusProbeReason() const {
        return m_lastFileManagerMenusProbeReason;
    }
    // Installs the menus for this user in the file managers that are present, says what it did,
    // and judges again.
    void installFileManagerMenus();
    // Some file manager of this user's can show the menus once they are installed.
    bool canEnableFileManagerMenus() const;
    // This user's Dolphin service menus follow the switches and the interface language.
    void refreshFileManagerMenus();

signals:
    void fileManagerMenusEnabledChanged();

private:
    // The command with the paths it may use; none when no path is usable (noted).
    static std::optional<ContextCommand> withUsablePaths(ContextCommand command);
    friend class ArchiveWorkspaceModelTestAccess;

    void contextCommandPollTick();
    QCoro::Task<> runContextAction(ContextCommand command, QStringList archives,
                                   std::optional<QString> folder);
    // The extractions and compressions, one archive after another; `folder` is the Desktop
    // (extractToDesktop, zipToDesktop) or the common parent (zipHere).
    QCoro::Task<ContextOutcome> runContextOperation(platform::FileManagerMenus::Action action,
                                                    QStringList paths, QStringList archives,
                                                    std::optional<QString> folder);
    QCoro::Task<> runSilentExternalExtraction(QString archive, QString destination);
    QCoro::Task<> openAndAskForDestination(QString archive);
    // The verdict the last operation left (each command clears it before an operation).
    ContextOutcome operationContextOutcome();
    // The worse of two outcomes: a failure outweighs a cancel, which outweighs a success.
    static ContextOutcome worse(ContextOutcome a, ContextOutcome b) {
        return int(a) > int(b) ? a : b;
    }
    // Starts the extraction of one archive of an extract command (the last verdict cleared
    // first); none when the user declined to choose a destination.
    std::optional<QCoro::Task<>> startCommandExtraction(platform::FileManagerMenus::Action action,
                                                        const QString& archive,
                                                        const std::optional<QString>& folder);
    QCoro::Task<> announceSilentCompletion(QString title, QString body,
                                           std::optional<QString> destination,
                                           std::optional<QString> archive);
    void beginContextRun();
    void endContextRun(ContextOutcome outcome);
    void recordSilentDecision(const QString& event, const QString& note, bool withShouldHide);
    void setFileManagerMenusEnabled(bool enabled);

    ArchiveWorkspaceModel& m_model;
    std::shared_ptr<platform::Clock> m_clock;
    std::shared_ptr<platform::Prompts> m_prompts;
    std::shared_ptr<platform::Desktop> m_desktop;
    std::function<platform::FileManagerMenus::Environment()> m_fileManagers;

    bool m_fileManagerMenusEnabled = false;
    std::optional<QString> m_lastFileManagerMenusProbeReason;
    bool m_silentContextCommand = false;
    bool m_silentContextShouldHideWindow = false;
    std::optional<QString> m_lastSilentExtractionDestination;
    std::optional<QString> m_lastSilentCompressionArchive;
    std::optional<QDateTime> m_silentHideMaintenanceUntil;
    int m_silentRehideCount = 0;
    QTimer* m_contextCommandTimer = nullptr;
    std::optional<QDateTime> m_contextCommandConsumedAt;
    // Commands whose work is still running; the busy flag falls between their archives, so
    // the completion step waits for the command, not for the flag.
    int m_contextRunsActive = 0;
    ContextOutcome m_contextRunOutcome = ContextOutcome::nothingDone;
    // The last record that could not be removed from the suite: dropped once, never run.
    QVariantMap m_unremovableContextRecord;
};
