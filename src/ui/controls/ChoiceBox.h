#pragma once

class QComboBox;

namespace ui {

// Readies a pop-up choice list for the keyboard and for screen readers:
// - a screen reader hears the list as "Interface language combo box. English.": the list is
//   labelled by the label whose buddy it is, named by its chosen item as Qt presents a choice
//   list, and described by its chosen item too. A screen reader may name a choice list by its label
//   alone and never reads its name, but it reads its description. The caller gives the list a buddy
//   label and no name of its own: a caption given as the name would hide the chosen item;
// - a letter typed with Alt, Ctrl or Meta is left to the window, where it is a menu's access key
//   or a shortcut: only a plain letter picks the item it starts, so Alt+F opens the File menu
//   instead of choosing "Français".
// The description follows the chosen item and its text (a new language renames the items).
void prepareChoiceBox(QComboBox* box);

// Brings the description up to the chosen item after the box's signals were blocked while its
// item changed; the list also catches up by itself when it takes the keyboard.
void describeChoice(QComboBox* box);

} // namespace ui
