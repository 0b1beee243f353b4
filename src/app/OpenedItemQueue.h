#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>

// The items opened with the program, handed on one at a time in the order they came, a turn of
// the event loop at a time. A start may name thousands of files; taken all in one turn they
// would keep the window from painting and from answering the next start until the last one
// was handled. A turn hands on at most kItemsPerTurn items, and stops early once kTurnBudget
// has passed; the event loop runs between turns. After a turn that handed on items the single
// main window is enforced once, on the next turn, as it is after one opened item.
class OpenedItemQueue : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QString& item)>;

    explicit OpenedItemQueue(Handler handle, QObject* parent = nullptr);

    // Queues `items` behind those still waiting. When none were waiting, the first turn runs
    // now, so that a few items are handed on before this returns, as they always were.
    void take(const QStringList& items);
    // Items taken and not handed on yet.
    qsizetype waiting() const { return m_waiting.size() - m_next; }

    static constexpr int kItemsPerTurn = 200;
    static constexpr std::chrono::milliseconds kTurnBudget{25};

private:
    void runTurn();
    void scheduleTurn();
    void scheduleEnforcement();

    Handler m_handle;
    QStringList m_waiting;
    qsizetype m_next = 0; // the first item of m_waiting not handed on yet
    bool m_running = false;
    bool m_turnScheduled = false;
    bool m_enforcementScheduled = false;
};
