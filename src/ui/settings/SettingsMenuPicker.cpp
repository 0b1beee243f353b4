/*
 * Draws a combo box in the page's own style and reports picks made by the user apart from changes
 * made by code. setTitles() fills or renames the items and has to run before showSelection(),
 * which can select nothing in an empty box. User picks leave through chosen(), while both setters
 * block the box's signals.
 */
#include "ui/settings/SettingsMenuPicker.h"

#include "ui/controls/ChoiceBox.h"
#include "ui/style/FocusRing.h"
#include "ui/style/QVStyle.h"
#include "ui/style/ResourceImages.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr qreal kRadius = 6;
constexpr int kInset = 10;
constexpr int kChevron = 10;
} // namespace

SettingsMenuPicker::SettingsMenuPicker(int leastWidth, QWidget* parent)
    : QComboBox(parent), m_leastWidth(leastWidth) {
    setFont(QVStyle::font(12));
    setFocusPolicy(Qt::StrongFocus);
    setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    setFixedSize(adaptiveWidth({}, m_leastWidth), kHeight);
    ui::prepareChoiceBox(this);
    // activated() comes from user interaction and not from setCurrentIndex(), and it also fires
    // when the current item is picked again.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < count())
            emit chosen(index);
    });
}

void SettingsMenuPicker::setTitles(const QStringList& titles) {
    // Adding the first items to an empty box makes Qt select one, which would otherwise be
    // signalled as a change.
    const QSignalBlocker quiet(this);
    if (count() == 0) {
        addItems(titles);
    } else {
        for (int i = 0; i < count(); ++i) {
            // value() gives an empty string past the end of the list, so a shorter list blanks the
            // remaining items instead of reading out of range.
            const QString title = titles.value(i);
            if (itemText(i) != title)
                setItemText(i, title);
        }
    }
    setFixedSize(adaptiveWidth(titles, m_leastWidth), kHeight);
    update();
}

void SettingsMenuPicker::showSelection(int index) {
    {
        const QSignalBlocker quiet(this);
        // With two items, index 1 is kept and both 5 and -1 become 0; with no items the result is
        // -1.
        setCurrentIndex(index >= 0 && index < count() ? index : (count() > 0 ? 0 : -1));
    }
    ui::describeChoice(this);
}

int SettingsMenuPicker::adaptiveWidth(const QStringList& titles, int leastWidth) {
    const QFontMetricsF metrics(QVStyle::font(12));
    qreal widest = 0;
    for (const QString& title : titles)
        widest = std::max(widest, metrics.horizontalAdvance(title));
    // A widest title of 120.3 gives 121 + 44 = 165, or 180 if that is the least width.
    // paintEvent() reserves 36 of it around the text, which leaves 8 to spare.
    return std::max(leastWidth, int(std::ceil(widest)) + 44);
}

void SettingsMenuPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that the 1-pixel border falls on whole pixels and is not cut off
    // at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(shape, QVStyle::controlBackground());
    painter.setPen(QPen(QVStyle::border(), 1));
    painter.drawPath(shape);

    // Leaves 10 on the left and 10 + 10 + 6 = 26 on the right, where the chevron sits.
    const QRect textArea = rect().adjusted(kInset, 0, -(kInset + kChevron + 6), 0);
    painter.setPen(isEnabled() ? QVStyle::labelColor() : QVStyle::secondaryLabelColor());
    painter.setFont(font());
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(currentText(), Qt::ElideRight, textArea.width()));
    const QPoint chevron(width() - kInset - kChevron, (height() - kChevron) / 2);
    painter.drawPixmap(
        chevron, ResourceImages::symbol(QStringLiteral("chevron.down"), QSize(kChevron, kChevron),
                                        devicePixelRatioF(), QVStyle::secondaryLabelColor()));
    if (hasFocus())
        ui::drawFocusRing(painter, QRectF(rect()), kRadius);
}
