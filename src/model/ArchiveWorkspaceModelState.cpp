// The model object itself: its fields and the busy flag.
#include "model/ArchiveWorkspaceModel.h"

#include "engines/ProgressSampling.h"
#include "engines/QuorvinEngine.h"
#include "platform/Clock.h"
#include "platform/CredentialStore.h"
#include "platform/DefaultApplications.h"
#include "platform/Desktop.h"
#include "platform/PreferenceStore.h"
#include "platform/Prompts.h"
#include "platform/WindowHooks.h"
#include "text/L10n.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <system_error>

// Builds the model from the services handed in, with a default for each one left out, and keeps
// the state the views watch. Setters store the new value before they emit, and emit only on a real
// change, so a slot that reads back sees the current state. Long operations take a ticket from
// beginBusy and return it to endBusy; when the flag falls, setIsWorking closes the progress record
// and runs the completion steps. describe and describeReadFailure turn a caught exception into
// text for the user.
ArchiveWorkspaceModel::ArchiveWorkspaceModel(ArchiveWorkspaceServices services, QObject* parent)
    : QObject(parent) {
    m_prompts = services.prompts ? std::move(services.prompts)
                                 : std::make_shared<platform::DismissingPrompts>();
    m_credentials = services.credentials ? std::move(services.credentials)
                                         : std::make_shared<platform::KeychainCredentialStore>();
    m_desktop = services.desktop ? std::move(services.desktop)
                                 : std::make_shared<platform::SystemDesktop>();
    m_clock =
        services.clock ? std::move(services.clock) : std::make_shared<platform::SystemClock>();
    m_volumeLister =
        services.volumeLister ? std::move(services.volumeLister) : archiveEntriesInMountedDirectory;
    m_defaultApplications = services.defaultApplications
                                ? std::move(services.defaultApplications)
                                : std::make_shared<platform::GioDefaultApplications>();
    // Takes the clock, prompts and desktop as they are now, so it has to come after the lines that
    // choose them.
    m_fileManagerCommands = new FileManagerCommands(
        *this, m_clock, m_prompts, m_desktop,
        services.fileManagers ? std::move(services.fileManagers)
                              : platform::FileManagerMenus::Environment::current);

    // Fields in declaration order; none of the change reactions runs here.
    m_progressSampleBox = std::make_shared<ProgressSampleBox>();
    m_statusText = L10n::s(QStringLiteral("status.dragToOpen"), AppLanguages::saved());
    // Needs m_credentials and m_clock from above. It may also set m_savedPasswordsUnavailable,
    // which is tested further down to replace the idle status text.
    m_savedPasswordEntries = loadSavedPasswords();
    m_associatedFormatIDs = loadAssociatedFormatIDs();
    m_appLanguage = AppLanguages::saved();
    m_historyStore = new HistoryStore(this);
    m_engine = services.engine ? std::move(services.engine) : std::make_shared<QuorvinEngine>();
    m_updateChecker = new UpdateChecker(this);
    m_processStartedAt = m_clock->now();

    if (m_savedPasswordsUnavailable)
        m_statusText =
            L10n::format("status.savedPasswordsUnavailable", *m_savedPasswordsUnavailable);

    m_settings = new WorkspaceSettings(this);
    // A menu switch set here reaches this user's file-manager menus at once.
    connect(m_settings, &WorkspaceSettings::fileManagerMenuSwitchSet, m_fileManagerCommands,
            &FileManagerCommands::refreshFileManagerMenus);

    // A settings file that could not be read was kept aside and the settings start afresh:
    // the status line says so once (the move may happen on any thread).
    QPointer<ArchiveWorkspaceModel> self(this);
    // The handler is registered for the whole process and can be called after this model is gone.
    // The guarded pointer is therefore tested inside the queued call, when it runs on the
    // application's thread, and not when the handler fires: the model may be destroyed between the
    // two.
    platform::PreferenceStore::setMovedAsideHandler([self](const QString&, const QString& aside) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, aside] {
                if (self)
                    self->setStatusText(L10n::format("status.settingsKeptAside", aside));
            },
            Qt::QueuedConnection);
    });
}

ArchiveWorkspaceModel::~ArchiveWorkspaceModel() {
    // The sampler works on its own queue and may outlast the model. Its closures share the sample
    // box, so cancelling is enough and nothing here waits for it. The poll timer is a child object
    // and goes with the model.
    if (m_progressMonitor)
        m_progressMonitor->cancel();
}

QString ArchiveWorkspaceModel::modeRawValue(Mode mode) {
    switch (mode) {
    case Mode::extract:
        return QStringLiteral("extract");
    case Mode::compress:
        return QStringLiteral("compress");
    case Mode::history:
        return QStringLiteral("history");
    case Mode::settings:
        return QStringLiteral("settings");
    }
    return QStringLiteral("extract");
}

// Compares against modeRawValue, so each word is spelled in one place only. A new mode must also
// be added to this list, or its word would give nullopt. The comparison is exact: "Extract" is not
// recognised.
std::optional<ArchiveWorkspaceModel::Mode>
ArchiveWorkspaceModel::modeFromRawValue(const QString& raw) {
    for (Mode mode : {Mode::extract, Mode::compress, Mode::history, Mode::settings}) {
        if (modeRawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

// ---- published fields

void ArchiveWorkspaceModel::setMode(Mode mode) {
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged();
}

void ArchiveWorkspaceModel::setSelectedArchive(const std::optional<QString>& path) {
    if (m_selectedArchive == path)
        return;
    m_selectedArchive = path;
    emit selectedArchiveChanged();
}

void ArchiveWorkspaceModel::setEntries(const QList<ArchiveEntry>& entries) {
    // A listing always belongs to the archive selected when it arrives: the byte plan of an
    // extraction trusts it only for that archive.
    m_entriesArchive = m_selectedArchive;
    // The owner above is updated even if the rows are equal. Two archives can have identical
    // listings, and returning before that assignment would leave the rows credited to the previous
    // archive.
    if (m_entries == entries)
        return;
    m_entries = entries;
    emit entriesChanged();
}

void ArchiveWorkspaceModel::setBrowserSelection(const QSet<QString>& selection) {
    if (m_browserSelection == selection)
        return;
    m_browserSelection = selection;
    emit browserSelectionChanged();
}

void ArchiveWorkspaceModel::setCompressionSources(const QStringList& sources) {
    if (m_compressionSources == sources)
        return;
    m_compressionSources = sources;
    // The set mirrors the list and must be rebuilt with it, before the signal, or a slot could see
    // the two disagree. Order and repeats live only in the list: "a", "b", "a" gives three sources
    // but a set of two.
    m_compressionSourceSet = QSet<QString>(sources.cbegin(), sources.cend());
    emit compressionSourcesChanged();
}

void ArchiveWorkspaceModel::setStatusText(const QString& text) {
    if (m_statusText == text)
        return;
    m_statusText = text;
    emit statusTextChanged();
}

void ArchiveWorkspaceModel::setWorkProgress(const std::optional<WorkProgressState>& progress) {
    if (m_workProgress == progress)
        return;
    m_workProgress = progress;
    emit workProgressChanged();
}

void ArchiveWorkspaceModel::setErrorMessage(const std::optional<QString>& message) {
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void ArchiveWorkspaceModel::setInfoAlertMessage(const std::optional<QString>& message) {
    if (m_infoAlertMessage == message)
        return;
    m_infoAlertMessage = message;
    emit infoAlertMessageChanged();
}

void ArchiveWorkspaceModel::setSavedPasswordEntries(const QList<SavedPasswordEntry>& entries) {
    if (m_savedPasswordEntries == entries)
        return;
    m_savedPasswordEntries = entries;
    emit savedPasswordEntriesChanged();
}

// Unlike the other setters, this one saves the choice and refreshes the default-archiver status
// even when the set is unchanged. Passing the same set again thus repeats both steps without a
// signal.
void ArchiveWorkspaceModel::setAssociatedFormatIDs(const QSet<QString>& ids) {
    const bool changed = m_associatedFormatIDs != ids;
    m_associatedFormatIDs = ids;
    if (changed)
        emit associatedFormatIDsChanged();
    persistAssociatedFormatIDs();
    refreshSystemDefaultArchiverStatus();
}

void ArchiveWorkspaceModel::setShowUpdateCheck(bool shown) {
    if (m_showUpdateCheck == shown)
        return;
    m_showUpdateCheck = shown;
    emit showUpdateCheckChanged();
}

void ArchiveWorkspaceModel::setAppLanguage(AppLanguage language) {
    const AppLanguage previous = m_appLanguage;
    if (previous == language)
        return;
    m_appLanguage = language;
    // Worked out against the previous language, while the status line still holds its text. Only
    // the idle hint is translated afterwards; a message about an operation stays as it was
    // written.
    const bool showsIdleText =
        m_statusText == L10n::s(QStringLiteral("status.dragToOpen"), previous);
    // Saved before anyone hears of the change: views redraw by looking their texts up anew,
    // and a lookup reads the saved language.
    AppLanguages::setSaved(language);
    // Comes after the language is saved, so that texts looked up for the menus are already in the
    // new one.
    m_fileManagerCommands->refreshFileManagerMenus();
    if (showsIdleText)
        setStatusText(L10n::s(QStringLiteral("status.dragToOpen"), language));
    emit appLanguageChanged();
}

// ---- the busy flag

void ArchiveWorkspaceModel::setIsWorking(bool working) {
    const bool previous = m_isWorking;
    m_isWorking = working;
    if (previous != working)
        emit isWorkingChanged();
    // Runs on every call with false, even if the flag was already down, so leftover timers,
    // samples and monitors are cleared. Slots of isWorkingChanged have run by then and can still
    // see the progress record.
    if (!working)
        endWorkProgress();
    // The test of the previous value makes the completion steps run once for each busy stretch; a
    // repeated false does not announce the same end again.
    if (previous && !working) {
        // Before a silent command's own completion step, which ends its silence: such work is
        // told by that step alone.
        tellUnwatchedWorkEnd();
        m_fileManagerCommands->handleSilentContextCompletionIfNeeded();
    }
}

// Each call makes the newest operation the owner of the busy flag. If work holding ticket 4 is
// overtaken by ticket 5, endBusy(4) does nothing and endBusy(5) lowers the flag. Callers compare
// their ticket with m_busyTicket in the same way before touching the status line.
quint64 ArchiveWorkspaceModel::beginBusy() {
    setIsWorking(true);
    return ++m_busyTicket;
}

// Must be reached on every way out of an operation, early returns included, or the flag stays up.
// A late call with an old ticket has no effect.
void ArchiveWorkspaceModel::endBusy(quint64 ticket) {
    if (ticket == m_busyTicket)
        setIsWorking(false);
}

// ---- errors

QString ArchiveWorkspaceModel::describeReadFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ArchiveEngineError& e) {
        if (e.kind() == ArchiveEngineError::Kind::extractionFailed)
            return L10n::format(QStringLiteral("error.readFailed"), e.detail());
    } catch (...) {
    }
    return describe(error);
}

// The handlers run from the most specific type to the most general: filesystem_error derives from
// system_error, which derives from std::exception, so in another order the path or the bare system
// text would be lost. The pointer must hold an exception, because rethrowing a null one is
// undefined.
QString ArchiveWorkspaceModel::describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ArchiveEngineError& e) {
        return e.errorDescription();
    } catch (const std::filesystem::filesystem_error& e) {
        // The system's own text for the code, without the library's prefix; the path the
        // walk stopped at follows it.
        QString text = QString::fromLocal8Bit(e.code().message().c_str());
        // The path is added only when the error carries one, giving for example "Permission
        // denied: /home/u/x"; otherwise the system's text stands alone.
        if (!e.path1().empty())
            text += QStringLiteral(": ") + QString::fromStdString(e.path1().string());
        return text;
    } catch (const std::system_error& e) {
        return QString::fromLocal8Bit(e.code().message().c_str());
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return L10n::s(QStringLiteral("error.unknown"));
    }
}
