#pragma once

#include "model/ArchiveBrowserRow.h"
#include "ui/controls/RowTableView.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class ArchiveTableModel;
class ArchiveWorkspaceModel;
class QItemSelection;
class TableFrameOverlay;

// The table itself: rows of one folder, several selectable at once. It reports double-clicks
// with the row hit (-1 below the last row) and takes file drops for its panel.
class ArchiveTableView : public RowTableView {
    Q_OBJECT
public:
    explicit ArchiveTableView(QWidget* parent = nullptr);

    static constexpr int kRowHeight = 30;
    static constexpr int kHeaderHeight = 24;
    static constexpr int kIconSize = 18;

signals:
    // Also sent by Return, with the current row when it is selected or nothing is (else -1).
    void rowDoubleClicked(int row);
    // Backspace: the folder browsed before this one.
    void backRequested();
    void dropTargeted(bool targeted);
    void fileDropped(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class ArchiveTablePanel;
    // The name column takes the width the other columns leave.
    void fitNameColumn();
    void keepMinimumWidth(int section, int oldSize, int newSize);

    bool m_pressedBelowRows = false;
    bool m_rowsShownMarked = false;
};

// The archive table in its rounded frame. Its selection is the model's browserSelection: what
// the user selects is written there whole, and what the model holds is shown, without either
// side echoing the other; replacing the rows never writes an emptied selection back.
class ArchiveTablePanel : public QWidget {
    Q_OBJECT
public:
    explicit ArchiveTablePanel(ArchiveWorkspaceModel* model, QWidget* parent = nullptr);

    // The lines shown; the view keeps selected what the model holds among them. One row is
    // always current, so the keys act at once: with `current`, the row of that id (the first
    // when none has it); without, the row that was current when it is still shown.
    void setRows(QList<ArchiveBrowserRow> rows, std::optional<QString> current = std::nullopt);
    const QList<ArchiveBrowserRow>& rows() const;
    ArchiveTableView* view() const { return m_view; }
    ArchiveTableModel* tableModel() const { return m_tableModel; }
    bool isTargeted() const;

signals:
    void rowDoubleClicked(int row);
    void backRequested();
    void fileDropped(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitKindColumn();
    void viewSelectionChanged();
    void showModelSelection();

    QPointer<ArchiveWorkspaceModel> m_model;
    ArchiveTableModel* m_tableModel = nullptr;
    ArchiveTableView* m_view = nullptr;
    TableFrameOverlay* m_frame = nullptr;
    // What the view shows as selected, so a notice of the model that only repeats it (or the
    // view's own change coming back) changes nothing.
    QSet<QString> m_shown;
    bool m_syncing = false;
};
