#include "ui/controls/RowTableView.h"

#include "ui/style/FocusRing.h"
#include "ui/style/QVStyle.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// The row's own mark stands for the keyboard; the style's ring round one cell would say the
// cell is what the keys act on.
class RowCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
    }
};

bool movesBetweenRows(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

} // namespace

RowTableView::RowTableView(QWidget* parent) : QTableView(parent) {
    setItemDelegate(new RowCellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

void RowTableView::setCurrentRow(int row) {
    if (!model() || row < 0 || row >= model()->rowCount(rootIndex()))
        return;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    const QModelIndex index = model()->index(row, column, rootIndex());
    // Through the view, so that Shift with a key extends the selection from this row; for that
    // moment the view selects nothing, so the selection stays as it is.
    const SelectionMode mode = selectionMode();
    setSelectionMode(NoSelection);
    setCurrentIndex(index);
    setSelectionMode(mode);
    scrollTo(index);
}

QRect RowTableView::rowRect(int row) const {
    return QRect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
}

QModelIndex RowTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if ((action == MoveHome || action == MoveEnd) && model()) {
        const int rows = model()->rowCount(rootIndex());
        if (rows == 0)
            return {};
        const QModelIndex current = currentIndex();
        const int column = current.isValid() ? current.column() : 0;
        return model()->index(action == MoveHome ? 0 : rows - 1, column, rootIndex());
    }
    return QTableView::moveCursor(action, modifiers);
}

void RowTableView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex before = currentIndex();
    QTableView::keyPressEvent(event);
    // A key that had nowhere to go (Home on the first row, Down in a list of one) still takes
    // the row it is on, when nothing is chosen yet: the key was pressed to reach a row.
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && movesBetweenRows(event->key()) && before.isValid() && currentIndex() == before &&
        !selectionModel()->hasSelection() && selectionMode() != QAbstractItemView::NoSelection) {
        selectionModel()->select(before,
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

bool RowTableView::marksCurrentRow() const {
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid())
        return false;
    if (!selectionModel()->isRowSelected(current.row(), current.parent()))
        return true;
    // Among several selected rows, the highlight alone does not tell which one the keys are on.
    const QItemSelection selection = selectionModel()->selection();
    return selection.size() > 1 || (selection.size() == 1 && selection.first().height() > 1);
}

void RowTableView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (!marksCurrentRow())
        return;
    const int row = currentIndex().row();
    const bool onHighlight = selectionModel()->isRowSelected(row, currentIndex().parent());
    QPainter painter(viewport());
    // Fixed colours, as the rows' own: the window is drawn light whatever the desktop's scheme.
    ui::drawRowFocusMark(painter, rowRect(row),
                         onHighlight ? QColor(Qt::white) : QVStyle::primaryBlue());
}

void RowTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // Past the table view's own handler, which tells a screen reader that the keyboard is on
    // the new row even while it is elsewhere: in the search field whose typing refills the
    // rows, the reader would jump to the list at every key. That notice is all it adds.
    QAbstractItemView::currentChanged(current, previous);
    if (hasFocus())
        announceCurrentRow();
    if (previous.isValid())
        viewport()->update(rowRect(previous.row()));
    if (current.isValid())
        viewport()->update(rowRect(current.row()));
}

// Whether the current row is marked depends on how many rows are selected besides it.
void RowTableView::selectionChanged(const QItemSelection& selected,
                                    const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    if (currentIndex().isValid())
        viewport()->update(rowRect(currentIndex().row()));
}

void RowTableView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    // The view itself picks a row only the first time it ever takes the keyboard; rows that
    // came since (a list emptied and filled again) would leave the keys nowhere to act and the
    // table without its mark until a key moved. A click picks its own row.
    if (!currentIndex().isValid() && event->reason() != Qt::MouseFocusReason)
        setCurrentRow(0);
    viewport()->update();
    // The notice that the table took the keyboard names the table as a whole and is sent after
    // this; the row the keys act on follows it, so a screen reader ends on that row.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (hasFocus())
                announceCurrentRow();
        },
        Qt::QueuedConnection);
}

void RowTableView::announceCurrentRow() {
    const QModelIndex current = currentIndex();
    if (!QAccessible::isActive() || !current.isValid())
        return;
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* cells = table ? table->tableInterface() : nullptr;
    QAccessibleInterface* cell = cells ? cells->cellAt(current.row(), current.column()) : nullptr;
    if (!cell)
        return;
    QAccessibleEvent notice(this, QAccessible::Focus);
    notice.setChild(table->indexOfChild(cell));
    QAccessible::updateAccessibility(&notice);
}

void RowTableView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}
