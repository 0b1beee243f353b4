#pragma once

#include "ui/controls/RowTableView.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class ArchiveWorkspaceModel;
class CompressionSourceTableModel;
class QMenu;
class TableFrameOverlay;

// The compress page's table of the compression list inside a rounded border. Files dropped on
// it join the list; the border turns blue while a drag with files hovers over it. Clicking any
// cell selects its row and gives the table the keyboard; Delete takes the selected row out. While
// the file-manager menu setting is on, a row's context menu shows the item in the file manager or
// removes it from the list.
class CompressTablePanel : public QWidget {
    Q_OBJECT
public:
    explicit CompressTablePanel(ArchiveWorkspaceModel* model, QWidget* parent = nullptr);

    RowTableView* table() const { return m_table; }
    CompressionSourceTableModel* tableModel() const { return m_rows; }
    const std::optional<QString>& selectedSource() const { return m_selectedSource; }
    bool isTargeted() const;

    // Selects the row of `path` and gives the table the keyboard.
    void select(const QString& path);
    // The menu of the row of `path`; none while the file-manager menu setting is off.
    QMenu* contextMenuFor(const QString& path);
    // Takes the selected item out of the list (the item itself stays); Delete does this.
    void removeSelected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showSelection();
    void retranslate();

    QPointer<ArchiveWorkspaceModel> m_model;
    RowTableView* m_table = nullptr;
    CompressionSourceTableModel* m_rows = nullptr;
    TableFrameOverlay* m_border = nullptr;
    // Held by path, so the row stays selected while its item stays listed.
    std::optional<QString> m_selectedSource;
    bool m_removingRows = false;
};
