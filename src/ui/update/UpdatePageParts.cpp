/*
 * Paints and sizes the widgets the update sheet is assembled from, using plain QPainter calls
 * instead of a native style. Pressed and focus looks are read from the widget at paint time rather
 * than stored, so a repaint is enough to show them. The spinner is driven by events: showing
 * starts a timer, its ticks advance a step, painting turns the step into shades, and hiding stops
 * it. The free functions at the end return widgets that belong to the parent passed in, ready to
 * be placed in a layout.
 */
#include "ui/update/UpdatePageParts.h"

#include "ui/ElidedLabel.h"
#include "ui/style/FocusRing.h"
#include "ui/style/ImageView.h"
#include "ui/style/QVStyle.h"
#include "ui/style/ResourceImages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace updateui {

namespace {

constexpr qreal kCardRadius = 10;
constexpr qreal kPrimaryRadius = 8;
constexpr int kPrimaryPadding = 9;
constexpr int kTextPadding = 2;

} // namespace

Card::Card(const QColor& fill, const QColor& border, qreal borderWidth, QWidget* parent)
    : QWidget(parent), m_content(new QVBoxLayout(this)), m_fill(fill), m_border(border),
      m_borderWidth(borderWidth) {
    m_content->setContentsMargins(14, 14, 14, 14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the edge, so the card's outline is its own rectangle.
    const qreal inset = m_borderWidth / 2;
    QPainterPath shape;
    // A pen is centred on its path, half to each side, hence the inset by half the width. A border
    // of 2 moves the path in by 1 and gives it radius 9, so the stroke's outer edge has radius 10
    // and touches the widget's edge without being clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kCardRadius - inset,
                         kCardRadius - inset);
    painter.fillPath(shape, m_fill);
    // Qt draws a pen of width 0 as a one-pixel line, so a card meant to have no visible border
    // needs a transparent border colour.
    painter.setPen(QPen(m_border, m_borderWidth));
    painter.drawPath(shape);
}

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TranslucentBackground);
}

void Spinner::paintEvent(QPaintEvent*) {
    constexpr int kSpokes = 8;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the origin in the middle, a spoke is just a direction scaled by two distances.
    painter.translate(width() / 2.0, height() / 2.0);
    QColor colour = QVStyle::secondaryLabelColor();
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke the turn has reached is darkest; the ones behind it fade.
        const int age = (m_step - i + kSpokes) % kSpokes;
        // With m_step at 2, spoke 2 has age 0 and alpha 1.0, spoke 1 has age 1 and about 0.89, and
        // spoke 3, the next to be reached, has age 7 and 0.2. This replaces whatever alpha the
        // label colour had.
        colour.setAlphaF(float(1.0 - 0.8 * age / (kSpokes - 1)));
        painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = 2 * M_PI * i / kSpokes;
        // The y axis points down, so spoke 0 is (0, -1), straight up, and spoke 2 is (1, 0), to
        // the right: counting up runs clockwise.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(direction * kSize * 0.22, direction * kSize * 0.42);
    }
}

void Spinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // The 8 has to stay equal to kSpokes in paintEvent, otherwise the dark spoke would jump when
    // the step wraps to 0.
    m_step = (m_step + 1) % 8;
    update();
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Eight steps of 100 ms make a turn of 0.8 seconds. m_step is not reset, so a spinner shown
    // again goes on from where it stopped.
    m_timer.start(100, this);
}

void Spinner::hideEvent(QHideEvent* event) {
    m_timer.stop();
    QWidget::hideEvent(event);
}

CircleCloseButton::CircleCloseButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(kSize, kSize);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void CircleCloseButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? QVStyle::sidebarLight().darker(108) : QVStyle::sidebarLight());
    painter.drawEllipse(QRectF(rect()));
    // (24 - 12) / 2 leaves 6 on every side of the symbol.
    const int inset = (kSize - kSymbolPixels) / 2;
    painter.drawPixmap(QPoint(inset, inset),
                       ResourceImages::symbol(QStringLiteral("xmark"),
                                              QSize(kSymbolPixels, kSymbolPixels),
                                              devicePixelRatioF(), QVStyle::secondaryLabelColor()));
    if (hasFocus())
        ui::drawFocusRing(painter, QRectF(rect()), kSize / 2.0);
}

PrimaryButton::PrimaryButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(QVStyle::font(13, QFont::DemiBold));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Changes the drawn title and the accessible name together, so a title elided on screen still has
// its full wording for assistive tools.
void PrimaryButton::setTitle(const QString& title) {
    setText(title);
    setAccessibleName(title);
    updateGeometry();
}

QSize PrimaryButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The hint reserves two paddings on either side, 36 in all, while paintEvent keeps just one
    // clear, so at its hinted width the button has 18 to spare before the title is elided.
    return {metrics.horizontalAdvance(text()) + 4 * kPrimaryPadding,
            metrics.height() + 2 * kPrimaryPadding};
}

// Leaves the title's width out, so a long translation cannot force the layout wider; paintEvent
// elides it instead. A hinted height of 34 gives a minimum width of 68.
QSize PrimaryButton::minimumSizeHint() const {
    return {sizeHint().height() * 2, sizeHint().height()};
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? QVStyle::primaryBlue().darker(120) : QVStyle::primaryBlue());
    painter.drawRoundedRect(QRectF(rect()), kPrimaryRadius, kPrimaryRadius);
    painter.setPen(Qt::white);
    const QRect inside = rect().adjusted(kPrimaryPadding, 0, -kPrimaryPadding, 0);
    painter.drawText(inside, Qt::AlignCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, inside.width()));
    if (ui::hasKeyboardFocus(this)) {
        // The accent ring would vanish on the accent fill: a white ring inside it shows.
        painter.setPen(QPen(Qt::white, 1.5));
        // The brush still holds the button's blue here; left set, it would fill the ring's inside
        // and cover the title already drawn.
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), kPrimaryRadius - 2,
                                kPrimaryRadius - 2);
    }
}

PlainTextButton::PlainTextButton(int pixelSize, QWidget* parent)
    : TextButton(pixelSize, kTextPadding, parent) {}

QColor PlainTextButton::textColour() const {
    const QColor colour = QVStyle::secondaryLabelColor();
    return isDown() ? colour.darker(140) : colour;
}

QLabel* label(int pixelSize, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    auto* text = new QLabel(parent);
    text->setTextFormat(Qt::PlainText);
    text->setFont(QVStyle::font(pixelSize, weight));
    QVStyle::setTextColour(text, colour);
    return text;
}

ElidedLabel* wrappingText(const QString& text, int pixelSize, QFont::Weight weight,
                          const QColor& colour, QWidget* parent) {
    // No line limit: the text is never shortened, it takes as many lines as it needs.
    auto* wrapped = new ElidedLabel(text, INT_MAX, parent);
    wrapped->setFont(QVStyle::font(pixelSize, weight));
    wrapped->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    wrapped->setAccessibleName(text);
    QVStyle::setTextColour(wrapped, colour);
    return wrapped;
}

QWidget* symbol(const QString& name, int pixels, const QColor& tint, int frameWidth,
                QWidget* parent) {
    auto* frame = new QWidget(parent);
    // Only the width is fixed, so symbols of different sizes share a centre line when stacked and
    // the text beside them starts at the same x.
    frame->setFixedWidth(frameWidth);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    auto* image = new ImageView(ImageView::Kind::symbol, name, QSize(pixels, pixels), frame);
    image->setTint(tint);
    // Lets the image be found inside the returned frame by its symbol name, with findChild.
    image->setObjectName(name);
    row->addWidget(image, 0, Qt::AlignCenter);
    return frame;
}

} // namespace updateui
