#pragma once

#include <QRect>
#include <QRectF>

class QColor;

class QPainter;
class QWidget;

namespace ui {

// The keyboard-focus ring of a control painted by hand: a 2-px accent outline just inside
// `rect`, following its corner radius. It is drawn only while the widget being painted got its
// focus from the keyboard (Tab, Backtab, a shortcut), so a window that opens with focus on its
// first button, or a click, shows no ring.
void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius);
// The mark of the row the keyboard is on in a list: a 2-px outline just inside the row's band,
// drawn whenever the list has the focus, however it got it (a list shows where its keys act as
// soon as it takes them). `colour` is the accent, or white on a row's highlight.
void drawRowFocusMark(QPainter& painter, const QRect& rect, const QColor& colour);
// Whether the widget has the focus and got it from the keyboard: when a control must mark its
// focus in a way of its own (an accent ring would not show on an accent fill).
bool hasKeyboardFocus(const QWidget* widget);

// Watches focus changes application-wide to tell keyboard focus from any other; installed once
// with the application's style.
void installKeyboardFocusTracking();

} // namespace ui
