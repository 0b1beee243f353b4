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
// first button, or a click, shows no ring (unless the widget asks for one, below). The window
// coming back to the front or a menu closing leaves the ring as it was.
void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius);
// The same ring on a control filled with the accent, where an accent ring would not show: a 2-px
// white outline a little further inside the fill's edge.
void drawFocusRingOnAccent(QPainter& painter, const QRectF& rect, qreal radius);
// The mark of the row the keyboard is on in a list: a 2-px outline just inside the row's band,
// drawn whenever the list has the focus, however it got it (a list shows where its keys act as
// soon as it takes them). `colour` is the accent, or white on a row's highlight.
void drawRowFocusMark(QPainter& painter, const QRect& rect, const QColor& colour);
// Whether the widget has the focus and got it from the keyboard: when a control must mark its
// focus in a way of its own (an accent ring would not show on an accent fill).
bool hasKeyboardFocus(const QWidget* widget);

// Puts the keyboard on `widget` in place of `from`, a control that lost it by no act of the
// user's (it went away, or was disabled while work ran; by default the widget itself, getting
// it back): the ring shows on `widget` if `from` had it from the keyboard.
void handFocus(QWidget* widget, const QWidget* from = nullptr);

// Where the keyboard starts in a window that opens with the focus on this widget, the widget
// shows its ring from the start: the user sees where the keys act before pressing one.
void showFocusRingAtWindowStart(QWidget* widget);

// Watches focus changes application-wide to tell keyboard focus from any other; installed once
// with the application's style.
void installKeyboardFocusTracking();

} // namespace ui
