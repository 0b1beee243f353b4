#include "ui/controls/LabeledPicker.h"

#include "ui/controls/PlainText.h"
#include "ui/style/QVStyle.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

namespace {

// On Linux Qt names a choice list by its chosen value ("ZIP") and leaves the caption to a
// label relation, which screen readers do not all follow: this one is named by its caption and
// tells its value as the value.
class TitledPickerAccessible : public QAccessibleWidget {
public:
    explicit TitledPickerAccessible(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return box()->accessibleName().isEmpty() ? box()->currentText()
                                                     : box()->accessibleName();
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

QAccessibleInterface* titledPickerFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QComboBox") && object &&
        qobject_cast<LabeledPicker*>(object->parent()))
        return new TitledPickerAccessible(static_cast<QComboBox*>(object));
    return nullptr;
}

} // namespace

LabeledPicker::LabeledPicker(const QString& title, const QStringList& values, QWidget* parent)
    : QWidget(parent), m_title(ui::plainLabel(new QLabel(this))), m_picker(new QComboBox(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_title->setFont(QVStyle::font(12, QFont::Medium));
    QVStyle::setTextColour(m_title, QVStyle::secondaryLabelColor());
    m_title->setBuddy(m_picker);
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(titledPickerFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    m_picker->setFont(QVStyle::font(13));
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addWidget(m_picker, 0, Qt::AlignVCenter);
    setTitle(title);
    setValues(values);
    connect(m_picker, &QComboBox::currentTextChanged, this, &LabeledPicker::selectionChanged);
}

void LabeledPicker::setTitle(const QString& title) {
    m_title->setText(title);
    m_picker->setAccessibleName(title);
}

void LabeledPicker::setValues(const QStringList& values) {
    const QString kept = selection();
    {
        const QSignalBlocker quiet(m_picker);
        m_picker->clear();
        m_picker->addItems(values);
        const qsizetype index = values.indexOf(kept);
        m_picker->setCurrentIndex(index >= 0 ? int(index) : (values.isEmpty() ? -1 : 0));
    }
    m_picker->setFixedWidth(adaptiveWidth(values, m_picker->font()));
}

void LabeledPicker::setSelection(const QString& value) {
    const qsizetype index = m_picker->findText(value);
    if (index >= 0)
        m_picker->setCurrentIndex(int(index));
}

QString LabeledPicker::selection() const {
    return m_picker->currentText();
}

int LabeledPicker::adaptiveWidth(const QStringList& values, const QFont& font) {
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString& value : values)
        widest = std::max(widest, metrics.horizontalAdvance(value));
    return std::max(110, int(std::ceil(widest)) + 28);
}
