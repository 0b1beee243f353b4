#pragma once

#include <QString>

class QWidget;

namespace ui {

// Gives an icon-only control its help text, which is also its name for screen readers (and for
// the tests that find controls by name).
void setHelp(QWidget* widget, const QString& text);

} // namespace ui
