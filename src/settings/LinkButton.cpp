/*
 * Draws a text-only button whose look follows its state at each paint. The enter and leave
 * handlers only record the hover and ask for a repaint; paintEvent then combines it with the
 * pressed, enabled and focus states.
 */
#include "settings/LinkButton.h"

#include "ui/controls/FocusRing.h"
#include "ui/style/QVStyle.h"

#include <QPainter>

namespace {
constexpr int kPadding = 3;
}

LinkButton::LinkButton(int pixelSize, QWidget* parent) : QAbstractButton(parent) {
    setFont(QVStyle::font(pixelSize));
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LinkButton::setTitle(const QString& title) {
    setText(title);
    setAccessibleName(title);
    // The size policy is fixed, so the layout must ask sizeHint again when the text changes width.
    updateGeometry();
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // A text 40 pixels wide gives a button 46 wide.
    return {metrics.horizontalAdvance(text()) + 2 * kPadding, metrics.height() + 2 * kPadding};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont face = font();
    face.setUnderline(m_hovered && isEnabled());
    painter.setFont(face);
    QColor colour = isDown() ? QVStyle::primaryBlue().darker(130) : QVStyle::primaryBlue();
    if (!isEnabled())
        colour.setAlphaF(0.4f);
    painter.setPen(colour);
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus())
        ui::drawFocusRing(painter, QRectF(rect()), 4);
}

void LinkButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LinkButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
