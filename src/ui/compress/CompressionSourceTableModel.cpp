/*
 * Presents the workspace model's compression list as table rows without copying it. Only the row
 * count is held here; pathAt() and rowOf() read the live list, and data() derives each cell from
 * the path. When the list changes, sync() moves the count and tells the views, so between a change
 * and sync() the count can differ from the list.
 */
#include "ui/compress/CompressionSourceTableModel.h"

#include "model/ArchiveWorkspaceModel.h"
#include "text/L10n.h"
#include "ui/compress/CompressionSourceTexts.h"
#include "ui/controls/FileIcons.h"
#include "ui/style/QVStyle.h"

#include <QFileInfo>

CompressionSourceTableModel::CompressionSourceTableModel(ArchiveWorkspaceModel* model,
                                                         QObject* parent)
    : QAbstractTableModel(parent), m_model(model) {
    m_rows = m_model ? int(m_model->compressionSources().size()) : 0;
    if (m_model) {
        connect(m_model, &ArchiveWorkspaceModel::compressionSourcesChanged, this,
                &CompressionSourceTableModel::sync);
    }
}

int CompressionSourceTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int CompressionSourceTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

QString CompressionSourceTableModel::pathAt(int row) const {
    if (!m_model || row < 0 || row >= m_rows)
        return {};
    // The row was checked against the count held here, which may still be ahead of a list that has
    // just shrunk; value() then gives an empty string where at() would be out of range.
    return m_model->compressionSources().value(row);
}

int CompressionSourceTableModel::rowOf(const QString& path) const {
    if (!m_model)
        return -1;
    return int(m_model->compressionSources().indexOf(path));
}

QVariant CompressionSourceTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const QString path = pathAt(index.row());
    // An empty path means there is no such row at present, and the cell stays blank for every
    // role.
    if (path.isEmpty())
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (column) {
        case name:
            return QFileInfo(path).fileName();
        case size:
            return CompressionSourceTexts::size(path);
        case type:
            return CompressionSourceTexts::type(path);
        case location:
            return CompressionSourceTexts::location(path);
        }
        return {};
    case Qt::DecorationRole:
        return column == name ? QVariant(iconFor(path)) : QVariant();
    case Qt::ToolTipRole:
        if (column == name)
            return path;
        if (column == location)
            return CompressionSourceTexts::location(path);
        return {};
    case Qt::ForegroundRole:
        return column == name ? QVStyle::labelColor() : QVStyle::secondaryLabelColor();
    }
    return {};
}

QVariant CompressionSourceTableModel::headerData(int section, Qt::Orientation orientation,
                                                 int role) const {
    // The other roles, and the vertical header, keep Qt's defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case name:
        return L10n::s(QStringLiteral("column.name"));
    case size:
        return L10n::s(QStringLiteral("column.size"));
    case type:
        return L10n::s(QStringLiteral("column.type"));
    case location:
        return L10n::s(QStringLiteral("column.location"));
    }
    return {};
}

void CompressionSourceTableModel::retranslate() {
    emit headerDataChanged(Qt::Horizontal, 0, columnCount_ - 1);
    // The cells are announced as well as the titles, because they hold translated words too, such
    // as the type of a folder.
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, columnCount_ - 1));
}

// The list grows by appending and shrinks by removals; rather than compare the lists (a drop of
// many files changes the list once per file) the row count follows at the end and every row
// kept is redrawn, which is right whatever the change was.
void CompressionSourceTableModel::sync() {
    const int wanted = m_model ? int(m_model->compressionSources().size()) : 0;
    if (wanted > m_rows) {
        // Rows are counted inclusively: growing from 3 to 5 inserts rows 3 to 4, and shrinking
        // from 5 to 2 removes rows 2 to 4. The count has to change between the begin and end
        // calls, since views read rowCount() in response to them.
        beginInsertRows({}, m_rows, wanted - 1);
        m_rows = wanted;
        endInsertRows();
    } else if (wanted < m_rows) {
        beginRemoveRows({}, wanted, m_rows - 1);
        m_rows = wanted;
        endRemoveRows();
    }
    // Needed after a removal in the middle: when A leaves A, B, C, the views are told that row 2
    // went, yet rows 0 and 1 now stand for B and C and must be read again.
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, columnCount_ - 1));
}

QIcon CompressionSourceTableModel::iconFor(const QString& path) const {
    const QFileInfo info(path);
    // An item that no longer exists is not a directory, so it gets the icon its name calls for.
    return info.isDir() ? FileIcons::folder() : FileIcons::forFileName(info.fileName());
}
