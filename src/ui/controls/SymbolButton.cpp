/*
 * Draws one symbol, centred and tinted, as a button of fixed size, dimmed while pressed and ringed
 * while it has the keyboard.
 */
#include "ui/controls/SymbolButton.h"

#include "ui/style/FocusRing.h"
#include "ui/style/ResourceImages.h"

#include <QPainter>

SymbolButton::SymbolButton(const QString& symbol, int pixelSize, const QColor& tint,
                           QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_pixels(pixelSize), m_tint(tint) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // Needs m_pixels, which the initialiser list has set by now: a 16-pixel symbol gives a 20 by
    // 20 button, 2 pixels free on each side.
    setFixedSize(sizeHint());
}

void SymbolButton::setSymbol(const QString& symbol) {
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.6);
    const QPoint origin((width() - m_pixels) / 2, (height() - m_pixels) / 2);
    painter.drawPixmap(origin, ResourceImages::symbol(m_symbol, QSize(m_pixels, m_pixels),
                                                      devicePixelRatioF(), m_tint));
    // Back to full strength, so that the focus ring is not dimmed along with a pressed symbol.
    painter.setOpacity(1);
    if (hasFocus())
        ui::drawFocusRing(painter, QRectF(rect()), 4);
}
