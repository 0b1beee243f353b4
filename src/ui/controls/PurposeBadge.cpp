/*
 * Paints a fixed-size disc with a symbol centred on it, both from one colour.
 */
#include "ui/controls/PurposeBadge.h"

#include "ui/style/ResourceImages.h"

#include <QPainter>

PurposeBadge::PurposeBadge(const QString& symbol, const QColor& colour, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_colour(colour) {
    setFixedSize(kSize, kSize);
}

void PurposeBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only this copy is made translucent; the symbol below is drawn with m_colour unchanged.
    QColor disc = m_colour;
    disc.setAlphaF(0.18f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(rect());
    // (42 - 20) / 2 leaves 11 px on each side.
    painter.drawPixmap((width() - kSymbolSize) / 2, (height() - kSymbolSize) / 2,
                       ResourceImages::symbol(m_symbol, QSize(kSymbolSize, kSymbolSize),
                                              devicePixelRatioF(), m_colour));
}
