#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

class QWidget;

namespace testsupport {

// The accessibility events the program sends while one of these lives, as a screen reader's
// bridge receives them, each with what the object's interface said at that moment: the
// reader asks right then, so a name that is only right later is not what it says.
//
// Qt hands events to an update handler only while a reader is connected, which no test has;
// a bridge gets them regardless, so the tests listen through a bridge of their own. While one of
// these lives, accessibility is also on, as a reader's arrival turns it on: some widgets send
// their events (a table's focus on a row) only then. One at a time.
class AccessibilityEvents {
public:
    struct Heard {
        QAccessible::Event type = QAccessible::InvalidEvent;
        QPointer<QObject> object;
        int child = -1; // the object's own accessible child, -1 for the object itself
        QString name;
        QString value;
        QAccessible::State state;
        // Of a state change: the states that changed.
        QAccessible::State changed;
        // Of a value change: the value the event carries.
        QVariant newValue;
    };

    AccessibilityEvents();
    ~AccessibilityEvents();
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    // The events about `object` of `type`, oldest first.
    QList<Heard> about(const QObject* object, QAccessible::Event type) const;
    // Every event about `object`, oldest first.
    QList<Heard> about(const QObject* object) const;
    // The focus notices that name `widget` or something inside it.
    QList<Heard> focusWithin(const QWidget* widget) const;
    // The interface the last focus notice points at: what a screen reader reads as focused.
    QAccessibleInterface* focused() const;
    void clear() { m_heard.clear(); }

    void record(QAccessibleEvent* event);

private:
    QList<Heard> m_heard;
};

// The accessible child of `table` (a table view) that stands for the cell at row, column.
QAccessibleInterface* tableCell(QWidget* table, int row, int column);

} // namespace testsupport
