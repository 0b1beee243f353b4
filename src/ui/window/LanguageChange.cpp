#include "ui/window/LanguageChange.h"

#include "text/L10n.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QWidget>

namespace ui {

void followInterfaceLocale() {
    QLocale::setDefault(L10n::locale());
}

void announceLanguageChange() {
    followInterfaceLocale();
    // A window passes the event on to its children, dialogs included; only windows without a
    // parent are told directly, so no widget hears it twice.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->parentWidget())
            continue;
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window, &change);
    }
}

} // namespace ui
