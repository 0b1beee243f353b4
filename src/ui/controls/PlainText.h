#pragma once

#include <QString>

class QAbstractItemView;
class QHelpEvent;
class QLabel;

// Names and messages come from outside (a folder called "<h1>out", a tool's output): wherever
// they are shown they read as the characters they are, never as markup or links.
// Message boxes: platform::showPlainText (platform/widgets/PlainMessage.h), which the prompts
// share.
namespace ui {

// A label that shows its text literally.
QLabel* plainLabel(QLabel* label);
// A tooltip that shows `text` literally (tooltips otherwise guess at markup).
QString plainToolTip(const QString& text);
// Shows the tooltip of the item under a help event literally; true when it handled the event.
// For views whose items carry names in their tooltip role.
bool showPlainItemToolTip(QAbstractItemView& view, QHelpEvent* event);

} // namespace ui
