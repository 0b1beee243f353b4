#include "ui/style/ThinScrollStyle.h"

#include "ui/style/FocusRing.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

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

void ThinScrollStyle::install() {
    ui::installKeyboardFocusTracking();
    if (qobject_cast<ThinScrollStyle*>(QApplication::style()))
        return;
    auto* style = new ThinScrollStyle;
    QApplication::setStyle(style);
    // The window is drawn light whatever the desktop's colour scheme, so the palette is too.
    QApplication::setPalette(style->standardPalette());
}
