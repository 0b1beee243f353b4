#include "ui/style/FocusRing.h"

#include "ui/style/QVStyle.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace ui {

namespace {

constexpr const char* kKeyboardFocus = "brimvaleKeyboardFocus";
constexpr const char* kRingAtWindowStart = "brimvaleRingAtWindowStart";

class KeyboardFocusTracker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType())
            return false;
        bool keyboard = false;
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            keyboard = true;
            break;
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
        case Qt::MenuBarFocusReason:
            // The window coming back to the front, or a menu or the menu bar letting the
            // keyboard go, gives the focus back where it was: its mark stays as it was.
            if (watched->property(kKeyboardFocus).isValid())
                return false;
            // The window's starting focus.
            keyboard = watched->property(kRingAtWindowStart).toBool();
            break;
        default:
            break;
        }
        watched->setProperty(kKeyboardFocus, keyboard);
        return false;
    }
};

// A 2-px rounded outline, leaving the painter as it was.
void drawOutline(QPainter& painter, const QRectF& rect, const QColor& colour, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

} // namespace

void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius) {
    if (const auto* widget = dynamic_cast<const QWidget*>(painter.device());
        widget && !widget->property(kKeyboardFocus).toBool())
        return;
    QColor ring = QVStyle::primaryBlue();
    ring.setAlphaF(0.6f);
    drawOutline(painter, rect.adjusted(1, 1, -1, -1), ring, radius);
}

void drawFocusRingOnAccent(QPainter& painter, const QRectF& rect, qreal radius) {
    if (const auto* widget = dynamic_cast<const QWidget*>(painter.device());
        widget && !widget->property(kKeyboardFocus).toBool())
        return;
    drawOutline(painter, rect.adjusted(3, 3, -3, -3), Qt::white, std::max<qreal>(0, radius - 2));
}

void drawRowFocusMark(QPainter& painter, const QRect& rect, const QColor& colour) {
    drawOutline(painter, QRectF(rect).adjusted(2, 2, -2, -2), colour, 4);
}

bool hasKeyboardFocus(const QWidget* widget) {
    return widget->hasFocus() && widget->property(kKeyboardFocus).toBool();
}

void handFocus(QWidget* widget, const QWidget* from) {
    const bool keyboard = (from ? from : widget)->property(kKeyboardFocus).toBool();
    widget->setFocus(Qt::OtherFocusReason);
    // Also for a window that is not active: it gives the widget the keyboard when it comes back
    // to the front, and that keeps the mark as it is.
    widget->setProperty(kKeyboardFocus, keyboard);
    widget->update();
}

void showFocusRingAtWindowStart(QWidget* widget) {
    widget->setProperty(kRingAtWindowStart, true);
}

void installKeyboardFocusTracking() {
    static KeyboardFocusTracker* tracker = nullptr;
    if (tracker || !qApp)
        return;
    tracker = new KeyboardFocusTracker(qApp);
    qApp->installEventFilter(tracker);
}

} // namespace ui
