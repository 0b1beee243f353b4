#include "ui/controls/ChoiceBox.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QKeyEvent>

namespace ui {

namespace {

constexpr const char* kPrepared = "brimvaleChoiceBox";

class ChoiceBoxKeys : public QObject {
public:
    explicit ChoiceBoxKeys(QComboBox* box) : QObject(box), m_box(box) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Before the notice that the list has the keyboard, which has the reader read it out.
        if (event->type() == QEvent::FocusIn)
            describeChoice(m_box);
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        // A choice list searches its items by any printable key, Alt+F included.
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers command =
            key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
        if (!command || key->text().isEmpty() || !key->text().at(0).isPrint())
            return QObject::eventFilter(watched, event);
        // Ignored and not handed to the box, so it goes on to the box's parents.
        key->ignore();
        return true;
    }

private:
    QComboBox* m_box;
};

} // namespace

void prepareChoiceBox(QComboBox* box) {
    if (box->property(kPrepared).toBool())
        return;
    box->setProperty(kPrepared, true);
    box->installEventFilter(new ChoiceBoxKeys(box));
    const auto describe = [box] { describeChoice(box); };
    QObject::connect(box, &QComboBox::currentIndexChanged, box, describe);
    // The items' own notices arrive also while the box's signals are blocked.
    const QAbstractItemModel* items = box->model();
    QObject::connect(items, &QAbstractItemModel::dataChanged, box, describe);
    QObject::connect(items, &QAbstractItemModel::rowsInserted, box, describe);
    QObject::connect(items, &QAbstractItemModel::rowsRemoved, box, describe);
    QObject::connect(items, &QAbstractItemModel::modelReset, box, describe);
    describe();
}

void describeChoice(QComboBox* box) {
    const QString chosen = box->currentText();
    if (box->accessibleDescription() != chosen)
        box->setAccessibleDescription(chosen);
}

} // namespace ui
