/*
 * Lays a tinted symbol and a text field side by side in a widget of fixed size and paints the
 * capsule behind them; typing is handled by the inner field, which callers reach through field().
 */
#include "ui/controls/SearchField.h"

#include "ui/controls/PlainTextField.h"
#include "ui/style/ImageView.h"
#include "ui/style/QVStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

SearchField::SearchField(QWidget* parent) : QWidget(parent) {
    setFixedSize(240, 28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    auto* glass = new ImageView(ImageView::Kind::symbol, QStringLiteral("magnifyingglass"),
                                QSize(13, 13), this);
    glass->setTint(QVStyle::secondaryLabelColor());
    m_field = new PlainTextField(QString(), this);
    row->addWidget(glass);
    row->addWidget(m_field, 1);
}

void SearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the 1-wide outline inside the widget. It leaves a height of 27,
    // so a radius of 14 covers the whole side and the ends come out round.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(shape, QVStyle::controlBackground());
    painter.setPen(QPen(QVStyle::border(), 1));
    painter.drawPath(shape);
}
