/*
 * Pairs a caption with a combo box and keeps the choices, the selected text and the fixed width in
 * step. The constructor fills the box before it connects selectionChanged, so building the widget
 * reports no selection. After that the box's currentTextChanged is passed on as selectionChanged,
 * except while setValues swaps the list with signals blocked.
 */
#include "ui/controls/LabeledPicker.h"

#include "ui/controls/ChoiceBox.h"
#include "ui/controls/PlainText.h"
#include "ui/style/QVStyle.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

LabeledPicker::LabeledPicker(const QString& title, const QStringList& values, QWidget* parent)
    : QWidget(parent), m_title(ui::plainLabel(new QLabel(this))), m_picker(new QComboBox(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_title->setFont(QVStyle::font(12, QFont::Medium));
    QVStyle::setTextColour(m_title, QVStyle::secondaryLabelColor());
    m_title->setBuddy(m_picker);
    ui::prepareChoiceBox(m_picker);
    // Set before setValues runs below, since that measures the choices in this font.
    m_picker->setFont(QVStyle::font(13));
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addWidget(m_picker, 0, Qt::AlignVCenter);
    setTitle(title);
    setValues(values);
    connect(m_picker, &QComboBox::currentTextChanged, this, &LabeledPicker::selectionChanged);
}

void LabeledPicker::setTitle(const QString& title) {
    // The picker's label for screen readers too, as its buddy; its name is its choice.
    m_title->setText(title);
}

void LabeledPicker::setValues(const QStringList& values) {
    // Read before the list is cleared, which would lose it.
    const QString kept = selection();
    {
        // Clearing and refilling would otherwise report passing selections. A kept value that is
        // gone is replaced by the first choice without a signal too, so a caller that depends on
        // it reads selection() afterwards.
        const QSignalBlocker quiet(m_picker);
        m_picker->clear();
        m_picker->addItems(values);
        const qsizetype index = values.indexOf(kept);
        m_picker->setCurrentIndex(index >= 0 ? int(index) : (values.isEmpty() ? -1 : 0));
    }
    ui::describeChoice(m_picker);
    m_picker->setFixedWidth(adaptiveWidth(values, m_picker->font()));
}

void LabeledPicker::setSelection(const QString& value) {
    const qsizetype index = m_picker->findText(value);
    // A value that is not among the choices leaves the selection as it was.
    if (index >= 0)
        m_picker->setCurrentIndex(int(index));
    // The caller may have blocked the picker's signals.
    ui::describeChoice(m_picker);
}

QString LabeledPicker::selection() const {
    return m_picker->currentText();
}

int LabeledPicker::adaptiveWidth(const QStringList& values, const QFont& font) {
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString& value : values)
        widest = std::max(widest, metrics.horizontalAdvance(value));
    // A widest text of 90.3 gives 91 + 28 = 119; one of 60 gives 88, which is raised to 110.
    return std::max(110, int(std::ceil(widest)) + 28);
}
