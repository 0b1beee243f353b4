#include "ui/controls/Accessibility.h"

#include <QWidget>

namespace ui {

void setHelp(QWidget* widget, const QString& text) {
    widget->setToolTip(text);
    widget->setAccessibleName(text);
}

} // namespace ui
