/*
 * Paints a small framed button around one symbol and leaves the clicking to QAbstractButton. The
 * disabled, pressed and focused looks are read from the button at each paint, so the symbol's name
 * is the one thing it stores. The constructor fixes a square size, yet painting works from the
 * current width and height.
 */
#include "ui/controls/NavGlyph.h"

#include "ui/style/FocusRing.h"
#include "ui/style/QVStyle.h"
#include "ui/style/ResourceImages.h"

#include <QPainter>

namespace {
constexpr int kGlyphPixels = 13;
constexpr qreal kRadius = 5;
} // namespace

NavGlyph::NavGlyph(const QString& systemImage, QWidget* parent)
    : QAbstractButton(parent), m_systemImage(systemImage) {
    setFixedSize(kSize, kSize);
    // Tab reaches the button, but a click leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
}

void NavGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so that frame, fill and symbol fade together.
    if (!isEnabled())
        painter.setOpacity(0.4);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QVStyle::border(), 1));
    painter.setBrush(isDown() ? QVStyle::sidebarLight() : QColor(Qt::white));
    painter.drawRoundedRect(box, kRadius, kRadius);
    // Centred in whatever size the caller gives (the preview button is wider than square).
    painter.drawPixmap(QPoint((width() - kGlyphPixels) / 2, (height() - kGlyphPixels) / 2),
                       ResourceImages::symbol(m_systemImage, QSize(kGlyphPixels, kGlyphPixels),
                                              devicePixelRatioF(), QVStyle::secondaryLabelColor()));
    if (hasFocus())
        ui::drawFocusRing(painter, QRectF(rect()), kRadius);
}
