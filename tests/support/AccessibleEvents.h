#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>

class QObject;
class QWidget;

namespace testsupport {

// Turns accessibility on as a screen reader's arrival does, and keeps the focus notices the
// widgets send while it lives (the offscreen platform has no bridge that would turn it on).
// One at a time; accessibility is off again when it goes.
class AccessibleFocusLog {
public:
    struct Notice {
        QPointer<QObject> object;
        int child = -1; // the object's own accessible child, -1 for the object itself
    };

    AccessibleFocusLog();
    ~AccessibleFocusLog();
    AccessibleFocusLog(const AccessibleFocusLog&) = delete;
    AccessibleFocusLog& operator=(const AccessibleFocusLog&) = delete;

    const QList<Notice>& notices() const { return m_notices; }
    void clear() { m_notices.clear(); }
    // The notices that name `widget` or something inside it.
    QList<Notice> noticesWithin(const QWidget* widget) const;
    // The interface the last notice points at: what a screen reader reads as focused.
    QAccessibleInterface* focused() const;

private:
    static void record(QAccessibleEvent* event);

    QList<Notice> m_notices;
};

// The accessible child of `table` (a table view) that stands for the cell at row, column.
QAccessibleInterface* tableCell(QWidget* table, int row, int column);

} // namespace testsupport
