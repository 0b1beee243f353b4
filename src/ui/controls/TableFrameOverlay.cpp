/*
 * Paints a rounded outline and the corners outside it, leaving the middle untouched so that what
 * lies beneath shows through; setTargeted() switches the outline's colour and repaints only on a
 * real change.
 */
#include "ui/controls/TableFrameOverlay.h"

#include "ui/style/QVStyle.h"

#include <QPainter>
#include <QPainterPath>

TableFrameOverlay::TableFrameOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void TableFrameOverlay::setTargeted(bool targeted) {
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    update();
}

void TableFrameOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    // Subtracting the rounded shape from the full rectangle leaves the corners and a thin rim.
    // Filling the whole rectangle would hide the table.
    painter.fillPath(outside.subtracted(frame), QVStyle::contentBackground());
    painter.setPen(QPen(m_targeted ? QVStyle::primaryBlue() : QVStyle::border(), 1));
    painter.drawPath(frame);
}
