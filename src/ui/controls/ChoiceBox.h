#pragma once

class QComboBox;

namespace ui {

// Readies a pop-up choice list for the keyboard and for screen readers:
// - a screen reader hears the list as Qt presents a choice list on Linux: named by its chosen
//   item ("English"), labelled by the label whose buddy it is ("Interface language"), and told
//   of each new choice as it is made. The caller gives the list a buddy label and no name of
//   its own: a caption given as the name would hide the chosen item, and the reader would say
//   the caption twice and never the choice;
// - a letter typed with Alt, Ctrl or Meta is left to the window, where it is a menu's access key
//   or a shortcut: only a plain letter picks the item it starts, so Alt+F opens the File menu
//   instead of choosing "Français".
void prepareChoiceBox(QComboBox* box);

} // namespace ui
