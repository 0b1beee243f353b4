#pragma once

namespace ui {

// What Qt formats or names for the default locale (type descriptions of the MIME database,
// dates) follows the interface language.
void followInterfaceLocale();

// Tells every window, and through them every widget, that the interface language changed, at
// once: widgets look their texts up again in changeEvent(QEvent::LanguageChange).
void announceLanguageChange();

} // namespace ui
