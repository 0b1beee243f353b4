#pragma once

#include <QString>

namespace ui {

// What Qt formats or names for the default locale (type descriptions of the MIME database,
// dates) and Qt's own texts (file dialogs, its message boxes, the menu of a text field) follow
// the interface language.
void followInterfaceLocale();

// The name Qt's translation files give the language the interface shows ("zh_CN" for
// Simplified Chinese): qtbase_<name>.qm in Qt's translations folder.
QString qtTranslationName();

// Tells every window, and through them every widget, that the interface language changed, at
// once: widgets look their texts up again in changeEvent(QEvent::LanguageChange).
void announceLanguageChange();

} // namespace ui
