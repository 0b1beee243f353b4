#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QPointer>

class ArchiveWorkspaceModel;

// The compression list as a table: one row per listed path, in the list's order, with its
// name and icon, size, kind and folder. Texts are read from the file system when a row is
// drawn; icons come from the type's shared cache.
class CompressionSourceTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { name, size, type, location, columnCount_ };

    explicit CompressionSourceTableModel(ArchiveWorkspaceModel* model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    QString pathAt(int row) const;
    // The row of `path`, -1 when it is not listed.
    int rowOf(const QString& path) const;
    // The column titles are looked up again.
    void retranslate();

private:
    void sync();
    QIcon iconFor(const QString& path) const;

    QPointer<ArchiveWorkspaceModel> m_model;
    // The rows shown; the list itself is never copied, so the model can append in place.
    int m_rows = 0;
};
