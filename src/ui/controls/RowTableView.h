#pragma once

#include <QTableView>

// A table whose lines are the items, not its cells: Home and End go to the first and last row
// and PageUp and PageDown by a page of rows, Shift extending the selection as over the arrows.
// While the table has the keyboard, the row it is on carries a mark across its whole width
// wherever the selection's highlight does not already show which row that is.
class RowTableView : public QTableView {
    Q_OBJECT
public:
    explicit RowTableView(QWidget* parent = nullptr);

    // Makes `row` the one the keyboard is on, selecting nothing, and scrolls it into view.
    void setCurrentRow(int row);
    // The row's band across the viewport.
    QRect rowRect(int row) const;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool marksCurrentRow() const;
    // Tells a screen reader that the keyboard is on the current row.
    void announceCurrentRow();
};
