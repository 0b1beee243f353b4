/*
 * Shows the compression list in a table and turns clicks, keys, menu picks and drops into changes
 * of that list. Changes go to the workspace model, whose change signal first brings the row model
 * up to date and then reapplies the selection here. The selection is remembered as a path, since
 * rows shift when items leave. User moves in the view write that path, and showSelection() carries
 * it back to the view.
 */
#include "ui/compress/CompressTablePanel.h"

#include "model/ArchiveWorkspaceModel.h"
#include "text/L10n.h"
#include "ui/compress/CompressionSourceTableModel.h"
#include "ui/controls/FileDropHandler.h"
#include "ui/controls/PlainText.h"
#include "ui/controls/RowTableView.h"
#include "ui/controls/TableFrameOverlay.h"
#include "ui/style/QVStyle.h"
#include "ui/style/ResourceImages.h"

#include <QDragEnterEvent>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QIcon menuIcon(const char* symbol) {
    return QIcon(
        ResourceImages::symbol(QLatin1String(symbol), QSize(16, 16), 2.0, QVStyle::labelColor()));
}

} // namespace

// The row model is created in the initializer list, so it connects to the workspace model's change
// signal before the panel does in the body. Qt calls slots in connection order, so the row count
// is already right when showSelection() looks for its row.
CompressTablePanel::CompressTablePanel(ArchiveWorkspaceModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_table(new RowTableView(this)),
      m_rows(new CompressionSourceTableModel(model, this)) {
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_table);

    // Removing rows may move the view's current row; that is not the user choosing another one.
    // These run before the view's own handlers, which are connected by setModel().
    connect(m_rows, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this] { m_removingRows = true; });
    connect(m_rows, &QAbstractItemModel::rowsRemoved, this, [this] { m_removingRows = false; });
    m_table->setModel(m_rows);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setFocusPolicy(Qt::StrongFocus);
    // Tab leaves the list for the page's other controls; the arrows move between the rows.
    m_table->setTabKeyNavigation(false);
    m_table->setFont(QVStyle::font(13));
    m_table->setIconSize(QSize(16, 16));
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->setAccessibleName(L10n::s(QStringLiteral("compress.table.name")));
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(24);
    QHeaderView* header = m_table->horizontalHeader();
    header->setFont(QVStyle::font(11, QFont::Medium));
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setFixedHeight(24);
    header->setMinimumSectionSize(60);
    // The name column takes the width the fixed ones leave: they use 96 + 100 + 220 = 416 pixels,
    // so a viewport of 800 gives the name 384.
    header->setSectionResizeMode(CompressionSourceTableModel::name, QHeaderView::Stretch);
    header->resizeSection(CompressionSourceTableModel::size, 96);
    header->resizeSection(CompressionSourceTableModel::type, 100);
    header->resizeSection(CompressionSourceTableModel::location, 220);
    header->setStyleSheet(
        QStringLiteral("QHeaderView::section { background: white; border: none;"
                       " border-bottom: 1px solid %1; padding-left: 8px;"
                       " color: %2; }")
            .arg(QVStyle::border().name(), QVStyle::secondaryLabelColor().name()));
    QPalette colours = m_table->palette();
    colours.setColor(QPalette::Base, QVStyle::contentBackground());
    colours.setColor(QPalette::AlternateBase, QVStyle::contentBackground());
    m_table->setPalette(colours);

    // The overlay is in no layout; resizeEvent() keeps it the size of the panel.
    m_border = new TableFrameOverlay(this);
    m_border->raise();

    // This has to come after setModel(), which gives the view a new selection model. It is how
    // moves with the arrow keys reach m_selectedSource; an invalid current index leaves the
    // remembered path alone.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && !m_removingRows)
                    m_selectedSource = m_rows->pathAt(current.row());
            });
    // A press on the row that is already current changes no current row, so the press itself also
    // selects, and brings the keyboard along.
    connect(m_table, &QTableView::pressed, this, [this](const QModelIndex& index) {
        if (index.isValid())
            select(m_rows->pathAt(index.row()));
    });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_table->indexAt(at);
        if (!index.isValid())
            return;
        QMenu* menu = contextMenuFor(m_rows->pathAt(index.row()));
        if (!menu)
            return;
        // popup() returns at once, so the menu has to delete itself on closing; otherwise one
        // would pile up under the panel for each right-click.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_table->viewport()->mapToGlobal(at));
    });
    if (m_model) {
        connect(m_model, &ArchiveWorkspaceModel::compressionSourcesChanged, this,
                &CompressTablePanel::showSelection);
    }
    // Key presses arrive at the table but tooltip events at its viewport, so the filter watches
    // both.
    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);
    // The list shows with its first item chosen, so the keys act on a row at once. Choosing it
    // decides nothing: every listed item is compressed whatever is selected.
    if (m_rows->rowCount() > 0) {
        // This sets the path directly instead of calling select(), which would also take the
        // keyboard focus.
        m_selectedSource = m_rows->pathAt(0);
        showSelection();
    }
}

bool CompressTablePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_table->viewport() && event->type() == QEvent::ToolTip)
        return ui::showPlainItemToolTip(*m_table, static_cast<QHelpEvent*>(event));
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifier test narrows the match: platform alternatives with a modifier and the
        // keypad's Delete, which carries the keypad modifier, go on to the table. A plain Delete
        // is swallowed even when removeSelected() finds nothing to do.
        if (key->matches(QKeySequence::Delete) && key->modifiers() == Qt::NoModifier) {
            removeSelected();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CompressTablePanel::removeSelected() {
    if (!m_model || m_model->isWorking() || !m_selectedSource)
        return;
    // The row is looked up before the removal, as the path has none afterwards. It is -1 when the
    // remembered path has already left the list.
    const int row = m_rows->rowOf(*m_selectedSource);
    if (row < 0)
        return;
    m_model->removeCompressionSource(*m_selectedSource);
    // The keyboard stays in the list: the row that took the removed one's place is selected.
    const int count = m_rows->rowCount();
    // With five rows, removing row 1 selects the new row 1, while removing row 4 leaves four rows
    // and selects min(4, 3) = 3. This relies on the row model having followed the removal by the
    // time the call above returns.
    if (count > 0)
        select(m_rows->pathAt(std::min(row, count - 1)));
}

void CompressTablePanel::select(const QString& path) {
    m_selectedSource = path;
    showSelection();
    m_table->setFocus(Qt::MouseFocusReason);
}

void CompressTablePanel::showSelection() {
    // The row is worked out afresh from the path each time, because removing an item above moves
    // the selected one up.
    const int row = m_selectedSource ? m_rows->rowOf(*m_selectedSource) : -1;
    QItemSelectionModel* selection = m_table->selectionModel();
    if (row < 0) {
        // The selected item left the list: no row shows as selected.
        selection->clearSelection();
        // The remembered path is kept, so the row is selected again if the same path is listed
        // again.
        return;
    }
    const QModelIndex index = m_rows->index(row, 0);
    // Both tests are needed: clearSelection() leaves the current index where it was, so a row can
    // be current without being selected. When both already hold, the view is left untouched.
    if (selection->currentIndex().row() != row || !selection->isRowSelected(row)) {
        selection->setCurrentIndex(index,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

// The panel is the menu's parent, so a menu that is never shown lives until the panel goes unless
// the caller deletes it.
QMenu* CompressTablePanel::contextMenuFor(const QString& path) {
    if (!m_model || !m_model->settings()->enableArchiveContextMenu())
        return nullptr;
    auto* menu = new QMenu(this);
    QAction* reveal =
        menu->addAction(menuIcon("folder"), L10n::s(QStringLiteral("context.showInFolder")));
    QAction* remove =
        menu->addAction(menuIcon("trash"), L10n::s(QStringLiteral("context.deleteFile")));
    remove->setEnabled(!m_model->isWorking());
    // The actions fire after this method has returned, so they hold the path by value and the
    // model through a pointer that turns null if the model is destroyed.
    QPointer<ArchiveWorkspaceModel> model = m_model;
    connect(reveal, &QAction::triggered, this, [this, model, path] {
        select(path);
        // An item gone since it was listed has no place to show; its row already says so.
        if (model && QFileInfo::exists(path))
            model->revealInFileManager(path);
    });
    // Only the list changes: the item on disk stays as it is.
    connect(remove, &QAction::triggered, this, [model, path] {
        // Unlike removeSelected(), this picks no neighbour: if the removed path was the selected
        // one, the table is left without a selection.
        if (model)
            model->removeCompressionSource(path);
    });
    return menu;
}

void CompressTablePanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void CompressTablePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_border->setGeometry(rect());
}

void CompressTablePanel::retranslate() {
    m_rows->retranslate();
    m_table->setAccessibleName(L10n::s(QStringLiteral("compress.table.name")));
}

void CompressTablePanel::dragEnterEvent(QDragEnterEvent* event) {
    m_border->setTargeted(FileDropHandler::acceptDrag(event));
}

void CompressTablePanel::dragMoveEvent(QDragMoveEvent* event) {
    m_border->setTargeted(FileDropHandler::acceptDrag(event));
}

void CompressTablePanel::dragLeaveEvent(QDragLeaveEvent* event) {
    m_border->setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void CompressTablePanel::dropEvent(QDropEvent* event) {
    // A drop ends the drag without a leave event, so the highlight has to be cleared here too.
    m_border->setTargeted(false);
    QPointer<ArchiveWorkspaceModel> model = m_model;
    // Each path is added by a call of its own, so a drop of three files can change the list three
    // times.
    FileDropHandler::handle(event, this, [model](const QString& path) {
        if (model)
            model->addCompressionSources({path});
    });
}

bool CompressTablePanel::isTargeted() const {
    return m_border->isTargeted();
}
