#include "ui/controls/Accessibility.h"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTimer>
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

class FieldOnTab : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        auto* field = static_cast<QLineEdit*>(watched);
        if ((reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason &&
             reason != Qt::ShortcutFocusReason) ||
            !field->inputMask().isEmpty() || field->hasSelectedText())
            return false;
        // The field takes the keyboard as it does from anywhere else, selecting nothing; the
        // program's own watchers have seen the arrival by Tab already (the focus ring's among
        // them).
        QFocusEvent arrival(QEvent::FocusIn, Qt::OtherFocusReason);
        static_cast<QObject*>(field)->event(&arrival);
        if (!field->text().isEmpty()) {
            QTimer::singleShot(0, field, [field] {
                if (field->hasFocus() && !field->hasSelectedText())
                    field->selectAll();
            });
        }
        return true;
    }
};

} // namespace

void sayFieldOnTab(QLineEdit* field) {
    field->installEventFilter(new FieldOnTab(field));
}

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
