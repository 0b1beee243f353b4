#pragma once

#include <QAccessible>
#include <QLatin1String>
#include <QString>

class QLineEdit;
class QWidget;

namespace ui {

// Gives an icon-only control its help text, which is also its name for screen readers (and for
// the tests that find controls by name).
void setHelp(QWidget* widget, const QString& text);

// Has screen readers see `page` as a named part of the window, so that the keyboard coming into
// it from outside (from the sidebar's button that chose it) hears its name before the control it
// lands on. The page gives itself its name (setAccessibleName) in the interface language. Called
// in the page's constructor, before anything asks for its accessibility interface.
void presentAsPage(QWidget* page);

// Has screen readers hear `field` said by its name when Tab brings the keyboard to it. A field
// that Tab gives the keyboard to selects its text at once, and tells of its caret before the
// toolkit tells that it has the keyboard: a reader then takes the field for the place it already
// is and says nothing. The text is selected once the field has been told to have the keyboard.
void sayFieldOnTab(QLineEdit* field);

// Has screen readers see every widget of class W (and of the classes made from it) through the
// accessibility interface A, which is made from the widget. The first call installs it; later
// calls do nothing.
template <typename W, typename A> void presentAccessibleAs() {
    static const bool installed = [] {
        QAccessible::installFactory(
            [](const QString& className, QObject* object) -> QAccessibleInterface* {
                if (!object || !object->isWidgetType() ||
                    className != QLatin1String(W::staticMetaObject.className()))
                    return nullptr;
                return new A(static_cast<W*>(object));
            });
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace ui
