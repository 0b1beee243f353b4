#include "ui/style/ThinScrollStyle.h"

#include "ui/style/FocusRing.h"

#include <QApplication>
#include <QStyleFactory>

ThinScrollStyle::ThinScrollStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("brimvale"));
}

int ThinScrollStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                               QStyleHintReturn* returnData) const {
    if (hint == SH_ScrollBar_Transient)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

int ThinScrollStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                 const QWidget* widget) const {
    if (metric == PM_ScrollBarExtent)
        return 10;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void ThinScrollStyle::install() {
    ui::installKeyboardFocusTracking();
    if (qobject_cast<ThinScrollStyle*>(QApplication::style()))
        return;
    auto* style = new ThinScrollStyle;
    QApplication::setStyle(style);
    // The window is drawn light whatever the desktop's colour scheme, so the palette is too.
    QApplication::setPalette(style->standardPalette());
}
