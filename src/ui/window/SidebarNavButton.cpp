#include "ui/window/SidebarNavButton.h"

#include "ui/controls/Accessibility.h"
#include "ui/style/FocusRing.h"
#include "ui/style/QVStyle.h"
#include "ui/style/ResourceImages.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kPadding = 10;
constexpr int kSpacing = 10;
constexpr qreal kRadius = 8;

// As Qt presents a checkable button (a check box, checked while its page is shown), except that
// a reader's action presses it as a click does: Qt's own would toggle the check and leave the
// page where it was.
class SidebarNavAccessible : public QAccessibleWidget {
public:
    explicit SidebarNavAccessible(SidebarNavButton* button)
        : QAccessibleWidget(button, QAccessible::CheckBox) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction() || action == toggleAction()) {
            if (button()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    SidebarNavButton* button() const { return static_cast<SidebarNavButton*>(widget()); }
};

} // namespace

SidebarNavButton::SidebarNavButton(const QString& imageName, QWidget* parent)
    : QAbstractButton(parent), m_imageName(imageName) {
    ui::presentAccessibleAs<SidebarNavButton, SidebarNavAccessible>();
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(QVStyle::font(14));
    setCheckable(true);
    // With no archive the window opens with the keyboard on the current page's button.
    ui::showFocusRingAtWindowStart(this);
}

void SidebarNavButton::keyPressEvent(QKeyEvent* event) {
    // Return and Enter switch the page as Space and a click do; a held key switches once.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!event->isAutoRepeat() && isEnabled())
            click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SidebarNavButton::setSelected(bool selected) {
    if (isChecked() == selected)
        return;
    setChecked(selected);
    QFont f = font();
    f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    setFont(f);
    update();
}

void SidebarNavButton::setTitle(const QString& title, const QString& tooltip) {
    setText(title);
    setToolTip(tooltip);
    setAccessibleName(title);
    setAccessibleDescription(tooltip);
    update();
}

QSize SidebarNavButton::sizeHint() const {
    return {168, kMinimumHeight};
}

QSize SidebarNavButton::minimumSizeHint() const {
    return {kPadding * 2 + kIconSize, kMinimumHeight};
}

void SidebarNavButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath row;
    row.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    if (isChecked())
        painter.fillPath(row, QVStyle::primaryBlue());
    const QColor foreground = isChecked() ? QColor(Qt::white) : QVStyle::labelColor();
    const QColor iconColour = isChecked() ? QColor(Qt::white) : QVStyle::primaryBlue();
    const int iconTop = (height() - kIconSize) / 2;
    painter.drawPixmap(QPoint(kPadding, iconTop),
                       ResourceImages::image(m_imageName, QSize(kIconSize, kIconSize),
                                             devicePixelRatioF(), iconColour));
    const int textLeft = kPadding + kIconSize + kSpacing;
    const QRect textRect(textLeft, 0, width() - textLeft - kPadding, height());
    painter.setPen(foreground);
    painter.setFont(font());
    // One line: a title too long for the row ends in an ellipsis rather than wrapping.
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    if (!hasFocus())
        return;
    if (isChecked())
        ui::drawFocusRingOnAccent(painter, QRectF(rect()), kRadius);
    else
        ui::drawFocusRing(painter, QRectF(rect()), kRadius);
}
