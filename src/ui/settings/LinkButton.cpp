/*
 * Gives TextButton the look of a link: textColour follows the pressed and enabled states, and the
 * enter and leave events keep the hover flag that underlined reads, each asking for a repaint.
 */
#include "ui/settings/LinkButton.h"

#include "ui/style/QVStyle.h"

namespace {
constexpr int kPadding = 3;
}

LinkButton::LinkButton(int pixelSize, QWidget* parent) : TextButton(pixelSize, kPadding, parent) {}

QColor LinkButton::textColour() const {
    QColor colour = isDown() ? QVStyle::primaryBlue().darker(130) : QVStyle::primaryBlue();
    if (!isEnabled())
        colour.setAlphaF(0.4f);
    return colour;
}

void LinkButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    TextButton::enterEvent(event);
}

void LinkButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    TextButton::leaveEvent(event);
}
