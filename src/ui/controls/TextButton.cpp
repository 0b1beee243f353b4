/*
 * Sizes and paints a button from its text, font and padding, while subclasses supply the colour
 * and may ask for an underline; both are asked for at every paint.
 */
#include "ui/controls/TextButton.h"

#include "ui/style/FocusRing.h"
#include "ui/style/QVStyle.h"

#include <QPainter>

TextButton::TextButton(int pixelSize, int padding, QWidget* parent)
    : QAbstractButton(parent), m_padding(padding) {
    setFont(QVStyle::font(pixelSize));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextButton::setTitle(const QString& title) {
    setText(title);
    setAccessibleName(title);
    // The size policy is fixed, so the layout must be told to ask sizeHint() again, or a longer
    // title would be cut.
    updateGeometry();
}

QSize TextButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // Padding counts on both sides: text 50 wide and 16 high with a padding of 4 gives 58 by 24.
    return {metrics.horizontalAdvance(text()) + 2 * m_padding, metrics.height() + 2 * m_padding};
}

void TextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (underlined()) {
        QFont face = font();
        face.setUnderline(true);
        painter.setFont(face);
    }
    painter.setPen(textColour());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus())
        ui::drawFocusRing(painter, QRectF(rect()), 4);
}
