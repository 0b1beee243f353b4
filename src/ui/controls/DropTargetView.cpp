/*
 * Draws a dashed drop area with an image above a wrapped prompt, and turns clicks, keys and
 * dropped files into signals. Drag enter and move events ask FileDropHandler whether the drag will
 * do, and its answer sets the highlight that paintEvent reads; leaving or dropping clears it. The
 * drop passes through the same filter, so a file refused while hovering is not delivered either.
 */
#include "ui/controls/DropTargetView.h"

#include "ui/style/FocusRing.h"
#include "ui/style/QVStyle.h"
#include "ui/style/ResourceImages.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kSpacing = 14;
constexpr qreal kRadius = 8;
} // namespace

DropTargetView::DropTargetView(const QString& prompt, QWidget* parent) : QAbstractButton(parent) {
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFont(QVStyle::font(15));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setPrompt(prompt);
}

void DropTargetView::setPrompt(const QString& prompt) {
    setText(prompt);
    setAccessibleName(prompt);
    update();
}

void DropTargetView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the middle of the 1-px pen on pixel centres, so the outline stays
    // sharp and inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, kRadius, kRadius);
    painter.fillPath(shape, QVStyle::panelBackground());
    QPen dashes(m_targeted ? QVStyle::primaryBlue() : QVStyle::border(), 1);
    // Dash lengths count in pen widths: at width 1, 7 px drawn and 5 px left out.
    dashes.setDashPattern({7, 5});
    painter.setPen(dashes);
    painter.drawPath(shape);

    // The height of 10000 lets the wrapped prompt grow freely, so only the width limits it.
    const QFontMetrics metrics(font());
    const QRect textBounds =
        metrics.boundingRect(QRect(0, 0, width() - 2 * QVStyle::contentInset, 10000),
                             Qt::AlignHCenter | Qt::TextWordWrap, text());
    const int blockHeight = kImageSize + kSpacing + textBounds.height();
    // A prompt 20 px high makes a block of 96 + 14 + 20 = 130, which a 240-px-high view starts at
    // 55. A view shorter than its block starts it at 0, so the image stays in sight and the
    // prompt's end is cut.
    const int top = std::max(0, (height() - blockHeight) / 2);
    painter.drawPixmap(QPoint((width() - kImageSize) / 2, top),
                       ResourceImages::image(QStringLiteral("img_add@2x"),
                                             QSize(kImageSize, kImageSize), devicePixelRatioF()));
    painter.setPen(QVStyle::softText());
    painter.setFont(font());
    painter.drawText(QRect(QVStyle::contentInset, top + kImageSize + kSpacing,
                           width() - 2 * QVStyle::contentInset, textBounds.height()),
                     Qt::AlignHCenter | Qt::TextWordWrap, text());
    if (hasFocus())
        ui::drawFocusRing(painter, QRectF(rect()), kRadius);
}

void DropTargetView::keyPressEvent(QKeyEvent* event) {
    // Qt's buttons take only Space; a keyboard user presses Return (or Enter on the keypad) as
    // well on the one thing an empty page offers. A held key opens the panel once.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!event->isAutoRepeat())
            click();
        // Repeats are accepted too, so a held Return does not travel on to the parent widgets.
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void DropTargetView::dragEnterEvent(QDragEnterEvent* event) {
    setTargeted(FileDropHandler::acceptDrag(event, m_usable));
}

void DropTargetView::dragMoveEvent(QDragMoveEvent* event) {
    setTargeted(FileDropHandler::acceptDrag(event, m_usable));
}

void DropTargetView::dragLeaveEvent(QDragLeaveEvent* event) {
    setTargeted(false);
    QAbstractButton::dragLeaveEvent(event);
}

void DropTargetView::dropEvent(QDropEvent* event) {
    // No leave event follows a drop, so the highlight has to be cleared here.
    setTargeted(false);
    FileDropHandler::handle(
        event, this, [this](const QString& path) { emit fileDropped(path); }, m_usable);
}

void DropTargetView::setTargeted(bool targeted) {
    // Move events come in a stream; without this check each one would repaint the view.
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    update();
}
