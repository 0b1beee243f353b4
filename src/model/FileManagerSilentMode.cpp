// Silent file-manager commands: keeping the program out of sight while their work runs, and
// telling the user how it ended.
#include "model/ArchiveWorkspaceModel.h"
#include "model/ContextCompletionNotifier.h"
#include "model/FileManagerCommands.h"

#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/Prompts.h"
#include "platform/WindowHooks.h"
#include "text/L10n.h"

#include <QPointer>
#include <QTimer>

#include <utility>

namespace hooks = platform::WindowHooks;

namespace {

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The first two bound how long the program is held hidden: 15 seconds from hiding it, then 5
// seconds from a successful end. The rechecks follow soon after hiding, to catch a window that
// comes up late.
constexpr qint64 kKeepHiddenMs = 15000;
constexpr qint64 kKeepHiddenAfterCompletionMs = 5000;
constexpr int kMostRehides = 6;
constexpr int kStallCheckMs = 800;
constexpr int kRecheckDelaysMs[] = {250, 800, 1600};

} // namespace

bool FileManagerCommands::hasOnScreenMainWindow() const {
    return hooks::hasOnScreenMainWindow();
}

// Hides the program and suppresses its windows, then opens the period in which
// maintainSilentHiddenStateIfNeeded hides it again if it reappears. Does nothing unless the
// current command asked for hiding.
void FileManagerCommands::hideWindowForSilentContextIfNeeded() {
    if (!m_silentContextShouldHideWindow)
        return;
    hooks::hideApplication();
    hooks::suppressSilentWindows(QStringLiteral("silentAction"));
    m_silentHideMaintenanceUntil = m_clock->now().addMSecs(kKeepHiddenMs);
    for (const int delay : kRecheckDelaysMs)
        QTimer::singleShot(delay, this, [this] { maintainSilentHiddenStateIfNeeded(); });
    hooks::recordDiagnostic(QStringLiteral("silent.hide"),
                            QStringLiteral("静默动作：已把 App 收起来"),
                            {{QStringLiteral("hidden"), flag(hooks::applicationHidden())},
                             {QStringLiteral("active"), flag(hooks::applicationActive())}});
}

// Called at every poll and by the short rechecks after hiding. It acts only while a deadline is
// set, and clearing the deadline is how the upkeep ends.
void FileManagerCommands::maintainSilentHiddenStateIfNeeded() {
    if (!m_silentHideMaintenanceUntil)
        return;
    if (m_clock->now() >= *m_silentHideMaintenanceUntil) {
        m_silentHideMaintenanceUntil.reset();
        return;
    }
    // Windows are dealt with even when the program counts as hidden, so this comes before that
    // test.
    hooks::enforceWhileSuppressed();
    if (hooks::applicationHidden())
        return;
    ++m_silentRehideCount;
    const QString count = QString::number(m_silentRehideCount);
    // Something keeps bringing the program up, so the upkeep gives way rather than struggle on.
    // Reappearances 1 to 6 are hidden again; the seventh ends the upkeep and leaves the program
    // visible.
    if (m_silentRehideCount > kMostRehides) {
        m_silentHideMaintenanceUntil.reset();
        hooks::recordDiagnostic(QStringLiteral("silent.maintenanceStopped"),
                                QStringLiteral("App 被反复顶出 ") + count +
                                    QStringLiteral(" 次，停止维持隐藏"));
        return;
    }
    // Read before hiding, which may change it.
    const bool wasActive = hooks::applicationActive();
    hooks::hideApplication();
    hooks::recordDiagnostic(QStringLiteral("silent.reHide"),
                            QStringLiteral("静默动作期间 App 又露出来了，已重新收起（第 ") + count +
                                QStringLiteral(" 次）"),
                            {{QStringLiteral("wasActive"), flag(wasActive)},
                             {QStringLiteral("hiddenNow"), flag(hooks::applicationHidden())}});
}

// A last resort for a silent command that would end without a word. After 800 ms it steps in only
// if the command is still open, the model is idle and no run is counted.
void FileManagerCommands::scheduleSilentContextStallCheck() {
    if (!m_silentContextCommand)
        return;
    QTimer::singleShot(kStallCheckMs, this, [this] {
        if (!m_silentContextCommand || m_model.isWorking() || m_contextRunsActive > 0)
            return;
        // Nothing runs for the command and nothing finished it: it did nothing the user would
        // learn of, so the window comes back rather than leaving the program out of sight.
        finishSilentContextCommand(m_model.errorMessage() ? ContextOutcome::failed
                                                          : ContextOutcome::nothingDone);
    });
}

// Ends the silent command once an operation of the model is over, translating its verdict into an
// outcome for finishSilentContextCommand.
void FileManagerCommands::handleSilentContextCompletionIfNeeded() {
    // A command with work still to do (more archives) ends when its last piece ends.
    if (!m_silentContextCommand || m_contextRunsActive > 0)
        return;
    // Only an operation's own verdict announces a success; work that left none (an open, a
    // list shown) brings the window back as it is.
    ContextOutcome outcome = operationContextOutcome();
    // Here nothingDone means only that no operation left a verdict. It becomes failed or
    // presented, so the user is not told that nothing was done when a list is on show.
    if (outcome == ContextOutcome::nothingDone)
        outcome = m_model.errorMessage() ? ContextOutcome::failed : ContextOutcome::presented;
    finishSilentContextCommand(outcome);
}

// Kept for the completion message. A later destination replaces an earlier one, so after several
// archives the last is named.
void FileManagerCommands::recordSilentExtractionDestination(const QString& destination) {
    if (m_silentContextCommand)
        m_lastSilentExtractionDestination = destination;
}

void FileManagerCommands::recordSilentCompressionArchive(const QString& archive) {
    if (m_silentContextCommand)
        m_lastSilentCompressionArchive = archive;
}

// Several paths lead here: the end of the last run, the completion handler and the stall check.
// The first to arrive clears the flag, and the others then return at once, so a command is
// announced once.
void FileManagerCommands::finishSilentContextCommand(ContextOutcome outcome) {
    if (!m_silentContextCommand)
        return;
    m_silentContextCommand = false;
    m_silentContextShouldHideWindow = false;
    hooks::recordDiagnostic(QStringLiteral("context.finished"), QStringLiteral("静默动作收尾"));

    // An error message left in the model outweighs even an outcome of succeeded.
    if (outcome == ContextOutcome::failed || m_model.errorMessage()) {
        // The operation's own failure alert tells what went wrong.
        m_model.revealMainApp();
        return;
    }
    if (outcome == ContextOutcome::cancelled || outcome == ContextOutcome::presented) {
        m_model.revealMainApp();
        return;
    }
    if (outcome == ContextOutcome::nothingDone) {
        m_model.setStatusText(L10n::s(QStringLiteral("status.contextNothingDone")));
        m_model.revealMainApp();
        return;
    }

    // Only success gets this far, and the program stays hidden. The new deadline replaces the
    // earlier one: if the work took 4 seconds, hiding is kept up until second 9 instead of second
    // 15.
    m_silentHideMaintenanceUntil = m_clock->now().addMSecs(kKeepHiddenAfterCompletionMs);
    const QString title = L10n::s(QStringLiteral("app.name"));
    const QString body = m_model.statusText().isEmpty()
                             ? L10n::s(QStringLiteral("context.quick.done"))
                             : m_model.statusText();
    // Taking the values out also empties the members, so the next announcement cannot name this
    // command's result.
    const std::optional<QString> destination = std::exchange(m_lastSilentExtractionDestination, {});
    const std::optional<QString> archive = std::exchange(m_lastSilentCompressionArchive, {});
    announceSilentCompletion(title, body, destination, archive);
}

// Tries a desktop notification first and falls back to an alert in the program when delivery is
// not confirmed. The arguments are copies, because the members they came from may change during
// the wait.
QCoro::Task<> FileManagerCommands::announceSilentCompletion(QString title, QString body,
                                                            std::optional<QString> destination,
                                                            std::optional<QString> archive) {
    QPointer<FileManagerCommands> alive(this);
    QCoro::Task<bool> posting = ContextCompletionNotifier::shared().postAndConfirm(title, body);
    const bool delivered = co_await posting;
    if (!delivered && alive)
        showSilentCompletionFallback(destination, archive);
}

// Shows the program and an alert in place of the notification. When both an archive and a
// destination were recorded, the archive wins and the wording is that of compression.
void FileManagerCommands::showSilentCompletionFallback(
    const std::optional<QString>& extractionDestination,
    const std::optional<QString>& compressionArchive) {
    m_model.revealMainApp();
    const bool isCompression = compressionArchive.has_value();
    const std::optional<QString> target =
        compressionArchive ? compressionArchive : extractionDestination;
    // Status and permission are read now and carried into the later turn, so the alert speaks of
    // this command even if the model moves on in between.
    const QString status = m_model.statusText();
    const bool denied =
        ContextCompletionNotifier::shared().lastStatus() == ContextCompletionNotifier::denied;

    // The alert waits for the next turn of the event loop, after the call to show the program has
    // returned. With this object as context, the timer does not fire once it is destroyed.
    QTimer::singleShot(0, this, [this, isCompression, target, status, denied] {
        platform::AlertRequest request;
        request.style = platform::AlertStyle::informational;
        request.message = isCompression ? L10n::s(QStringLiteral("alert.compressSuccess"))
                                        : L10n::s(QStringLiteral("alert.extractSuccess"));
        QStringList lines;
        // A known target names the result; otherwise the status text stands in, unless it is
        // empty. The note that notifications are unavailable closes the message either way.
        if (target) {
            lines << (isCompression ? L10n::format("alert.compressSuccess.message", *target)
                                    : L10n::format("alert.extractSuccess.message", *target));
        } else if (!status.isEmpty()) {
            lines << status;
        }
        lines << L10n::s(QStringLiteral("notify.unavailable.message"));
        request.informative = lines.join(QStringLiteral("\n\n"));
        request.buttons = {L10n::s(QStringLiteral("alert.openFolder")),
                           L10n::s(QStringLiteral("common.close"))};
        // The answer is the index of a button: 0 opens the folder, 1 closes, and 2 exists only
        // when notifications are denied. The settings button must therefore stay last, and 0 does
        // nothing without a target.
        if (denied)
            request.buttons << L10n::s(QStringLiteral("notify.openSettings"));
        const int answer = m_prompts->alert(request);
        if (answer == 0 && target)
            m_desktop->reveal(*target);
        else if (answer == 2 && denied)
            ContextCompletionNotifier::shared().openNotificationSettings();
        // With no deadline the upkeep returns at once, so later polls do not hide the program that
        // was just shown.
        m_silentHideMaintenanceUntil.reset();
    });
}
