#pragma once

#include "model/ArchiveBrowserRow.h"

#include <QAbstractTableModel>
#include <QList>

// The lines of the browsed folder as the archive table shows them: name (with the type's
// icon), size, kind and modification time. The rows are given whole, with the folder they are
// in; the model keeps no other state.
class ArchiveTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { name, size, type, modified };
    static constexpr int kColumnCount = 4;
    // The row's id, for the selection.
    static constexpr int IdRole = Qt::UserRole + 1;

    struct ColumnWidths {
        int minimum;
        int ideal;
    };
    static ColumnWidths widths(Column column);

    explicit ArchiveTableModel(QObject* parent = nullptr);

    void setRows(QList<ArchiveBrowserRow> rows);
    // The folder the rows are in ("docs/deep/"), which the way up names for screen readers:
    // entering a folder puts the keys on that row, and the reader says where they are.
    void setFolder(const QString& folder);
    const QList<ArchiveBrowserRow>& rows() const { return m_rows; }
    const ArchiveBrowserRow* rowAt(int row) const;

    // The texts are looked up again: a language change.
    void retranslate();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<ArchiveBrowserRow> m_rows;
    QString m_folder;
};
