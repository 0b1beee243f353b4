#pragma once

#include "ui/controls/Divider.h"
#include "ui/controls/SectionBox.h"
#include "ui/style/QVStyle.h"

#include <QWidget>

class QDialog;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// One white card of the settings page: its rows 10 pt apart, 14 pt inside the border.
class SettingsGroup : public SectionBox {
    Q_OBJECT
public:
    explicit SettingsGroup(QWidget* parent = nullptr);
};

namespace settingsui {

// A label in the interface font; secondary texts take the secondary label colour.
QLabel* label(int pixelSize, QFont::Weight weight, bool secondary, QWidget* parent);

// A sheet of the page: a white window-modal dialog of a fixed size that goes away once
// closed, laid out as a column whose first row is the header (16 pt inside, items 10 pt apart).
struct SheetFrame {
    QVBoxLayout* column = nullptr;
    QHBoxLayout* header = nullptr;
};
SheetFrame frameSheet(QDialog* sheet, QSize size);

} // namespace settingsui
