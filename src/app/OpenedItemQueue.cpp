#include "app/OpenedItemQueue.h"

#include "app/SingleMainWindowGuard.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <utility>

OpenedItemQueue::OpenedItemQueue(Handler handle, QObject* parent)
    : QObject(parent), m_handle(std::move(handle)) {}

void OpenedItemQueue::take(const QStringList& items) {
    if (items.isEmpty())
        return;
    const bool idle = waiting() == 0;
    m_waiting.append(items);
    // During a turn (an item may open a dialog with an event loop of its own, where the next
    // start is heard) the items wait behind the turn's own.
    if (idle && !m_running && !m_turnScheduled)
        runTurn();
}

void OpenedItemQueue::runTurn() {
    m_turnScheduled = false;
    if (m_running)
        return; // the turn under way goes on when its item is done
    m_running = true;
    const QDeadlineTimer budget(kTurnBudget);
    int handed = 0;
    while (m_next < m_waiting.size()) {
        // A copy: the handler may queue more items, which moves the list.
        const QString item = m_waiting.at(m_next++);
        m_handle(item);
        if (++handed >= kItemsPerTurn || budget.hasExpired())
            break;
    }
    if (waiting() == 0) {
        m_waiting.clear();
        m_next = 0;
    }
    m_running = false;
    if (handed > 0)
        scheduleEnforcement();
    if (waiting() > 0)
        scheduleTurn();
}

void OpenedItemQueue::scheduleTurn() {
    if (m_turnScheduled)
        return;
    m_turnScheduled = true;
    QTimer::singleShot(0, this, &OpenedItemQueue::runTurn);
}

void OpenedItemQueue::scheduleEnforcement() {
    // One enforcement waiting is enough: it sees every window the items opened before it runs.
    if (m_enforcementScheduled)
        return;
    m_enforcementScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_enforcementScheduled = false;
        SingleMainWindowGuard::enforce(QStringLiteral("onOpenURL"));
    });
}
