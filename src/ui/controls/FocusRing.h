#pragma once

#include <QRectF>

class QPainter;

namespace ui {

// The keyboard-focus ring of a control painted by hand: a 2-px accent outline just inside
// `rect`, following its corner radius.
void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius);

} // namespace ui
