#include "ui/style/FocusRing.h"

#include "ui/style/QVStyle.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QWidget>

namespace ui {

namespace {

constexpr const char* kKeyboardFocus = "brimvaleKeyboardFocus";

class KeyboardFocusTracker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const bool keyboard = reason == Qt::TabFocusReason ||
                                  reason == Qt::BacktabFocusReason ||
                                  reason == Qt::ShortcutFocusReason;
            watched->setProperty(kKeyboardFocus, keyboard);
        }
        return false;
    }
};

} // namespace

void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius) {
    if (const auto* widget = dynamic_cast<const QWidget*>(painter.device());
        widget && !widget->property(kKeyboardFocus).toBool())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = QVStyle::primaryBlue();
    ring.setAlphaF(0.6f);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

void drawRowFocusMark(QPainter& painter, const QRect& rect, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), 4, 4);
    painter.restore();
}

bool hasKeyboardFocus(const QWidget* widget) {
    return widget->hasFocus() && widget->property(kKeyboardFocus).toBool();
}

void installKeyboardFocusTracking() {
    static KeyboardFocusTracker* tracker = nullptr;
    if (tracker || !qApp)
        return;
    tracker = new KeyboardFocusTracker(qApp);
    qApp->installEventFilter(tracker);
}

} // namespace ui
