#include "ui/controls/Accessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace ui {

namespace {

constexpr const char* kPage = "brimvalePage";

// A page's widgets lie in a plain widget, which a reader passes over as layout. A named form is
// said by its name alone as the place the keyboard came into ("Settings form"); a named panel
// would also be read out with every longer text on the page.
class PageAccessible : public QAccessibleWidget {
public:
    explicit PageAccessible(QWidget* page) : QAccessibleWidget(page, QAccessible::Form) {}
};

} // namespace

void setHelp(QWidget* widget, const QString& text) {
    widget->setToolTip(text);
    widget->setAccessibleName(text);
}

void presentAsPage(QWidget* page) {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
            if (!object || !object->isWidgetType() || !object->property(kPage).toBool())
                return nullptr;
            return new PageAccessible(static_cast<QWidget*>(object));
        });
        return true;
    }();
    Q_UNUSED(installed);
    page->setProperty(kPage, true);
}

} // namespace ui
