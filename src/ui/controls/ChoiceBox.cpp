#include "ui/controls/ChoiceBox.h"

#include <QComboBox>
#include <QKeyEvent>

namespace ui {

namespace {

constexpr const char* kPrepared = "brimvaleChoiceBox";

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
    if (box->property(kPrepared).toBool())
        return;
    box->setProperty(kPrepared, true);
    box->installEventFilter(new CommandLettersToWindow(box));
}

} // namespace ui
