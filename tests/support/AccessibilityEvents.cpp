/*
 * Records accessibility events for tests through a bridge that is linked in as a static Qt
 * plug-in. Qt passes an event to the bridge, which forwards it through one file-wide pointer to
 * the living listener, and record() copies what the event and its object's interface say. The
 * query methods then filter that list or search it backwards for the current focus. Constructing
 * the listener sets the pointer and turns accessibility on; destroying it undoes both.
 */
#include "support/AccessibilityEvents.h"

#include <QAccessibleBridge>
#include <QAccessibleBridgePlugin>
#include <QWidget>
#include <QtPlugin>

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace testsupport {

namespace {

// Links the bridge, which Qt creates without knowing about tests, to the current listener. While
// it is null the bridge drops what it receives.
AccessibilityEvents* listening = nullptr;

class EventsBridge : public QAccessibleBridge {
public:
    void setRootObject(QAccessibleInterface*) override {}
    void notifyAccessibilityUpdate(QAccessibleEvent* event) override {
        if (listening)
            listening->record(event);
    }
};

void setAccessibilityActive(bool active) {
    // Either pointer can be null on a platform without accessibility support, and the call then
    // does nothing.
    if (QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration()) {
        if (QPlatformAccessibility* accessibility = integration->accessibility())
            accessibility->setActive(active);
    }
}

} // namespace

AccessibilityEvents::AccessibilityEvents() {
    Q_ASSERT(!listening);
    listening = this;
    setAccessibilityActive(true);
}

AccessibilityEvents::~AccessibilityEvents() {
    setAccessibilityActive(false);
    if (listening == this)
        listening = nullptr;
}

QList<AccessibilityEvents::Heard> AccessibilityEvents::focusWithin(const QWidget* widget) const {
    QList<Heard> within;
    for (const Heard& heard : m_heard) {
        // An object deleted since its notice leaves a null pointer, so the cast fails and the
        // notice is skipped. isAncestorOf() stops at window borders, so focus in a separate popup
        // window does not count as inside the widget.
        const auto* object = qobject_cast<const QWidget*>(heard.object.data());
        if (heard.type == QAccessible::Focus && object &&
            (object == widget || widget->isAncestorOf(object)))
            within << heard;
    }
    return within;
}

QAccessibleInterface* AccessibilityEvents::focused() const {
    // Walks from the newest event back to the latest focus notice and stops there. If that object
    // is gone the result is null, not an older focus.
    for (auto it = m_heard.crbegin(); it != m_heard.crend(); ++it) {
        if (it->type != QAccessible::Focus)
            continue;
        if (!it->object)
            return nullptr;
        QAccessibleInterface* object = QAccessible::queryAccessibleInterface(it->object);
        // Child 4 gives object->child(4), while -1 gives the object itself.
        return !object || it->child < 0 ? object : object->child(it->child);
    }
    return nullptr;
}

QAccessibleInterface* tableCell(QWidget* table, int row, int column) {
    QAccessibleInterface* object = QAccessible::queryAccessibleInterface(table);
    // A widget whose interface is not a table yields null here, and so does the whole lookup.
    QAccessibleTableInterface* cells = object ? object->tableInterface() : nullptr;
    return cells ? cells->cellAt(row, column) : nullptr;
}

QList<AccessibilityEvents::Heard> AccessibilityEvents::about(const QObject* object,
                                                             QAccessible::Event type) const {
    QList<Heard> found;
    for (const Heard& heard : m_heard) {
        if (heard.object == object && heard.type == type)
            found << heard;
    }
    return found;
}

QList<AccessibilityEvents::Heard> AccessibilityEvents::about(const QObject* object) const {
    QList<Heard> found;
    for (const Heard& heard : m_heard) {
        if (heard.object == object)
            found << heard;
    }
    return found;
}

void AccessibilityEvents::record(QAccessibleEvent* event) {
    Heard heard;
    heard.type = event->type();
    heard.object = event->object();
    heard.child = event->child();
    QAccessibleInterface* access = event->accessibleInterface();
    // Without a valid interface the event is still kept, with empty name and value and a default
    // state.
    if (access && access->isValid()) {
        heard.name = access->text(QAccessible::Name);
        heard.value = access->text(QAccessible::Value);
        heard.state = access->state();
    }
    // The event's type decides which subclass it is, so these downcasts must stay behind their
    // type checks.
    if (event->type() == QAccessible::StateChanged)
        heard.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    if (event->type() == QAccessible::ValueChanged)
        heard.newValue = static_cast<QAccessibleValueChangeEvent*>(event)->value();
    m_heard << heard;
}

} // namespace testsupport

// Built into the test programs, found by Qt as bridges in plug-in folders are.
class TestEventsBridgePlugin : public QAccessibleBridgePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QAccessibleBridgeFactoryInterface" FILE
                          "AccessibilityEventsBridge.json")
public:
    QAccessibleBridge* create(const QString&) override { return new testsupport::EventsBridge; }
};

// Qt finds a static plug-in once it is registered this way. It stays at global scope because the
// macro takes a class name without a namespace.
Q_IMPORT_PLUGIN(TestEventsBridgePlugin)

#include "AccessibilityEvents.moc"
