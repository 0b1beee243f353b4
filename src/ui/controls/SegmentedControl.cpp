#include "ui/controls/SegmentedControl.h"

#include "ui/controls/Accessibility.h"
#include "ui/style/FocusRing.h"
#include "ui/style/QVStyle.h"

#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kRadius = 6;
constexpr int kHeight = 24;
constexpr int kTextPadding = 14;

class Segment : public QAbstractButton {
public:
    explicit Segment(QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        // One choice of several, so a screen reader reads it as a radio button and not as a
        // box of its own to tick; the group keeps the choice single either way.
        setAutoExclusive(true);
        setFocusPolicy(Qt::TabFocus);
        setFont(QVStyle::font(12));
        // Only the keyboard reaches a segment (a click chooses without taking the focus), so
        // one that a window or sheet opens on shows where the keys are, too.
        ui::showFocusRingAtWindowStart(this);
    }

    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + 2 * kTextPadding, kHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (isChecked()) {
            QPainterPath shape;
            shape.addRoundedRect(box, kRadius - 1, kRadius - 1);
            painter.fillPath(shape, Qt::white);
            painter.setPen(QPen(QColor(0, 0, 0, 30), 1));
            painter.drawPath(shape);
        }
        QFont face = font();
        face.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
        painter.setFont(face);
        painter.setPen(QVStyle::labelColor());
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus())
            ui::drawFocusRing(painter, QRectF(rect()), kRadius);
    }
};

// The control holds its segments as a group holds radio buttons.
class SegmentedGroupAccessible : public QAccessibleWidget {
public:
    explicit SegmentedGroupAccessible(SegmentedControl* control)
        : QAccessibleWidget(control, QAccessible::Grouping) {}
};

} // namespace

SegmentedControl::SegmentedControl(int segments, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this)) {
    ui::presentAccessibleAs<SegmentedControl, SegmentedGroupAccessible>();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < segments; ++i) {
        auto* segment = new Segment(this);
        m_group->addButton(segment, i);
        m_segments << segment;
        row->addWidget(segment);
    }
    m_group->setExclusive(true);
    if (!m_segments.isEmpty())
        m_segments.first()->setChecked(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int index) {
        // The keyboard on another segment of the filter follows the choice made by a click, so
        // that the ring and a screen reader are on the chosen one.
        for (QAbstractButton* segment : std::as_const(m_segments)) {
            if (segment->hasFocus() && segment != m_group->button(index))
                ui::handFocus(m_group->button(index), segment);
        }
        emit selectionChanged(index);
    });
}

void SegmentedControl::setTitles(const QStringList& titles) {
    for (int i = 0; i < m_segments.size(); ++i) {
        m_segments[i]->setText(titles.value(i));
        m_segments[i]->setAccessibleName(titles.value(i));
        m_segments[i]->updateGeometry();
    }
}

int SegmentedControl::selectedIndex() const {
    return m_group->checkedId();
}

void SegmentedControl::setSelectedIndex(int index) {
    if (QAbstractButton* button = m_group->button(index))
        button->setChecked(true);
}

QAbstractButton* SegmentedControl::segment(int index) const {
    return m_segments.value(index);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(shape, QColor(0, 0, 0, 15));
    painter.setPen(QPen(QVStyle::border(), 1));
    painter.drawPath(shape);
}
