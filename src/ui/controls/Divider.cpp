/*
 * Paints a one-pixel-high line that stretches to the width its layout gives it, in faint
 * translucent black.
 */
#include "ui/controls/Divider.h"

#include <QPainter>

Divider::Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 26));
}
