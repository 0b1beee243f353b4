// Commands the file-manager extension hands over through the shared suite, and files the
// desktop opens with the program.
#include "model/ArchiveWorkspaceModel.h"
#include "model/FileManagerCommands.h"
#include "model/PendingContextRecord.h"

#include "engines/ArchiveFileTypes.h"
#include "platform/Clock.h"
#include "platform/PathText.h"
#include "platform/PreferenceStore.h"
#include "platform/WindowHooks.h"
#include "text/L10n.h"
#include "text/SharedDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QTimer>

namespace hooks = platform::WindowHooks;

namespace {

constexpr int kPollIntervalMs = 1500;
// For this long after a command was taken, files the desktop asks to open are ignored; see
// handleOpenedFileURL.
constexpr qint64 kOpenedFileGuardMs = 3000;

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A path from another process is used only as the absolute, normalized name of something that
// exists: nothing relative to our working folder, no "..", no dangling name.
bool isUsablePath(const QString& path) {
    return PendingContextRecord::hasUsableForm(path) && platform::PathText::isCarried(path) &&
           QFileInfo::exists(path);
}

} // namespace

// The model is the QObject parent and so deletes this object, which keeps the reference to it
// usable. The file managers come as a function, so each use asks for the environment as it is
// then.
FileManagerCommands::FileManagerCommands(
    ArchiveWorkspaceModel& model, std::shared_ptr<platform::Clock> clock,
    std::shared_ptr<platform::Prompts> prompts, std::shared_ptr<platform::Desktop> desktop,
    std::function<platform::FileManagerMenus::Environment()> fileManagers)
    : QObject(&model), m_model(model), m_clock(std::move(clock)), m_prompts(std::move(prompts)),
      m_desktop(std::move(desktop)), m_fileManagers(std::move(fileManagers)) {}

FileManagerCommands::~FileManagerCommands() = default;

// Takes the pending record out of the shared suite and returns it as a command, or nothing when
// there is none, when it is discarded, or when no path is usable. A record that could not be
// removed is not run, because the next poll would find it again.
std::optional<FileManagerCommands::ContextCommand>
FileManagerCommands::consumePendingContextCommand() {
    using PendingContextRecord::Verdict;
    // Mostly nothing is pending: then a look at the file is all it costs, not a locked read of
    // it (every one of thousands of files opened at once looks).
    if (!sharedDefaults().containsAnyNow(
            {PendingContextRecord::timestampKey, PendingContextRecord::actionKey,
             PendingContextRecord::pathsKey, PendingContextRecord::silentKey}))
        return std::nullopt;
    const double now = double(m_clock->now().toMSecsSinceEpoch()) / 1000.0;
    PendingContextRecord::Reading reading;
    QVariantMap record;
    // The fields are copied before take() works on the values, so that this very record can be
    // recognized if the removal does not succeed. The result tells whether the change reached the
    // suite.
    const bool removed = sharedDefaults().update([&](QVariantMap& values) {
        record = PendingContextRecord::fields(values);
        reading = PendingContextRecord::take(values, now);
    });
    if (reading.verdict == Verdict::taken || reading.verdict == Verdict::discarded) {
        // A record still there after its command ran would run it again at every poll.
        const bool droppedBefore = record == m_unremovableContextRecord;
        // Example: at the first poll the removal fails, so the record is remembered, reported and
        // not run. At the second it fails again and nothing more is reported. At the third it
        // succeeds: the memory is cleared, but the record is still not run, as it was already
        // reported dropped.
        if (!removed) {
            // Reported once for each record; otherwise every poll would add the same entry.
            if (!droppedBefore) {
                m_unremovableContextRecord = record;
                const QString reason = QStringLiteral("notRemoved");
                hooks::recordDiagnostic(QStringLiteral("context.discarded"),
                                        QStringLiteral("右键命令已丢弃：") + reason,
                                        {{QStringLiteral("reason"), reason},
                                         {QStringLiteral("file"), sharedDefaults().filePath()}});
            }
            return std::nullopt;
        }
        m_unremovableContextRecord.clear();
        if (droppedBefore)
            return std::nullopt;
    }
    if (reading.verdict == Verdict::discarded) {
        hooks::recordDiagnostic(QStringLiteral("context.discarded"),
                                QStringLiteral("右键命令已丢弃：") + reading.reason,
                                {{QStringLiteral("reason"), reading.reason}});
        return std::nullopt;
    }
    if (reading.verdict != Verdict::taken)
        return std::nullopt;
    return withUsablePaths({reading.action, reading.paths, reading.silent});
}

// Sorts the paths into usable and refused, keeping their order. Some refused paths do not stop the
// command: of three paths with one missing, the other two go on.
std::optional<FileManagerCommands::ContextCommand>
FileManagerCommands::withUsablePaths(ContextCommand command) {
    QStringList usable;
    QStringList refused;
    for (const QString& path : std::as_const(command.paths))
        (isUsablePath(path) ? usable : refused) << path;
    if (!refused.isEmpty()) {
        hooks::recordDiagnostic(QStringLiteral("context.pathsRefused"),
                                QStringLiteral("右键命令中有不可用的路径，已略过"),
                                {{QStringLiteral("count"), QString::number(refused.size())},
                                 {QStringLiteral("paths"), refused.join(QLatin1Char('\n'))}});
    }
    // A command that came with no paths ends here too, then with this one diagnostic and none
    // about refused paths.
    if (usable.isEmpty()) {
        hooks::recordDiagnostic(QStringLiteral("context.discarded"),
                                QStringLiteral("右键命令已丢弃：noUsablePath"),
                                {{QStringLiteral("reason"), QStringLiteral("noUsablePath")},
                                 {QStringLiteral("action"), QString::number(command.action)}});
        return std::nullopt;
    }
    command.paths = usable;
    return command;
}

// Runs a command given directly instead of through the suite. True means it was accepted and
// dispatched, not that its work has ended or succeeded; false means that the record or all of its
// paths were turned down.
bool FileManagerCommands::runHandedContextCommand(qint64 action, const QStringList& paths,
                                                  bool silent) {
    // Judged as a record from the shared suite is: it comes from another process too.
    const double now = double(m_clock->now().toMSecsSinceEpoch()) / 1000.0;
    // The record lives only in this local map, so take() checks it without touching the shared
    // suite, and a record waiting there stays. Its stamp is the same instant it is judged against,
    // so its age is zero.
    QVariantMap record{{PendingContextRecord::timestampKey, now},
                       {PendingContextRecord::actionKey, QVariant::fromValue(action)},
                       {PendingContextRecord::pathsKey, paths},
                       {PendingContextRecord::silentKey, silent}};
    const PendingContextRecord::Reading reading = PendingContextRecord::take(record, now);
    if (reading.verdict != PendingContextRecord::Verdict::taken)
        return false;
    const std::optional<ContextCommand> command =
        withUsablePaths({reading.action, reading.paths, reading.silent});
    if (!command)
        return false;
    // Set before the command is performed, so that requests to open a file arriving meanwhile
    // already meet the guard.
    m_contextCommandConsumedAt = m_clock->now();
    performContextCommand(*command);
    return true;
}

// Calling it again does nothing while the timer exists, so there is never a second timer polling
// the same suite.
void FileManagerCommands::startContextCommandPolling() {
    if (m_contextCommandTimer)
        return;
    m_contextCommandTimer = new QTimer(this);
    m_contextCommandTimer->setInterval(kPollIntervalMs);
    m_contextCommandTimer->setTimerType(Qt::CoarseTimer);
    connect(m_contextCommandTimer, &QTimer::timeout, this, [this] { contextCommandPollTick(); });
    m_contextCommandTimer->start();
}

// The upkeep of hidden windows comes before the new command, because performing one resets the
// silent flags and the count of rehides that the upkeep works with.
void FileManagerCommands::contextCommandPollTick() {
    hooks::enforceSingleMainWindow(QStringLiteral("contextPolling"));
    maintainSilentHiddenStateIfNeeded();
    hooks::enforceWhileSuppressed();
    runPendingContextCommand();
}

// The result tells handleOpenedFileURL whether a command took the place of the file it was asked
// to open.
bool FileManagerCommands::runPendingContextCommand() {
    const std::optional<ContextCommand> command = consumePendingContextCommand();
    if (!command)
        return false;
    m_contextCommandConsumedAt = m_clock->now();
    performContextCommand(*command);
    return true;
}

// Records what the silent decision was based on: the state of the program and its windows, and the
// age of the process in seconds with one decimal, so 2340 ms reads "2.3".
void FileManagerCommands::recordSilentDecision(const QString& event, const QString& note,
                                               bool withShouldHide) {
    QMap<QString, QString> extra = {
        {QStringLiteral("appHidden"), flag(hooks::applicationHidden())},
        {QStringLiteral("appActive"), flag(hooks::applicationActive())},
        {QStringLiteral("onScreenMainWindow"), flag(hasOnScreenMainWindow())},
        {QStringLiteral("processAge"),
         QString::asprintf("%.1f",
                           double(m_model.processStartedAt().msecsTo(m_clock->now())) / 1000.0)},
    };
    if (withShouldHide)
        extra.insert(QStringLiteral("shouldHide"), flag(m_silentContextShouldHideWindow));
    hooks::recordDiagnostic(event, note, extra);
}

// Sets the silent state, checks access, settles the target folder, starts the work and only then
// hides the window. Every early exit goes through stop, so a command that never started cannot
// leave the program hidden.
void FileManagerCommands::performContextCommand(const ContextCommand& command) {
    // The archives among the paths are handed on beside the full list: opening needs only
    // archives, while other actions also get every path.
    QStringList archives;
    for (const QString& path : command.paths) {
        if (ArchiveFileTypes::isOpenableArchive(path))
            archives << path;
    }
    // These members describe the latest command alone. Resetting the count gives each command its
    // full allowance of rehides.
    m_silentContextCommand = command.silent;
    m_silentContextShouldHideWindow = command.silent;
    m_silentRehideCount = 0;
    if (!command.silent) {
        // Windows suppressed for an earlier silent command must come back, or this one would work
        // with nothing on screen.
        hooks::restoreSilentWindows(QStringLiteral("nonSilentContextCommand"));
    } else {
        recordSilentDecision(
            QStringLiteral("silent.decision"),
            QStringLiteral("静默判定 shouldHide=") + flag(m_silentContextShouldHideWindow), true);
    }

    // A command that cannot start ends silent mode and shows the program, so that what the
    // user does next is not hidden and its alerts are shown.
    auto stop = [this] {
        m_silentContextCommand = false;
        m_silentContextShouldHideWindow = false;
        m_model.revealMainApp();
    };
    if (!m_model.contextPathsAccessible(command.paths))
        return stop();

    using Action = platform::FileManagerMenus::Action;
    // An unknown code gives no value, which equals none of the actions below. Such a command goes
    // on without a folder, runs nothing and ends as nothingDone.
    const std::optional<Action> action = platform::FileManagerMenus::actionFromCode(command.action);
    std::optional<QString> folder;
    // Only these three actions need a folder settled beforehand; without one the command stops.
    // The others go on with an empty folder. The argument tells whether the desktop is wanted for
    // zipping or for extracting.
    if (action == Action::extractToDesktop || action == Action::zipToDesktop) {
        folder = m_model.ensureDesktopAccess(action == Action::zipToDesktop);
        if (!folder)
            return stop();
    } else if (action == Action::zipHere) {
        folder = ArchiveWorkspaceModel::commonParentDirectory(command.paths);
        if (!folder)
            return stop();
    }

    // A QCoro task starts at once and returns here at its first suspension, or when it has
    // finished. The lines below may therefore run while the work is under way or after it is done.
    runContextAction(command, archives, folder);

    hideWindowForSilentContextIfNeeded();
    scheduleSilentContextStallCheck();
    hooks::recordDiagnostic(QStringLiteral("context.dispatched"),
                            QStringLiteral("已派发右键命令 action=") +
                                QString::number(command.action) + QStringLiteral(" silent=") +
                                flag(command.silent),
                            {{QStringLiteral("action"), QString::number(command.action)},
                             {QStringLiteral("silent"), flag(command.silent)}});
}

// The first of several overlapping runs clears the outcome; later ones only raise the count, so
// their results are gathered into one. Each call needs a matching endContextRun.
void FileManagerCommands::beginContextRun() {
    if (m_contextRunsActive == 0)
        m_contextRunOutcome = ContextOutcome::nothingDone;
    ++m_contextRunsActive;
}

// The worst outcome so far is kept, so one failed run among several makes the whole end as failed.
void FileManagerCommands::endContextRun(ContextOutcome outcome) {
    m_contextRunOutcome = worse(m_contextRunOutcome, outcome);
    // Ended on a later turn: a command that ran nothing at all ends only after its caller has
    // hidden the window and recorded the dispatch.
    QTimer::singleShot(0, this, [this] {
        // The count goes down only on this later turn, so until then the stall check and the
        // completion handler still see a run in progress. With two runs, the first to end takes
        // the count from 2 to 1 and leaves the finish to the second.
        if (--m_contextRunsActive > 0)
            return;
        finishSilentContextCommand(m_contextRunOutcome);
    });
}

// The parameters are taken by value, since the coroutine can outlive the caller's variables across
// a suspension.
QCoro::Task<> FileManagerCommands::runContextAction(ContextCommand command, QStringList archives,
                                                    std::optional<QString> folder) {
    // This object may be destroyed while the coroutine waits. The pointer then turns null, and the
    // coroutine leaves without touching any member.
    QPointer<FileManagerCommands> alive(this);
    beginContextRun();
    ContextOutcome outcome = ContextOutcome::nothingDone;
    // A code that names no action runs nothing.
    const std::optional<platform::FileManagerMenus::Action> action =
        platform::FileManagerMenus::actionFromCode(command.action);
    if (action == platform::FileManagerMenus::Action::open) {
        // Only the first archive is opened. With none among the paths the outcome stays
        // nothingDone.
        if (!archives.isEmpty()) {
            const QString first = archives.constFirst();
            QCoro::Task<> opening = m_model.openArchive(first);
            co_await opening;
            if (!alive)
                co_return;
            // Opening returns no result of its own, so the model's error message decides between
            // failure and success.
            outcome = m_model.errorMessage() ? ContextOutcome::failed : ContextOutcome::succeeded;
        }
    } else if (action) {
        QCoro::Task<ContextOutcome> running =
            runContextOperation(*action, command.paths, archives, folder);
        outcome = co_await running;
        if (!alive)
            co_return;
    }
    endContextRun(outcome);
}

// Handles one file the desktop opens with the program. In order: the guard after a recent command,
// a command still pending, then the file itself.
void FileManagerCommands::handleOpenedFileURL(const QUrl& url) {
    // After a command taken at second 0, a file arriving at 2.9 seconds is dropped and one at 3.0
    // seconds is handled.
    if (m_contextCommandConsumedAt &&
        m_contextCommandConsumedAt->msecsTo(m_clock->now()) < kOpenedFileGuardMs)
        return;
    // A pending command goes before the file. Taking it also starts the guard, so further files of
    // the same batch are dropped by the check above.
    if (runPendingContextCommand())
        return;
    if (!url.isLocalFile())
        return;
    // A file whose path text cannot carry (a name that is not UTF-8) would be looked for, and
    // its work placed, under another name: it is refused, saying so.
    const std::optional<QString> local = platform::PathText::fromFileUrl(url);
    if (!local || m_model.refuseUncarriedPath(*local)) {
        // Without a local text the refusal has not been reported yet, so it is done here with Qt's
        // own reading of the address. In the other case refuseUncarriedPath has already answered
        // true for the path.
        if (!local)
            m_model.refusePathNotText(url.toLocalFile());
        m_model.revealMainApp();
        return;
    }
    const QString path = QDir::cleanPath(*local);
    // Files of other kinds are left alone without a message.
    if (ArchiveFileTypes::isOpenableArchive(path))
        handleExternalArchiveOpen(path);
}

// Depending on the user's setting, shows the archive or extracts it straight away to the default
// folder. Extraction is treated like a silent command.
void FileManagerCommands::handleExternalArchiveOpen(const QString& path) {
    if (m_model.settings()->openArchiveBehavior() !=
        WorkspaceSettings::OpenArchiveBehavior::extract) {
        m_model.openArchive(path);
        return;
    }
    // With no usable default folder nothing can be extracted out of sight, so the program is
    // shown, the archive opened and the user asked to choose.
    const std::optional<QString> destination = m_model.usableDefaultExtractionPath();
    if (!destination) {
        m_model.revealMainApp();
        openAndAskForDestination(path);
        return;
    }
    // The same three members that performContextCommand sets, so that hiding, stall check and
    // finish work alike for both.
    m_silentContextCommand = true;
    m_silentContextShouldHideWindow = true;
    m_silentRehideCount = 0;
    recordSilentDecision(QStringLiteral("exopen.decision"),
                         QStringLiteral("双击直接解压：按静默动作处理"), false);
    // The work is started before the window is hidden, in the same order as for a context command.
    runSilentExternalExtraction(path, *destination);
    hideWindowForSilentContextIfNeeded();
    scheduleSilentContextStallCheck();
}

// Opens the archive first and asks for a folder only if that worked; after a failure the model's
// error is left as it stands.
QCoro::Task<> FileManagerCommands::openAndAskForDestination(QString archive) {
    QPointer<FileManagerCommands> alive(this);
    QCoro::Task<> opening = m_model.openArchive(archive);
    co_await opening;
    // After the listing, whose own status would otherwise replace the request.
    if (alive && !m_model.errorMessage())
        m_model.setStatusText(L10n::s(QStringLiteral("status.chooseExtractDestinationFirst")));
}
