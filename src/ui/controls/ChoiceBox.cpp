#include "ui/controls/ChoiceBox.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QKeyEvent>

namespace ui {

namespace {

constexpr const char* kPrepared = "brimvaleChoiceBox";

class TitledChoiceAccessible : public QAccessibleWidget {
public:
    explicit TitledChoiceAccessible(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: {
            // The accessible name, else the caption of the label whose buddy the box is.
            const QString caption = QAccessibleWidget::text(t);
            return caption.isEmpty() ? box()->currentText() : caption;
        }
        case QAccessible::Value:
            return box()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }
    // The pop-up list, as Qt's own choice list has it.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == box()->view() ? 0 : -1;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            if (box()->view()->isVisible())
                box()->hidePopup();
            else
                box()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* titledChoiceFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QComboBox") && object && object->property(kPrepared).toBool())
        return new TitledChoiceAccessible(static_cast<QComboBox*>(object));
    return nullptr;
}

// A choice list searches its items by any printable key, Alt+F included.
class CommandLettersToWindow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers command =
            key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
        if (!command || key->text().isEmpty() || !key->text().at(0).isPrint())
            return QObject::eventFilter(watched, event);
        // Ignored and not handed to the box, so it goes on to the box's parents.
        key->ignore();
        return true;
    }
};

} // namespace

void prepareChoiceBox(QComboBox* box) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(titledChoiceFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    if (box->property(kPrepared).toBool())
        return;
    box->setProperty(kPrepared, true);
    box->installEventFilter(new CommandLettersToWindow(box));
}

} // namespace ui
