#pragma once

namespace ui {

// Tells every window, and through them every widget, that the interface language changed, at
// once: widgets look their texts up again in changeEvent(QEvent::LanguageChange).
void announceLanguageChange();

} // namespace ui
