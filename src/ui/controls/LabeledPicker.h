#pragma once

#include <QStringList>
#include <QWidget>

class QComboBox;
class QFont;
class QLabel;

// A caption beside a pop-up picker whose width fits its longest choice. The choices are shown
// as given and the selection is the chosen text.
class LabeledPicker : public QWidget {
    Q_OBJECT
public:
    LabeledPicker(const QString& title, const QStringList& values, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // Replaces the choices, keeping the selection when it is still one of them.
    void setValues(const QStringList& values);
    void setSelection(const QString& value);
    QString selection() const;
    QComboBox* picker() const { return m_picker; }
    QLabel* titleLabel() const { return m_title; }

    // The width of the picker: the widest value in `font`, rounded up, plus 28; at least 110.
    static int adaptiveWidth(const QStringList& values, const QFont& font);

signals:
    void selectionChanged(const QString& value);

private:
    QLabel* m_title = nullptr;
    QComboBox* m_picker = nullptr;
};
