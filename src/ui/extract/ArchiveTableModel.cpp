/*
 * Serves a flat list of archive rows to a table view, one row per entry, with texts, icons,
 * tooltips and accessibility texts worked out on demand in data(). setRows() replaces the whole
 * list, while setFolder() and retranslate() keep the rows and announce what now reads differently.
 * The folder is kept apart from the rows and is used just for the description of the parent line.
 * Lookups go through rowAt(), which does the bounds check.
 */
#include "ui/extract/ArchiveTableModel.h"

#include "text/L10n.h"
#include "ui/controls/FileIcons.h"
#include "ui/extract/ArchiveRowTexts.h"
#include "ui/style/QVStyle.h"

ArchiveTableModel::ColumnWidths ArchiveTableModel::widths(Column column) {
    switch (column) {
    case name:
        return {160, 280};
    case size:
        return {76, 96};
    case type:
        return {76, 100};
    case modified:
        // Leaves the switch for the return below, which also gives any value outside the enum a
        // result.
        break;
    }
    return {120, 150};
}

ArchiveTableModel::ArchiveTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void ArchiveTableModel::setRows(QList<ArchiveBrowserRow> rows) {
    // The list must change between these two calls. A reset makes views drop their indexes, so
    // selection and current row have to be set again afterwards.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// The signal concerns the rows held at this moment; if setRows() follows, its reset makes views
// read the new folder anyway.
void ArchiveTableModel::setFolder(const QString& folder) {
    if (folder == m_folder)
        return;
    m_folder = folder;
    // Only the way up says the folder.
    if (!m_rows.isEmpty() && m_rows.constFirst().isParent)
        emit dataChanged(index(0, 0), index(0, kColumnCount - 1), {Qt::AccessibleDescriptionRole});
}

// The pointer refers into m_rows, so it must not be kept past the next setRows(). Out of range, -1
// included, gives null.
const ArchiveBrowserRow* ArchiveTableModel::rowAt(int row) const {
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

void ArchiveTableModel::retranslate() {
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
    // An empty list has no last cell to name: the range would end at row -1. Without a role list
    // the signal covers all roles, so texts are fetched again in the new language.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, kColumnCount - 1));
}

int ArchiveTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children; returning the row count there would
    // make the table look like an endless tree.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ArchiveTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ArchiveTableModel::data(const QModelIndex& index, int role) const {
    // An invalid index has row -1, so it ends here as well, before its column is used.
    const ArchiveBrowserRow* row = rowAt(index.row());
    if (!row)
        return {};
    const auto column = Column(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (column) {
        case name:
            return row->displayName();
        case size:
            return ArchiveRowTexts::size(*row);
        case type:
            return ArchiveRowTexts::type(*row);
        case modified:
            return ArchiveRowTexts::modified(*row);
        }
        return {};
    case Qt::AccessibleDescriptionRole:
        // Read after the row: ".., Parent Folder, Current folder: docs/deep".
        if (!row->isParent)
            return {};
        return L10n::format("extract.table.currentFolder",
                            ArchiveBrowserRow::readableName(
                                ArchiveBrowserRow::trimmedSlashes(m_folder).toString()));
    case Qt::DecorationRole:
        if (column != name)
            return {};
        return row->isDirectory ? FileIcons::folder() : FileIcons::forFileName(row->name);
    case Qt::ToolTipRole:
        if (column != name)
            return {};
        // A row without a name falls back to its path, so the tooltip still says which entry it
        // is.
        return ArchiveBrowserRow::readableName(row->name.isEmpty() ? row->path : row->name);
    case Qt::ForegroundRole:
        // An empty value leaves the name in the view's default text colour, and the other columns
        // are toned down.
        if (column == name)
            return {};
        return QVStyle::secondaryLabelColor();
    case Qt::TextAlignmentRole:
        // Combining the flags gives a QFlags value; the cast stores it in the variant as a plain
        // integer.
        return int(Qt::AlignLeading | Qt::AlignVCenter);
    case IdRole:
        return row->id;
    default:
        return {};
    }
}

QVariant ArchiveTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeading | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (Column(section)) {
    case name:
        return L10n::s(QStringLiteral("column.name"));
    case size:
        return L10n::s(QStringLiteral("column.size"));
    case type:
        return L10n::s(QStringLiteral("column.type"));
    case modified:
        return L10n::s(QStringLiteral("column.modified"));
    }
    return {};
}

Qt::ItemFlags ArchiveTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
