#pragma once

class QComboBox;

namespace ui {

// Readies a pop-up choice list for the keyboard and for screen readers:
// - a screen reader calls it by its caption (its accessible name, else the label whose buddy it
//   is) and reads the chosen item as its value; on Linux Qt names a choice list by its chosen
//   item ("English") and leaves the caption to a label relation that readers do not all follow;
// - a letter typed with Alt, Ctrl or Meta is left to the window, where it is a menu's access key
//   or a shortcut: only a plain letter picks the item it starts, so Alt+F opens the File menu
//   instead of choosing "Français".
void prepareChoiceBox(QComboBox* box);

} // namespace ui
