#pragma once

#include "engines/ArchiveEngine.h"
#include "model/BackgroundWork.h"
#include "model/FileManagerCommands.h"
#include "model/HistoryStore.h"
#include "model/UpdateChecker.h"
#include "model/WorkProgressState.h"
#include "model/WorkspaceSettings.h"
#include "platform/FileManagerMenus.h"
#include "text/AppLanguage.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class HeldArchive;
class ProgressSampleBox;
class ProgressSamplingMonitor;
class PreviewFolder;
class PreviewFolders;

namespace platform {
class Clock;
class CredentialStore;
class DefaultApplications;
class Desktop;
class PreferenceStore;
class Prompts;
} // namespace platform

// What the model works with. Anything left empty gets the real thing; tests hand in fakes.
struct ArchiveWorkspaceServices {
    std::shared_ptr<ArchiveEngineProtocol> engine;
    std::shared_ptr<platform::Prompts> prompts;
    std::shared_ptr<platform::CredentialStore> credentials;
    std::shared_ptr<platform::Desktop> desktop;
    std::shared_ptr<platform::Clock> clock;
    // Lists a mounted disk-image volume; archiveEntriesInMountedDirectory when empty.
    std::function<QList<ArchiveEntry>(const QString& root)> volumeLister;
    // The desktop's default-application table; GIO's when empty.
    std::shared_ptr<platform::DefaultApplications> defaultApplications;
    // What the file managers of this machine and user have; read from the system when empty.
    std::function<platform::FileManagerMenus::Environment()> fileManagers;
};

namespace ArchiveFileTypes {
struct AssociationFormat;
}

// The one application model: everything the windows show and every operation the user can
// start. It lives on the main thread; engine calls run on worker threads and the operations
// resume on the main thread before they touch any field.
class ArchiveWorkspaceModel final : public QObject {
    Q_OBJECT

public:
    // The page of the main window.
    enum class Mode { extract, compress, history, settings };
    Q_ENUM(Mode)

    // A remembered archive password.
    struct SavedPasswordEntry {
        enum class Purpose { extraction, compression };

        Purpose purpose = Purpose::extraction;
        QString archivePath;
        QString password;
        QDateTime updatedAt;

        // "extraction|/tmp/a.zip"
        QString id() const;
        bool operator==(const SavedPasswordEntry& other) const = default;

        // The stored form: a JSON array of objects. decodeList() gives nothing when the array
        // cannot be read as a whole.
        static QByteArray encodeList(const QList<SavedPasswordEntry>& entries);
        static std::optional<QList<SavedPasswordEntry>> decodeList(const QByteArray& json,
                                                                   const QDateTime& now);
    };

    // Published fields, in declaration order.
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(
        std::optional<QString> selectedArchive READ selectedArchive NOTIFY selectedArchiveChanged)
    Q_PROPERTY(QList<ArchiveEntry> entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(QSet<QString> browserSelection READ browserSelection WRITE setBrowserSelection NOTIFY
                   browserSelectionChanged)
    Q_PROPERTY(QStringList compressionSources READ compressionSources WRITE setCompressionSources
                   NOTIFY compressionSourcesChanged)
    Q_PROPERTY(QString statusText READ statusText WRITE setStatusText NOTIFY statusTextChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(
        std::optional<WorkProgressState> workProgress READ workProgress NOTIFY workProgressChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(std::optional<QString> infoAlertMessage READ infoAlertMessage WRITE
                   setInfoAlertMessage NOTIFY infoAlertMessageChanged)
    Q_PROPERTY(QList<SavedPasswordEntry> savedPasswordEntries READ savedPasswordEntries NOTIFY
                   savedPasswordEntriesChanged)
    Q_PROPERTY(QSet<QString> associatedFormatIDs READ associatedFormatIDs WRITE
                   setAssociatedFormatIDs NOTIFY associatedFormatIDsChanged)
    Q_PROPERTY(bool isSystemDefaultArchiver READ isSystemDefaultArchiver NOTIFY
                   isSystemDefaultArchiverChanged)
    Q_PROPERTY(
        AppLanguage appLanguage READ appLanguage WRITE setAppLanguage NOTIFY appLanguageChanged)
    Q_PROPERTY(HistoryStore* historyStore READ historyStore CONSTANT)
    // Settings, kept in the preferences.
    Q_PROPERTY(WorkspaceSettings* settings READ settings CONSTANT)
    Q_PROPERTY(UpdateChecker* updateChecker READ updateChecker CONSTANT)
    Q_PROPERTY(bool showUpdateCheck READ showUpdateCheck WRITE setShowUpdateCheck NOTIFY
                   showUpdateCheckChanged)
    Q_PROPERTY(FileManagerCommands* fileManagerCommands READ fileManagerCommands CONSTANT)

    explicit ArchiveWorkspaceModel(ArchiveWorkspaceServices services = {},
                                   QObject* parent = nullptr);
    ~ArchiveWorkspaceModel() override;

    static QString modeRawValue(Mode mode);
    static std::optional<Mode> modeFromRawValue(const QString& raw);

    // Published fields.
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    const std::optional<QString>& selectedArchive() const { return m_selectedArchive; }
    const QList<ArchiveEntry>& entries() const { return m_entries; }
    const QSet<QString>& browserSelection() const { return m_browserSelection; }
    void setBrowserSelection(const QSet<QString>& selection);
    const QStringList& compressionSources() const { return m_compressionSources; }
    void setCompressionSources(const QStringList& sources);
    const QString& statusText() const { return m_statusText; }
    void setStatusText(const QString& text);
    bool isWorking() const { return m_isWorking; }
    const std::optional<WorkProgressState>& workProgress() const { return m_workProgress; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& infoAlertMessage() const { return m_infoAlertMessage; }
    void setInfoAlertMessage(const std::optional<QString>& message);
    const QList<SavedPasswordEntry>& savedPasswordEntries() const { return m_savedPasswordEntries; }
    const QSet<QString>& associatedFormatIDs() const { return m_associatedFormatIDs; }
    void setAssociatedFormatIDs(const QSet<QString>& ids);
    bool isSystemDefaultArchiver() const { return m_isSystemDefaultArchiver; }
    AppLanguage appLanguage() const { return m_appLanguage; }
    void setAppLanguage(AppLanguage language);
    HistoryStore* historyStore() const { return m_historyStore; }

    // Settings, kept in the preferences; a child of the model.
    WorkspaceSettings* settings() const { return m_settings; }

    const std::shared_ptr<ArchiveEngineProtocol>& engine() const { return m_engine; }
    UpdateChecker* updateChecker() const { return m_updateChecker; }
    bool showUpdateCheck() const { return m_showUpdateCheck; }
    void setShowUpdateCheck(bool shown);
    // The file-manager command road: commands, their actions, silent mode, extension status.
    FileManagerCommands* fileManagerCommands() const { return m_fileManagerCommands; }

    QDateTime processStartedAt() const { return m_processStartedAt; }
    // The mounted volume chosen for a disk image, by the image's path.
    const QHash<QString, QString>& mountedImageRoots() const { return m_mountedImageRoots; }

    // Opening archives. The returned task may be dropped: the open runs to its end anyway.
    void openArchiveWithPanel();
    QCoro::Task<> openArchive(QString path);
    static bool isDiskImage(const QString& path);

    // Saved passwords, for the settings page. Both change the list only once the secret
    // store took the change; a refusal leaves every entry and shows an alert.
    void clearSavedPasswords();
    void deleteSavedPassword(const SavedPasswordEntry& entry);

    // For the settings page: forgets the default extraction folder together with its stored
    // grant; hands a document of the resources or a web address (http and https only) to the
    // desktop; shows an item in the file manager, or an alert when it no longer exists.
    void resetDefaultExtractionLocation();
    void openDocument(const QString& path);
    void openWebLink(const QUrl& url);
    void revealInFileManager(const QString& path);

    // Destinations and folder access.
    void chooseDefaultExtractionLocation();
    std::optional<QString> usableDefaultExtractionPath();
    std::optional<QString> chooseExtractionDestination();
    // The default extraction folder, else the folder the user picks in the panel.
    std::optional<QString> resolvedExtractionDestination();
    bool contextPathsAccessible(const QStringList& paths);
    // The Desktop, made when missing as every folder for the user is (HeldFolder::openWalking),
    // else the folder the user picks for it; nothing, with the refusal shown, when the walk
    // refuses the way to it (in the words of the job it is for: a compression, else an
    // extraction), or when the panel is declined.
    std::optional<QString> ensureDesktopAccess(bool forCompression = false);
    // A path that came as text without its bytes (a panel, a drop, a setting) that text cannot
    // carry (platform::PathText::isCarried): refused in the program's words, shown as an error,
    // before anything is done with it. True when refused.
    bool refuseUncarriedPath(const QString& path);
    // Shows that a path whose bytes text cannot carry was refused; `shown` is how it reads.
    void refusePathNotText(const QString& shown);

    // Brings the main window forward (installed by the application shell); a silent command
    // stops keeping it hidden.
    void revealMainApp();

    // The user closed the window while work ran, and the shell keeps the program running until
    // that work ends. Its end is then told as a silent command's is: a notice with the program's
    // name and the status text instead of the success alert, or, for a failure, the window back
    // for the failure's alert. Work that ends after the window came back is told in the window.
    void windowClosedDuringWork();
    // A notice about such an end is still on its way: the program must not end before it is out.
    bool isAnnouncingWorkEnd() const { return m_workEndNoticesPending > 0; }

    // The credential item of the saved passwords, and the preference key they were once kept in.
    static inline const QString kSavedPasswordsItem = QStringLiteral("savedArchivePasswords");
    static inline const QString kLegacySavedPasswordsKey = QStringLiteral("savedArchivePasswords");

    // ==== Default application (ArchiveWorkspaceModelAssociations.cpp)
public:
    static QSet<QString> loadAssociatedFormatIDs();
    void persistAssociatedFormatIDs();
    void setAssociationFormat(const ArchiveFileTypes::AssociationFormat& format, bool isSelected);
    void refreshSystemDefaultArchiverStatus();
    void setAsDefaultArchiver();
    enum class DefaultToolOutcome { set, partlySet, failed };
    void showNothingOpens(const QString& informative);
    void showDefaultToolResult(const QString& message, const std::optional<QString>& detail,
                               DefaultToolOutcome outcome);
    static QString withSandboxHint(const QString& text);

private:
    std::shared_ptr<platform::DefaultApplications> m_defaultApplications;
    // ==== end of default application block

    // ==== Extraction and compression operations =================================================
public:
    using EntryMap = ArchiveEngineProtocol::EntryMap;

    // How the last extraction or compression ended. It is set before the operation clears the
    // busy flag, so the step that completes a silent file-manager command (run by that change)
    // reads the operation's own verdict and never announces a cancelled or failed run.
    struct OperationOutcome {
        enum class Operation { extraction, compression };
        enum class Result { succeeded, cancelled, failed };

        Operation operation = Operation::extraction;
        Result result = Result::failed;
        QString archivePath; // the archive extracted, or the archive written
        QString destination; // the folder extracted into; the archive written for a compression
        QString errorText;   // failures only

        bool operator==(const OperationOutcome& other) const = default;
    };
    const std::optional<OperationOutcome>& lastOperationOutcome() const {
        return m_lastOperationOutcome;
    }
    // Forgets the last verdict, so the one read after an operation is that operation's own.
    void clearLastOperationOutcome() { m_lastOperationOutcome.reset(); }
    // Shows the extract page with `archive` selected, not yet listed: for work that extracts
    // it at once.
    void selectArchiveForExtraction(const QString& archive);

    // Extraction. Outcomes are published as state and alerts, never returned; the returned
    // task may be dropped: the operation runs to its end anyway.
    QCoro::Task<> extractArchive(QString archive, QString destination,
                                 std::optional<EntryMap> onlyEntries = std::nullopt);
    QCoro::Task<> extractArchiveWithPanel();
    QCoro::Task<> extractSelectedWithPanel(QString currentDirectory);
    // Into a new folder in `folder`, named after the archive: the first of "photos", "photos 2",
    // "photos 3", ... that is free when the folder is made.
    QCoro::Task<> extractIntoSubfolder(QString archive, QString folder);
    // The table selection as member path -> path relative to the destination, selected folders
    // expanded to everything listed under them.
    EntryMap expandedSelectedEntryMap(const QString& relativeTo) const;
    // The bytes the extraction will write, from the listing when it is the listing of
    // `archive`; 0 (progress without a measure) otherwise.
    qint64 plannedExtractionBytes(const QString& archive,
                                  const std::optional<EntryMap>& onlyEntries) const;
    // Copies the visible items of a mounted volume into `destination` by the merge that never
    // replaces anything. Throws std::filesystem::filesystem_error or ArchiveEngineError.
    static void copyMountedImageContents(const QString& root, const QString& destination,
                                         const std::optional<EntryMap>& onlyEntries);

    // Compression.
    void beginCreateArchive();
    void addCompressionSources(const QStringList& paths);
    void addCompressionSourcesWithPanel();
    void removeCompressionSource(const QString& path);
    QString defaultArchiveName(CompressionFormat format) const;
    // `options` set the level and what the archive leaves out; the defaults leave both to the
    // tool.
    QCoro::Task<> createArchiveWithPanel(CompressionFormat format, std::optional<QString> password,
                                         ArchiveCreationOptions options = {});
    QCoro::Task<> createArchive(QString archive, CompressionFormat format,
                                std::optional<QString> password,
                                ArchiveCreationOptions options = {});
    // Before writing to a file chosen earlier: asks whether the file there may be replaced.
    // True when nothing is there (or a folder, which the engine refuses with its own message)
    // or the user agreed.
    bool confirmArchiveReplacement(const QString& archive);
    // The compression sheet's own save panel, preset with `suggestedName`; the chosen path with
    // the format's extension, none when cancelled.
    std::optional<QString> chooseArchiveOutputPath(CompressionFormat format,
                                                   const QString& suggestedName);
    // The file-manager road: no permission retry, no saved password, an empty list does nothing.
    QCoro::Task<> createArchiveAt(QString archive, CompressionFormat format,
                                  std::optional<QString> password);
    QCoro::Task<> compressSources(QStringList sources, QString directory);
    static std::optional<QString> commonParentDirectory(const QStringList& paths);
    // Whether a failed write was refused for lack of permission: from the error's code, or from
    // the tool's own error report with the given paths taken out of it first.
    static bool isPermissionError(const std::exception_ptr& error,
                                  const QStringList& userPaths = {});

private:
    // The extraction into `folder` (an absolute path), or, with a `newFolder` name, into a new
    // folder made in it by that name or its first free numbered form. The destination is held
    // from the job's start to its end, whatever is renamed or put in its place meanwhile.
    QCoro::Task<> runExtraction(QString archive, QString folder, QString newFolder,
                                std::optional<EntryMap> onlyEntries);
    void completeExtractionSuccess(const QString& archive, const QString& destination,
                                   quint64 ticket);
    void completeExtractionFailure(const QString& archive, const QString& destination,
                                   const std::exception_ptr& error, quint64 ticket);
    void showExtractionSuccess(const QString& destination, quint64 ticket);
    void showExtractionFailure(const std::optional<QString>& message, quint64 ticket);
    void setCompressionListStatus();
    QCoro::Task<> runCreateArchive(QString archive, CompressionFormat format,
                                   std::optional<QString> password, bool fileManagerRoad,
                                   ArchiveCreationOptions options);
    void finishCompression(const QString& archive, quint64 ticket);
    void showCompressionSuccess(const QString& archive, quint64 ticket);
    void showCompressionFailure(const std::optional<QString>& message,
                                std::optional<quint64> ticket);
    std::optional<QString> requestCompressionSaveAuthorization(const QString& defaultPath,
                                                               CompressionFormat format);
    void setOperationOutcome(OperationOutcome outcome);

    // The archive whose listing `m_entries` holds.
    std::optional<QString> m_entriesArchive;
    // What that listing read, opened once (engines/HeldArchive.h): an extraction or a preview of
    // the archive shown reads this very file, whatever stands at its name by then.
    std::shared_ptr<const HeldArchive> m_openedArchive;

    // The archive an operation reads: opened at the operation's first attempt, unless it is the
    // one the listing shown opened, and the same file for every later attempt (a second pass
    // after a password).
    struct ReadArchive {
        QString path; // as the user chose it
        std::shared_ptr<const HeldArchive> held;
        // The way to it for the engine, opened now when it is not held yet. Throws as
        // HeldArchive::open does.
        QString opened();
    };
    std::shared_ptr<ReadArchive> readArchive(const QString& archive) const;
    std::optional<OperationOutcome> m_lastOperationOutcome;
    // ==== end of extraction and compression operations ==========================================

signals:
    void modeChanged();
    void selectedArchiveChanged();
    void entriesChanged();
    void browserSelectionChanged();
    void compressionSourcesChanged();
    void statusTextChanged();
    void isWorkingChanged();
    void workProgressChanged();
    void errorMessageChanged();
    void infoAlertMessageChanged();
    void savedPasswordEntriesChanged();
    void associatedFormatIDsChanged();
    void isSystemDefaultArchiverChanged();
    void appLanguageChanged();
    void showUpdateCheckChanged();
    void announcingWorkEndChanged();

private:
    friend class ArchiveWorkspaceModelTestAccess;

    // Assignments of published fields: each one notifies only when the value changes.
    void setSelectedArchive(const std::optional<QString>& path);
    void setEntries(const QList<ArchiveEntry>& entries);
    void setIsWorking(bool working);
    void setWorkProgress(const std::optional<WorkProgressState>& progress);
    void setErrorMessage(const std::optional<QString>& message);
    void setSavedPasswordEntries(const QList<SavedPasswordEntry>& entries);

    // The busy protocol. Each operation takes a ticket when it sets the flag; only the newest
    // operation's ticket clears it, so an older operation that ends late cannot hide the
    // overlay of a newer one.
    quint64 beginBusy();
    void endBusy(quint64 ticket);

    // Work ending with the window closed (ArchiveWorkspaceModelClosedWindow.cpp).
    bool workEndsUnwatched() const;
    void tellUnwatchedWorkEnd();
    // `destination` or `archive` name what a successful extraction or compression wrote.
    QCoro::Task<> announceWorkEnd(QString title, QString body, std::optional<QString> destination,
                                  std::optional<QString> archive);

    // Work progress.
    void beginWorkProgress(WorkProgressState::Kind kind, const QString& subject,
                           const std::optional<QString>& phase,
                           const std::optional<double>& fraction);
    void endWorkProgress();
    void startProgressPolling();
    void drainProgressSample();
    void setWorkProgressPhase(const std::optional<QString>& phase);
    void setWorkProgressFraction(const std::optional<double>& fraction);
    void startExtractionProgressMonitor(const QString& destination, qint64 plannedBytes);
    // The listing when it is the listing of `archive`, else none: another archive's listing
    // would make the bar run to the wrong total.
    QList<ArchiveEntry> listingFor(const QString& archive) const;
    ArchiveProgressCallback compressionProgressHandler() const;

    // Passwords.
    // The one spelling of an archive's path used by the cache and the saved list.
    static QString archiveKey(const QString& path);
    static bool isPasswordError(const std::exception_ptr& error);
    std::optional<QString> firstPasswordFor(const QString& path) const;
    std::optional<QString> requestPassword(const QString& path, const QString& purpose, bool retry,
                                           int remainingAttempts);
    void savePasswordIfNeeded(const std::optional<QString>& password, const QString& path,
                              SavedPasswordEntry::Purpose purpose);
    void persistSavedPasswords();
    // Writes `entries` as the stored list; the reason when the store did not take it.
    std::optional<QString> storeSavedPasswords(const QList<SavedPasswordEntry>& entries);
    // Keeps `remaining` once the store holds it; otherwise keeps the list and says so.
    void removeSavedPasswords(const QList<SavedPasswordEntry>& remaining,
                              const QString& failureTitle);
    QList<SavedPasswordEntry> loadSavedPasswords();
    // Runs `operation` on a worker thread with a remembered or saved password, asks for one
    // when the engine says it is missing or wrong, and gives up after the third answer. The
    // outcome is cancelled when the user cancelled a prompt, and fails with the engine's error
    // or with passwordAttemptsExhausted(3).
    template <typename R>
    QCoro::Task<Outcome<R>>
    runWithPasswordIfNeeded(QString path, QString purpose,
                            std::function<R(const std::optional<QString>&)> operation);

    // Opening.
    std::optional<QString> requestMountedImageVolume(const QString& path, const QString& reason);

    // Destinations.
    bool requestFolderAccess(const QStringList& paths);

    // The user-facing text of an error caught from an engine or a file-system call.
    static QString describe(const std::exception_ptr& error);
    // A listing that failed: the archive could not be read, which is no extraction failure.
    static QString describeReadFailure(const std::exception_ptr& error);

    // Fields, in declaration order.
    Mode m_mode = Mode::extract;
    std::optional<QString> m_selectedArchive;
    QList<ArchiveEntry> m_entries;
    QSet<QString> m_browserSelection;
    QStringList m_compressionSources;
    // The same paths, so each added path is checked against the list at once: a drop of many
    // files adds them one call at a time.
    QSet<QString> m_compressionSourceSet;
    QString m_statusText;
    bool m_isWorking = false;
    std::optional<WorkProgressState> m_workProgress;
    std::shared_ptr<ProgressSamplingMonitor> m_progressMonitor;
    std::shared_ptr<ProgressSampleBox> m_progressSampleBox;
    QTimer* m_progressPollTimer = nullptr;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_infoAlertMessage;
    QList<SavedPasswordEntry> m_savedPasswordEntries;
    QSet<QString> m_associatedFormatIDs;
    bool m_isSystemDefaultArchiver = false;
    AppLanguage m_appLanguage = AppLanguage::zhHans;
    HistoryStore* m_historyStore = nullptr;
    WorkspaceSettings* m_settings = nullptr;
    std::shared_ptr<ArchiveEngineProtocol> m_engine;
    UpdateChecker* m_updateChecker = nullptr;
    bool m_showUpdateCheck = false;
    FileManagerCommands* m_fileManagerCommands = nullptr;
    QHash<QString, QString> m_passwordCache;
    QHash<QString, QString> m_mountedImageRoots;
    QDateTime m_processStartedAt;
    bool m_didRecordProgressSample = false;

    // Services and bookkeeping of this build.
    std::shared_ptr<platform::Prompts> m_prompts;
    std::shared_ptr<platform::CredentialStore> m_credentials;
    std::shared_ptr<platform::Desktop> m_desktop;
    std::shared_ptr<platform::Clock> m_clock;
    std::function<QList<ArchiveEntry>(const QString& root)> m_volumeLister;
    quint64 m_busyTicket = 0;
    // Set when the user closed the window during work, until the window is brought back.
    bool m_windowClosedDuringWork = false;
    int m_workEndNoticesPending = 0;
    // The latest opening; its listing reads it to know whether it is still wanted.
    const std::shared_ptr<std::atomic<quint64>> m_openGeneration =
        std::make_shared<std::atomic<quint64>>(0);
    // Set when the saved-password item could not be read or decoded: writing the list then
    // would replace passwords we never saw, so nothing is written for the rest of the process.
    std::optional<QString> m_savedPasswordsUnavailable;

    // ---- Entry preview ----------------------------------------------------------------------
public:
    // Shows one member of the selected archive in the preview panel, extracting only that
    // member into a fresh preview folder (or reading it in place from a mounted disk-image
    // volume). `path` is the member's path as listed. While another operation runs the request
    // is refused with a status text: a preview never ends another operation's busy state. The
    // returned task may be dropped: the preview runs to its end anyway.
    QCoro::Task<> previewEntry(QString path);

private:
    // Where the member is: a preview folder made for this request, or a mounted volume.
    struct PreviewLocation {
        std::shared_ptr<PreviewFolder> folder;
        QString volume;
    };
    // The place that holds the member at `entryPath` (already trimmed of slashes and free of
    // ".." components). A made folder that is not returned has been removed again.
    QCoro::Task<Outcome<PreviewLocation>> previewDirectory(QString archivePath, QString entryPath);
    PreviewFolders& previewFolders();
    void failPreview(quint64 ticket, const std::exception_ptr& error);

    // Made on first use; goes with the model and takes the folders it still holds with it.
    std::shared_ptr<PreviewFolders> m_previewFolders;
};

template <typename R>
QCoro::Task<Outcome<R>> ArchiveWorkspaceModel::runWithPasswordIfNeeded(
    QString path, QString purpose, std::function<R(const std::optional<QString>&)> operation) {
    QPointer<ArchiveWorkspaceModel> alive(this);
    std::optional<QString> password = firstPasswordFor(path);
    int attempts = 0;
    for (;;) {
        const auto attempt = [operation, password] { return operation(password); };
        QFuture<Outcome<R>> running = runInBackground(attempt);
        Outcome<R> outcome = co_await running;
        if (!alive)
            co_return Outcome<R>{};
        if (outcome.succeeded()) {
            if (password && !password->isEmpty())
                m_passwordCache.insert(archiveKey(path), *password);
            co_return outcome;
        }
        if (!isPasswordError(outcome.error))
            co_return outcome;
        const bool retry = password && !password->isEmpty();
        m_passwordCache.remove(archiveKey(path));
        if (attempts >= 3) {
            co_return Outcome<R>::failure(
                std::make_exception_ptr(ArchiveEngineError::passwordAttemptsExhausted(3)));
        }
        std::optional<QString> answer = requestPassword(path, purpose, retry, 3 - attempts);
        if (!alive || !answer)
            co_return Outcome<R>{};
        password = *answer;
        ++attempts;
    }
}
