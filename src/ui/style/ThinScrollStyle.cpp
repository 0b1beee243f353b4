#include "ui/style/ThinScrollStyle.h"

#include "ui/style/FocusRing.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

ThinScrollStyle::ThinScrollStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("brimvale"));
}

int ThinScrollStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                               QStyleHintReturn* returnData) const {
    if (hint == SH_ScrollBar_Transient) {
        // A scroll area that says so keeps its bars in view: where more of the window lies
        // past its edge, the user must see that there is.
        int depth = 0;
        for (const QWidget* w = widget; w && depth < 3; w = w->parentWidget(), ++depth) {
            if (w->property(kPermanentScrollBars).toBool())
                return 0;
        }
        return 1;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

int ThinScrollStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                 const QWidget* widget) const {
    if (metric == PM_ScrollBarExtent)
        return 10;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void ThinScrollStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != PE_IndicatorCheckBox || !button || !option->state.testFlag(State_On)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    QStyleOptionButton box(*button);
    box.state = (box.state & ~State_On) | State_Off;
    QProxyStyle::drawPrimitive(element, &box, painter, widget);

    // The tick keeps a quarter of the box clear on every side, whatever the scale.
    const QRectF frame = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal side = std::min(frame.width(), frame.height());
    const QRectF inner(frame.center().x() - side / 4, frame.center().y() - side / 4, side / 2,
                       side / 2);
    QPen pen(option->palette.color(option->state.testFlag(State_Enabled) ? QPalette::Active
                                                                         : QPalette::Disabled,
                                   QPalette::Text));
    pen.setWidthF(std::max<qreal>(1.5, side / 7));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    QPainterPath tick;
    tick.moveTo(inner.left(), inner.top() + inner.height() * 0.55);
    tick.lineTo(inner.left() + inner.width() * 0.38, inner.bottom());
    tick.lineTo(inner.right(), inner.top());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(tick);
    painter->restore();
}

QPalette ThinScrollStyle::standardPalette() const {
    return lightPalette();
}

QPalette ThinScrollStyle::lightPalette() {
    // Derived from a light grey (black text on white fields), with the light scheme's shades
    // and selection; never from the desktop's palette, which may be dark.
    QPalette palette(QColor(0xef, 0xef, 0xef));
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Midlight, QColor(0xca, 0xca, 0xca));
        palette.setColor(group, QPalette::Mid, QColor(0xb8, 0xb8, 0xb8));
        palette.setColor(group, QPalette::PlaceholderText, QColor(0, 0, 0, 0x80));
    }
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Dark, QColor(0x9f, 0x9f, 0x9f));
        palette.setColor(group, QPalette::Shadow, QColor(0x76, 0x76, 0x76));
        palette.setColor(group, QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    }
    const QColor disabledText(0xbe, 0xbe, 0xbe);
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::Dark})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Shadow, QColor(0xb1, 0xb1, 0xb1));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x91, 0x91, 0x91));
    palette.setColor(QPalette::Disabled, QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
    return palette;
}

void ThinScrollStyle::install() {
    ui::installKeyboardFocusTracking();
    if (qobject_cast<ThinScrollStyle*>(QApplication::style()))
        return;
    auto* style = new ThinScrollStyle;
    QApplication::setStyle(style);
    // The window is drawn light whatever the desktop's colour scheme, so the palette is too,
    // for every widget: a desktop theme also gives some kinds of widget palettes of their own
    // (a dark one's would draw the menu bar and check boxes white on the light window).
    const QPalette light = lightPalette();
    QApplication::setPalette(light);
    for (const char* kind : kThemedWidgetKinds)
        QApplication::setPalette(light, kind);
}
