/*
 * Stacks rows in a vertical layout on a card it paints itself; addRow() applies the alignment
 * given at construction, which a widget added straight to contentLayout() does not get.
 */
#include "ui/controls/SectionBox.h"

#include "ui/style/QVStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

SectionBox::SectionBox(Qt::Alignment alignment, QWidget* parent)
    : QFrame(parent), m_layout(new QVBoxLayout(this)), m_alignment(alignment) {
    m_layout->setContentsMargins(12, 12, 12, 12);
    m_layout->setSpacing(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SectionBox::addRow(QWidget* row) {
    m_layout->addWidget(row, 0, m_alignment);
}

// QFrame's own painting is not called, so a frame shape set on the box would not show.
void SectionBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, QVStyle::controlBackground());
    painter.setPen(QPen(QVStyle::border(), 1));
    painter.drawPath(shape);
}
