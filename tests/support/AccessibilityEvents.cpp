#include "support/AccessibilityEvents.h"

#include <QAccessibleBridge>
#include <QAccessibleBridgePlugin>
#include <QtPlugin>

namespace testsupport {

namespace {

AccessibilityEvents* listening = nullptr;

class EventsBridge : public QAccessibleBridge {
public:
    void setRootObject(QAccessibleInterface*) override {}
    void notifyAccessibilityUpdate(QAccessibleEvent* event) override {
        if (listening)
            listening->record(event);
    }
};

} // namespace

AccessibilityEvents::AccessibilityEvents() {
    listening = this;
}

AccessibilityEvents::~AccessibilityEvents() {
    if (listening == this)
        listening = nullptr;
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

void AccessibilityEvents::record(QAccessibleEvent* event) {
    Heard heard;
    heard.type = event->type();
    heard.object = event->object();
    QAccessibleInterface* access = event->accessibleInterface();
    if (access && access->isValid()) {
        heard.name = access->text(QAccessible::Name);
        heard.value = access->text(QAccessible::Value);
        heard.state = access->state();
    }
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

Q_IMPORT_PLUGIN(TestEventsBridgePlugin)

#include "AccessibilityEvents.moc"
