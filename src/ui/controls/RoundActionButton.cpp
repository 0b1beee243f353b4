/*
 * Draws a round icon with a caption below it, the icon being either an image or a symbol on a
 * coloured disc. The two factory functions choose the kind by filling one of two name fields, and
 * paintEvent tells them apart by which one is set; with neither, only the caption is drawn.
 * setTitle keeps the caption, tooltip, accessible name and layout size in step.
 */
#include "ui/controls/RoundActionButton.h"

#include "ui/style/FocusRing.h"
#include "ui/style/QVStyle.h"
#include "ui/style/ResourceImages.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kSpacing = 4;
constexpr int kSymbolPixels = 18;
} // namespace

RoundActionButton::RoundActionButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(QVStyle::font(12));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

RoundActionButton* RoundActionButton::withImage(const QString& title, const QString& imageName,
                                                QWidget* parent) {
    auto* button = new RoundActionButton(parent);
    button->m_imageName = imageName;
    button->setTitle(title);
    return button;
}

RoundActionButton* RoundActionButton::withSymbol(const QString& title, const QString& systemImage,
                                                 const QColor& color, QWidget* parent) {
    auto* button = new RoundActionButton(parent);
    button->m_systemImage = systemImage;
    button->m_color = color;
    button->setTitle(title);
    return button;
}

void RoundActionButton::setTitle(const QString& title) {
    setText(title);
    setToolTip(title);
    setAccessibleName(title);
    // The width follows the title, so the layout has to ask for sizeHint again.
    updateGeometry();
    update();
}

QSize RoundActionButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // A caption wider than kMinimumWidth widens the button, with 2 px to spare.
    const int width = std::max(kMinimumWidth, metrics.horizontalAdvance(text()) + 2);
    return {width, kIconSize + kSpacing + metrics.height()};
}

void RoundActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity holds for everything drawn after it, icon and caption alike.
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    const qreal ratio = devicePixelRatioF();
    const QRect icon((width() - kIconSize) / 2, 0, kIconSize, kIconSize);
    // The image wins if both names are set.
    if (!m_imageName.isEmpty()) {
        painter.drawPixmap(icon.topLeft(), ResourceImages::image(m_imageName, icon.size(), ratio));
    } else if (!m_systemImage.isEmpty()) {
        painter.setPen(Qt::NoPen);
        // A factor of 115 divides the brightness by 1.15, so a value of 230 becomes 200.
        painter.setBrush(isDown() ? m_color.darker(115) : m_color);
        painter.drawEllipse(icon);
        const QSize glyph(kSymbolPixels, kSymbolPixels);
        const int inset = (kIconSize - kSymbolPixels) / 2;
        painter.drawPixmap(icon.topLeft() + QPoint(inset, inset),
                           ResourceImages::symbol(m_systemImage, glyph, ratio, Qt::white));
    }
    // An image has no fill colour to darken, so its pressed look is a translucent dark disc laid
    // over it; a symbol's disc was darkened above.
    if (isDown() && !m_imageName.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 28));
        painter.drawEllipse(icon);
    }
    painter.setPen(QVStyle::labelColor());
    painter.setFont(font());
    const QRect caption(0, kIconSize + kSpacing, width(), height() - kIconSize - kSpacing);
    // A line break in the title is drawn as a space, in keeping with the single line of height
    // that sizeHint allows.
    painter.drawText(caption, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text());
    if (hasFocus())
        ui::drawFocusRing(painter, QRectF(rect()), 6);
}

void RoundActionButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    // The base class must see the event too: it releases a button that is disabled while held
    // down.
    QAbstractButton::changeEvent(event);
}
