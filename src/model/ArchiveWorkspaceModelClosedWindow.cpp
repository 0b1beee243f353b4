// Work whose window the user closed: the program runs on until the work ends, and then says how
// it ended, since no window is there to show it.
#include "model/ArchiveWorkspaceModel.h"
#include "model/ContextCompletionNotifier.h"

#include "platform/WindowHooks.h"
#include "text/L10n.h"

#include <QPointer>

void ArchiveWorkspaceModel::windowClosedDuringWork() {
    if (!m_isWorking)
        return;
    m_windowClosedDuringWork = true;
    // An earlier operation's verdict was seen in the window already; the one read when the work
    // ends must be this work's own.
    clearLastOperationOutcome();
}

bool ArchiveWorkspaceModel::workEndsUnwatched() const {
    // A silent command tells its own end; a window that came back shows it.
    return m_windowClosedDuringWork && !m_fileManagerCommands->silentContextCommand() &&
           !platform::WindowHooks::hasOnScreenMainWindow();
}

void ArchiveWorkspaceModel::tellUnwatchedWorkEnd() {
    if (!workEndsUnwatched())
        return;
    const bool failed =
        m_errorMessage || (m_lastOperationOutcome &&
                           m_lastOperationOutcome->result == OperationOutcome::Result::failed);
    if (failed) {
        // A notice would pass unread; the failure's alert, which follows this step, comes up in
        // the window brought back for it.
        revealMainApp();
        return;
    }
    const QString body =
        m_statusText.isEmpty() ? L10n::s(QStringLiteral("context.quick.done")) : m_statusText;
    std::optional<QString> destination, archive;
    if (m_lastOperationOutcome &&
        m_lastOperationOutcome->result == OperationOutcome::Result::succeeded) {
        if (m_lastOperationOutcome->operation == OperationOutcome::Operation::extraction)
            destination = m_lastOperationOutcome->destination;
        else
            archive = m_lastOperationOutcome->archivePath;
    }
    announceWorkEnd(L10n::s(QStringLiteral("app.name")), body, destination, archive);
}

QCoro::Task<> ArchiveWorkspaceModel::announceWorkEnd(QString title, QString body,
                                                     std::optional<QString> destination,
                                                     std::optional<QString> archive) {
    QPointer<ArchiveWorkspaceModel> alive(this);
    if (m_workEndNoticesPending++ == 0)
        emit announcingWorkEndChanged();
    QCoro::Task<bool> posting = ContextCompletionNotifier::shared().postAndConfirm(title, body);
    const bool delivered = co_await posting;
    if (!alive)
        co_return;
    // Without a notice nothing would tell the end: the window comes back, with the alert a
    // silent command shows then for an extraction or a compression, else with the status.
    if (!delivered) {
        if (destination || archive)
            m_fileManagerCommands->showSilentCompletionFallback(destination, archive);
        else
            revealMainApp();
    }
    if (--m_workEndNoticesPending == 0)
        emit announcingWorkEndChanged();
}
