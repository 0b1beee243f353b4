#include "ui/extract/ArchiveTablePanel.h"

#include "model/ArchiveWorkspaceModel.h"
#include "text/L10n.h"
#include "ui/controls/FileDropHandler.h"
#include "ui/controls/PlainText.h"
#include "ui/controls/TableFrameOverlay.h"
#include "ui/controls/TableHooks.h"
#include "ui/extract/ArchiveTableModel.h"
#include "ui/style/QVStyle.h"

#include <QDragEnterEvent>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelection>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {

// Column titles: small medium-weight secondary text on white, 8 pt in, with a hairline below.
class ArchiveTableHeader : public QHeaderView {
public:
    explicit ArchiveTableHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
        setFont(QVStyle::font(11, QFont::Medium));
        setDefaultAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        setHighlightSections(false);
        setSectionsClickable(false);
        setFixedHeight(ArchiveTableView::kHeaderHeight);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), QVStyle::contentBackground());
        painter.end();
        QHeaderView::paintEvent(event);
        QPainter line(viewport());
        line.setPen(QVStyle::border());
        line.drawLine(0, height() - 1, viewport()->width(), height() - 1);
    }
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        if (!rect.isValid())
            return;
        painter->save();
        painter->setPen(QVStyle::secondaryLabelColor());
        painter->setFont(font());
        const QRect text = rect.adjusted(8, 0, -8, 0);
        const QString title = model()->headerData(logicalIndex, orientation()).toString();
        painter->drawText(text, Qt::AlignLeading | Qt::AlignVCenter,
                          fontMetrics().elidedText(title, Qt::ElideRight, text.width()));
        // A faint divider where the user may drag the column's edge.
        if (visualIndex(logicalIndex) < count() - 1) {
            painter->setPen(QVStyle::border());
            painter->drawLine(rect.right(), rect.top() + 5, rect.right(), rect.bottom() - 5);
        }
        painter->restore();
    }
};

// A cell: the row's highlight across its whole width, and inside it, 8 pt in, the icon and the
// text on one line. Drawn by hand so that every column keeps the header's inset.
class ArchiveTableDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const bool active = option.state.testFlag(QStyle::State_Active) && option.widget &&
                            option.widget->hasFocus();
        if (selected)
            painter->fillRect(option.rect, active ? QVStyle::primaryBlue() : inactiveHighlight());
        QRect content = option.rect.adjusted(kInset, 0, -kInset / 2, 0);
        const QVariant decoration = index.data(Qt::DecorationRole);
        if (decoration.canConvert<QIcon>()) {
            const int size = ArchiveTableView::kIconSize;
            const QRect icon(content.left(), content.center().y() - size / 2 + 1, size, size);
            decoration.value<QIcon>().paint(painter, icon);
            content.setLeft(icon.right() + 1 + kIconSpacing);
        }
        QColor ink = QVStyle::labelColor();
        if (selected) {
            // Every column of a selected row reads clearly: white on the blue of a table with
            // focus, the label colour on the pale tint of one without (the secondary grey is
            // too faint there).
            if (active)
                ink = Qt::white;
        } else if (const QVariant foreground = index.data(Qt::ForegroundRole);
                   foreground.isValid()) {
            ink = foreground.value<QColor>();
        }
        painter->save();
        painter->setPen(ink);
        painter->setFont(option.font);
        const QString text = index.data(Qt::DisplayRole).toString();
        painter->drawText(content, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, content.width()));
        painter->restore();
    }

    static constexpr int kInset = 8;
    // The room a cell leaves beside its text: the inset before it, half of it after.
    static constexpr int kTextMargins = kInset + kInset / 2;
    static constexpr int kIconSpacing = 6;

private:
    // A pale tint of the blue, opaque: the row's own panel, drawn before the cell, is in the
    // palette's highlight, which must not show through.
    static QColor inactiveHighlight() {
        const QColor blue = QVStyle::primaryBlue();
        const QColor ground = QVStyle::contentBackground();
        const auto mix = [](int tint, int under) { return int(tint * 0.16 + under * 0.84 + 0.5); };
        return QColor(mix(blue.red(), ground.red()), mix(blue.green(), ground.green()),
                      mix(blue.blue(), ground.blue()));
    }
};

} // namespace

// ---- the view

ArchiveTableView::ArchiveTableView(QWidget* parent) : RowTableView(parent) {
    setHorizontalHeader(new ArchiveTableHeader(this));
    setItemDelegate(new ArchiveTableDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setTabKeyNavigation(false);
    setFocusPolicy(Qt::StrongFocus);
    setIconSize(QSize(kIconSize, kIconSize));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFont(QVStyle::font(13));
    verticalHeader()->hide();
    // Uniform rows: the view never measures a row, however many the folder holds.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setMinimumSectionSize(
        ArchiveTableModel::widths(ArchiveTableModel::size).minimum);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            &ArchiveTableView::keepMinimumWidth);

    QPalette colours = palette();
    colours.setColor(QPalette::Base, QVStyle::contentBackground());
    colours.setColor(QPalette::Highlight, QVStyle::primaryBlue());
    colours.setColor(QPalette::HighlightedText, Qt::white);
    colours.setColor(QPalette::Text, QVStyle::labelColor());
    setPalette(colours);
}

// The keyboard does what the mouse does: Return is the double action on the row the user is
// on, Backspace goes back as the back button does.
void ArchiveTableView::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // The row marked as current, unless the user chose other rows than it.
            const QModelIndex current = currentIndex();
            const bool onIt =
                current.isValid() && (selectionModel()->isRowSelected(current.row()) ||
                                      !selectionModel()->hasSelection());
            emit rowDoubleClicked(onIt ? current.row() : -1);
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Backspace) {
            emit backRequested();
            event->accept();
            return;
        }
    }
    RowTableView::keyPressEvent(event);
}

bool ArchiveTableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip)
        return ui::showPlainItemToolTip(*this, static_cast<QHelpEvent*>(event));
    return QTableView::viewportEvent(event);
}

// A click below the rows keeps the selection: a double-click there opens the selected row,
// which its first click must not have taken away.
void ArchiveTableView::mousePressEvent(QMouseEvent* event) {
    m_pressedBelowRows = !indexAt(event->position().toPoint()).isValid();
    if (!m_pressedBelowRows) {
        QTableView::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void ArchiveTableView::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressedBelowRows) {
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void ArchiveTableView::mouseReleaseEvent(QMouseEvent* event) {
    if (!std::exchange(m_pressedBelowRows, false)) {
        QTableView::mouseReleaseEvent(event);
        return;
    }
    event->accept();
}

void ArchiveTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    const QModelIndex hit = indexAt(event->position().toPoint());
    emit rowDoubleClicked(hit.isValid() ? hit.row() : -1);
    event->accept();
}

void ArchiveTableView::dragEnterEvent(QDragEnterEvent* event) {
    emit dropTargeted(FileDropHandler::acceptDrag(event));
}

void ArchiveTableView::dragMoveEvent(QDragMoveEvent* event) {
    emit dropTargeted(FileDropHandler::acceptDrag(event));
}

void ArchiveTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    emit dropTargeted(false);
    event->accept();
}

void ArchiveTableView::dropEvent(QDropEvent* event) {
    emit dropTargeted(false);
    FileDropHandler::handle(event, this, [this](const QString& path) { emit fileDropped(path); });
}

void ArchiveTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fitNameColumn();
}

// The start-to-rows bench starts the program with BRIMVALE_ROWS_SHOWN_FILE set and times the
// moment that file appears: once, after the first paint that shows an archive's rows.
void ArchiveTableView::paintEvent(QPaintEvent* event) {
    RowTableView::paintEvent(event);
    if (m_rowsShownMarked || !model() || model()->rowCount() == 0)
        return;
    m_rowsShownMarked = true;
    const QByteArray mark = qgetenv("BRIMVALE_ROWS_SHOWN_FILE");
    if (mark.isEmpty())
        return;
    QFile file(QFile::decodeName(mark));
    if (file.open(QIODevice::WriteOnly))
        file.close();
}

void ArchiveTableView::fitNameColumn() {
    if (!model())
        return;
    QHeaderView* header = horizontalHeader();
    int others = 0;
    for (int column = ArchiveTableModel::size; column < ArchiveTableModel::kColumnCount; ++column)
        others += header->sectionSize(column);
    const int wanted = std::max(ArchiveTableModel::widths(ArchiveTableModel::name).minimum,
                                viewport()->width() - others);
    if (header->sectionSize(ArchiveTableModel::name) != wanted)
        header->resizeSection(ArchiveTableModel::name, wanted);
}

void ArchiveTableView::keepMinimumWidth(int section, int, int newSize) {
    const int minimum =
        ArchiveTableModel::widths(ArchiveTableModel::Column(std::clamp(section, 0, 3))).minimum;
    if (newSize < minimum)
        horizontalHeader()->resizeSection(section, minimum);
}

// ---- the panel

ArchiveTablePanel::ArchiveTablePanel(ArchiveWorkspaceModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_tableModel(new ArchiveTableModel(this)),
      m_view(new ArchiveTableView(this)) {
    m_view->setModel(m_tableModel);
    // Named for what it holds: "Extract" is already the sidebar's and the toolbar's button.
    m_view->setAccessibleName(L10n::s(QStringLiteral("extract.table.name")));
    for (int column = 0; column < ArchiveTableModel::kColumnCount; ++column)
        m_view->horizontalHeader()->resizeSection(
            column, ArchiveTableModel::widths(ArchiveTableModel::Column(column)).ideal);
    fitKindColumn();
    m_frame = new TableFrameOverlay(this);
    m_frame->raise();

    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ArchiveTablePanel::viewSelectionChanged);
    connect(m_view, &ArchiveTableView::rowDoubleClicked, this,
            &ArchiveTablePanel::rowDoubleClicked);
    connect(m_view, &ArchiveTableView::backRequested, this, &ArchiveTablePanel::backRequested);
    connect(m_view, &ArchiveTableView::fileDropped, this, &ArchiveTablePanel::fileDropped);
    connect(m_view, &ArchiveTableView::dropTargeted, m_frame, &TableFrameOverlay::setTargeted);
    if (m_model) {
        connect(m_model, &ArchiveWorkspaceModel::browserSelectionChanged, this,
                &ArchiveTablePanel::showModelSelection);
    }
    // We own the view, so the double-click action is in place from the start.
    TableHooks::noteDoubleClickAttached(*m_view);
}

const QList<ArchiveBrowserRow>& ArchiveTablePanel::rows() const {
    return m_tableModel->rows();
}

void ArchiveTablePanel::setRows(QList<ArchiveBrowserRow> rows, std::optional<QString> current) {
    if (!current) {
        if (const ArchiveBrowserRow* row = m_tableModel->rowAt(m_view->currentIndex().row()))
            current = row->id;
    }
    // The reset empties the view's selection; that is the view's affair, not the user's.
    m_syncing = true;
    m_tableModel->setRows(std::move(rows));
    m_syncing = false;
    m_shown.clear();
    showModelSelection();
    m_view->fitNameColumn();
    int row = 0;
    const QList<ArchiveBrowserRow>& shown = m_tableModel->rows();
    for (int i = 0; current && i < int(shown.size()); ++i) {
        if (shown.at(i).id == *current) {
            row = i;
            break;
        }
    }
    m_view->setCurrentRow(row);
}

void ArchiveTablePanel::viewSelectionChanged() {
    if (m_syncing || !m_model)
        return;
    QSet<QString> ids;
    const QModelIndexList selected = m_view->selectionModel()->selectedRows();
    ids.reserve(selected.size());
    for (const QModelIndex& index : selected) {
        if (const ArchiveBrowserRow* row = m_tableModel->rowAt(index.row()))
            ids.insert(row->id);
    }
    m_shown = ids;
    m_model->setBrowserSelection(ids);
}

void ArchiveTablePanel::showModelSelection() {
    if (!m_model)
        return;
    const QSet<QString>& wanted = m_model->browserSelection();
    if (wanted == m_shown)
        return;
    // Contiguous selected rows become one range: selecting a whole large folder stays cheap.
    QItemSelection selection;
    const QList<ArchiveBrowserRow>& all = m_tableModel->rows();
    const int last = ArchiveTableModel::kColumnCount - 1;
    QSet<QString> shown;
    int start = -1;
    for (int i = 0; i <= int(all.size()); ++i) {
        const bool selected = i < int(all.size()) && wanted.contains(all.at(i).id);
        if (selected) {
            shown.insert(all.at(i).id);
            if (start < 0)
                start = i;
            continue;
        }
        if (start >= 0) {
            selection.select(m_tableModel->index(start, 0), m_tableModel->index(i - 1, last));
            start = -1;
        }
    }
    m_syncing = true;
    m_view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
    m_shown = shown;
}

bool ArchiveTablePanel::isTargeted() const {
    return m_frame->isTargeted();
}

void ArchiveTablePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
    m_frame->setGeometry(rect());
}

void ArchiveTablePanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        m_tableModel->retranslate();
        m_view->setAccessibleName(L10n::s(QStringLiteral("extract.table.name")));
        fitKindColumn();
    }
    QWidget::changeEvent(event);
}

void ArchiveTablePanel::fitKindColumn() {
    // The kind of the ".." row is the longest one the program itself names ("Übergeordneter
    // Ordner"); the column is at least wide enough for it, and the name column gives the room.
    const int text =
        m_view->fontMetrics().horizontalAdvance(L10n::s(QStringLiteral("common.parentFolder")));
    const int wanted = std::max(ArchiveTableModel::widths(ArchiveTableModel::type).ideal,
                                text + ArchiveTableDelegate::kTextMargins);
    m_view->horizontalHeader()->resizeSection(ArchiveTableModel::type, wanted);
}
