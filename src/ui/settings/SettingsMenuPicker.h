#pragma once

#include <QComboBox>
#include <QStringList>

// A pop-up choice among a few options, drawn as a bordered white field 26 pt high whose width
// fits its longest title. Items stand for options by position; the caller compares a choice
// with its setting and writes only a change.
class SettingsMenuPicker : public QComboBox {
    Q_OBJECT
public:
    SettingsMenuPicker(int leastWidth, QWidget* parent = nullptr);

    // The first call makes one item per title. Later calls rename those items in place, so a
    // change of language keeps the menu as it is, and fit the width to the new titles.
    void setTitles(const QStringList& titles);
    // Shows the item at `index`, the first one when there is no such item, without reporting
    // a choice.
    void showSelection(int index);

    // The field's width: the widest title in the 12-pt font, rounded up, plus 44; at least
    // `leastWidth`.
    static int adaptiveWidth(const QStringList& titles, int leastWidth);

    static constexpr int kHeight = 26;

signals:
    // The user picked the item at `index`, also when it was the one shown.
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_leastWidth;
};
