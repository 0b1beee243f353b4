/*
 * Strokes a translucent rounded outline, then restores the painter so the caller's pen and brush
 * survive.
 */
#include "ui/controls/FocusRing.h"

#include "ui/style/QVStyle.h"

#include <QPainter>

namespace ui {

void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = QVStyle::primaryBlue();
    ring.setAlphaF(0.6f);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    // The inset of 1 is half the pen's width, so the stroke's outer edge meets `rect`.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

} // namespace ui
