#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace testsupport {

// The accessibility events the program sends while one of these lives, as a screen reader's
// bridge receives them, each with what the object's interface said at that moment: the
// reader asks right then, so a name that is only right later is not what it says.
//
// Qt hands events to an update handler only while a reader is connected, which no test has;
// a bridge gets them regardless, so the tests listen through a bridge of their own.
class AccessibilityEvents {
public:
    struct Heard {
        QAccessible::Event type = QAccessible::InvalidEvent;
        QPointer<QObject> object;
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
    void clear() { m_heard.clear(); }

    void record(QAccessibleEvent* event);

private:
    QList<Heard> m_heard;
};

} // namespace testsupport
