/*
 * Keeps a log of focus notices by way of Qt's accessibility update handler. The handler is a plain
 * function pointer, so the static record() reaches the living log through a file-wide pointer.
 * Constructing the log sets that pointer, installs the handler and switches accessibility on, in
 * that order, so the first notice already has somewhere to go.
 */
#include "support/AccessibleEvents.h"

#include <QWidget>

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace testsupport {

namespace {

AccessibleFocusLog* g_log = nullptr;

void setAccessibilityActive(bool active) {
    if (QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration()) {
        if (QPlatformAccessibility* accessibility = integration->accessibility())
            accessibility->setActive(active);
    }
}

} // namespace

AccessibleFocusLog::AccessibleFocusLog() {
    Q_ASSERT(!g_log);
    g_log = this;
    QAccessible::installUpdateHandler(&AccessibleFocusLog::record);
    setAccessibilityActive(true);
}

AccessibleFocusLog::~AccessibleFocusLog() {
    setAccessibilityActive(false);
    QAccessible::installUpdateHandler(nullptr);
    g_log = nullptr;
}

void AccessibleFocusLog::record(QAccessibleEvent* event) {
    // Other kinds of event are dropped here, so the last entry in the list is the latest focus.
    if (g_log && event->type() == QAccessible::Focus)
        g_log->m_notices.append({event->object(), event->child()});
}

QList<AccessibleFocusLog::Notice> AccessibleFocusLog::noticesWithin(const QWidget* widget) const {
    QList<Notice> within;
    for (const Notice& notice : m_notices) {
        const auto* object = qobject_cast<const QWidget*>(notice.object.data());
        if (object && (object == widget || widget->isAncestorOf(object)))
            within << notice;
    }
    return within;
}

QAccessibleInterface* AccessibleFocusLog::focused() const {
    // With no notices, or when the last object has been deleted, there is no answer; older notices
    // are not tried.
    if (m_notices.isEmpty() || !m_notices.last().object)
        return nullptr;
    QAccessibleInterface* object = QAccessible::queryAccessibleInterface(m_notices.last().object);
    // A negative child means the object itself has focus, so the child lookup below sees indexes
    // from 0 up.
    if (!object || m_notices.last().child < 0)
        return object;
    return object->child(m_notices.last().child);
}

QAccessibleInterface* tableCell(QWidget* table, int row, int column) {
    QAccessibleInterface* object = QAccessible::queryAccessibleInterface(table);
    QAccessibleTableInterface* cells = object ? object->tableInterface() : nullptr;
    return cells ? cells->cellAt(row, column) : nullptr;
}

} // namespace testsupport
