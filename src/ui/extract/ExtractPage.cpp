/*
 * Turns input from the toolbar, the table, the shortcuts and dropped files into calls on the model
 * or into changes of the page's own folder history and search text. Folder moves, search edits and
 * new listings meet in refreshRows, which filters the model's entries, builds the rows of the
 * current folder, corrects the selection and then brings the toolbar and the visible middle widget
 * up to date. The selection itself lives in the model, and the preview choice is derived from it.
 * The history has to be moved or reset before refreshRows runs, because the rows are built from
 * its current folder.
 */
#include "ui/extract/ExtractPage.h"

#include "model/ArchiveVocabulary.h"
#include "model/ArchiveWorkspaceModel.h"
#include "text/L10n.h"
#include "ui/FooterView.h"
#include "ui/controls/Accessibility.h"
#include "ui/controls/DropTargetView.h"
#include "ui/controls/NavGlyph.h"
#include "ui/controls/PlainTextField.h"
#include "ui/extract/ArchiveTableModel.h"
#include "ui/extract/ArchiveTablePanel.h"
#include "ui/extract/ExtractPageToolbar.h"
#include "ui/style/QVStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

ExtractPage::ExtractPage(ArchiveWorkspaceModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    ui::presentAsPage(this);
    setAccessibleName(L10n::s(QStringLiteral("sidebar.extract.title")));
    QVStyle::fillWhite(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Takes the toolbar's place while no archive is selected: syncChrome shows one of the two and
    // hides the other.
    m_topSpace = new QWidget(this);
    m_topSpace->setFixedHeight(kEmptyTopHeight);
    column->addWidget(m_topSpace);
    m_toolbar = new ExtractPageToolbar(model, this);
    column->addWidget(m_toolbar);

    auto* middle = new QWidget(this);
    auto* inset = new QHBoxLayout(middle);
    inset->setContentsMargins(QVStyle::contentInset, 0, QVStyle::contentInset, 0);
    m_middle = new QStackedWidget(middle);
    inset->addWidget(m_middle);
    m_dropTarget = new DropTargetView(QString(), m_middle);
    m_table = new ArchiveTablePanel(model, m_middle);
    // The first widget added to an empty QStackedWidget becomes its current one, so the drop
    // target is what shows until syncChrome chooses.
    m_middle->addWidget(m_dropTarget);
    m_middle->addWidget(m_table);
    column->addWidget(middle, 1);
    m_footer = new FooterView(model, this);
    column->addWidget(m_footer);

    connect(m_dropTarget, &DropTargetView::clicked, this, [this] {
        if (m_model)
            m_model->openArchiveWithPanel();
    });
    connect(m_dropTarget, &DropTargetView::fileDropped, this, &ExtractPage::fileDropped);
    connect(m_table, &ArchiveTablePanel::fileDropped, this, &ExtractPage::fileDropped);
    connect(m_table, &ArchiveTablePanel::rowDoubleClicked, this, &ExtractPage::openRow);
    connect(m_toolbar, &ExtractPageToolbar::searchTextEdited, this, &ExtractPage::setSearchText);
    connect(m_toolbar, &ExtractPageToolbar::backRequested, this, &ExtractPage::goBack);
    connect(m_toolbar, &ExtractPageToolbar::forwardRequested, this, &ExtractPage::goForward);
    connect(m_toolbar, &ExtractPageToolbar::previewRequested, this, &ExtractPage::preview);
    // The toolbar's own tab chain ends at the preview button; this carries it on into the rows.
    setTabOrder(m_toolbar->previewButton(), m_table->view());
    connect(m_table, &ArchiveTablePanel::backRequested, this, &ExtractPage::goBack);
    // Anywhere in the window, as the toolbar's buttons and field are; not while the model works
    // (the overlay lies over the page then).
    const auto addShortcut = [this](const QKeySequence& keys, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action] {
            // The toolbar is hidden while no archive is selected, and isVisible is also false when
            // the page itself is not showing, so the shortcuts do nothing in either case.
            if (m_toolbar->isVisible() && !(m_model && m_model->isWorking()))
                action();
        });
    };
    addShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), [this] { goBack(); });
    addShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), [this] { goForward(); });
    addShortcut(QKeySequence::Find, [this] {
        m_toolbar->searchField()->setFocus(Qt::ShortcutFocusReason);
        // With the old text selected, typing replaces it.
        m_toolbar->searchField()->selectAll();
    });

    if (m_model) {
        // Remembering an archive that is already open lets archiveChanged recognise a later
        // announcement of the same one and keep the history.
        m_archive = m_model->selectedArchive();
        connect(m_model, &ArchiveWorkspaceModel::selectedArchiveChanged, this,
                &ExtractPage::archiveChanged);
        connect(m_model, &ArchiveWorkspaceModel::entriesChanged, this,
                [this] { refreshRows(Change::listing); });
        connect(m_model, &ArchiveWorkspaceModel::browserSelectionChanged, this,
                &ExtractPage::selectionChanged);
        connect(m_model, &ArchiveWorkspaceModel::isWorkingChanged, this,
                &ExtractPage::focusTableWhenListed);
        // What was selected on a page the user left is no longer in view: a fresh page starts
        // with nothing selected, so the extract button never takes rows the user cannot see.
        m_model->setBrowserSelection({});
    }
    m_dropTarget->setPrompt(L10n::s(QStringLiteral("extract.drop.prompt")));
    // Comes after the connections and the selection reset, so a model that already holds a listing
    // gets its rows at once.
    refreshRows(Change::listing);
}

void ExtractPage::navigate(const QString& folder) {
    // Copied before the move, since navigate replaces m_history.current. When the history reports
    // no move, the rows and the selection stay as they are.
    const QString left = m_history.current;
    if (!m_history.navigate(folder))
        return;
    refreshRows(Change::folder, left);
}

void ExtractPage::goBack() {
    const QString left = m_history.current;
    if (m_history.goBack())
        refreshRows(Change::folder, left);
}

void ExtractPage::goForward() {
    const QString left = m_history.current;
    if (m_history.goForward())
        refreshRows(Change::folder, left);
}

void ExtractPage::setSearchText(const QString& text) {
    if (text == m_searchText)
        return;
    // Stored before the toolbar is told, so a call that came back here with the same text would
    // stop at the comparison above. Writing to the toolbar keeps its field in step when the text
    // did not come from typing.
    m_searchText = text;
    m_toolbar->setSearchText(text);
    refreshRows(Change::search);
}

std::optional<QString> ExtractPage::previewTarget() const {
    if (!m_model)
        return std::nullopt;
    // The answer depends on the rows shown, the model's selection and m_selectedPreviewPath, so it
    // is only current once all three have been updated. selectionChanged asks for it last for that
    // reason.
    return ExtractBrowsing::previewPath(m_table->rows(), m_model->browserSelection(),
                                        m_selectedPreviewPath);
}

void ExtractPage::preview() {
    const std::optional<QString> path = previewTarget();
    if (path && m_model)
        m_model->previewEntry(*path);
}

void ExtractPage::refreshRows(Change change, const QString& left) {
    if (!m_model)
        return;
    // What m_search holds between calls belongs to the entries it was given, so a new listing
    // drops it. Folder moves and search edits work on the same entries and leave it alone.
    if (change == Change::listing)
        m_search.clear();
    const QList<ArchiveEntry> filtered = m_search.filtered(m_model->entries(), m_searchText);
    m_table->tableModel()->setFolder(m_history.current);
    // A folder's row has its path for id, so the folder left is found by it in its parent.
    m_table->setRows(ArchiveBrowserRow::rows(filtered, m_history.current),
                     change == Change::folder ? std::optional<QString>(left) : std::nullopt);
    if (m_searchText.isEmpty()) {
        // No search and a search without matches differ: the first reports nullopt, the second 0.
        // The row leading to the parent folder is not a match, so that row and two files count as
        // 2.
        m_toolbar->setMatchCount(std::nullopt);
    } else {
        const QList<ArchiveBrowserRow>& shown = m_table->rows();
        m_toolbar->setMatchCount(
            std::count_if(shown.cbegin(), shown.cend(),
                          [](const ArchiveBrowserRow& row) { return !row.isParent; }));
    }
    // A move drops the whole selection, as its rows belong to the folder left behind. Otherwise
    // the selection is cut down to the new rows, which must already be in the table: with a and b
    // selected and a search that leaves only b, b stays selected.
    if (change == Change::folder) {
        m_model->setBrowserSelection({});
        m_selectedPreviewPath.reset();
    } else {
        // Rows that went out of view leave the selection with them.
        const QSet<QString> kept =
            ExtractBrowsing::visibleSelection(m_table->rows(), m_model->browserSelection());
        m_model->setBrowserSelection(kept);
    }
    // Called directly because the rows can change while the selection stays equal. It works
    // everything out from the current state, so a second run after the model's signal gives the
    // same result.
    selectionChanged();
    syncChrome();
}

void ExtractPage::archiveChanged() {
    if (!m_model)
        return;
    const std::optional<QString> archive = m_model->selectedArchive();
    // The same archive again keeps the folder, the history and the preview choice; only the
    // toolbar and the visible page are checked.
    if (archive == m_archive) {
        syncChrome();
        return;
    }
    m_archive = archive;
    m_history.reset();
    m_selectedPreviewPath.reset();
    // Closing the archive also cancels a focus request that is still waiting.
    m_focusTablePending = archive.has_value();
    // Runs as a folder change so the old archive's selection is cleared too. The search text is
    // kept and applies to the new archive.
    refreshRows(Change::folder);
}

void ExtractPage::focusTableWhenListed() {
    if (!m_focusTablePending)
        return;
    // A turn later: the progress overlay that covered the opening goes first.
    QTimer::singleShot(0, this, [this] {
        // Both syncChrome and the end of work call this, as either may come last, so several
        // timers can be queued. The first that finds the table showing and the model idle clears
        // the flag; the others then return here. The state is read again because it can change
        // before the timer fires.
        if (!m_focusTablePending || !m_model || m_model->isWorking() ||
            m_middle->currentWidget() != m_table || !m_table->isVisible())
            return;
        m_focusTablePending = false;
        m_table->view()->setFocus(Qt::OtherFocusReason);
    });
}

void ExtractPage::selectionChanged() {
    if (!m_model)
        return;
    // One file selected is the file to preview; anything else chooses none.
    const QSet<QString>& selection = m_model->browserSelection();
    m_selectedPreviewPath.reset();
    if (selection.size() == 1) {
        for (const ArchiveBrowserRow& row : m_table->rows()) {
            // The selection holds row ids, while the preview needs the path, so the id is looked
            // up among the rows shown. A selected folder or parent row ends the search with no
            // preview path.
            if (row.id == *selection.cbegin()) {
                if (!row.isDirectory && !row.isParent)
                    m_selectedPreviewPath = row.path;
                break;
            }
        }
    }
    m_toolbar->setCanPreview(previewTarget().has_value());
}

void ExtractPage::openRow(int index) {
    const QList<ArchiveBrowserRow>& rows = m_table->rows();
    if (index >= 0 && index < rows.size()) {
        open(rows.at(index));
        return;
    }
    if (!m_model)
        return;
    // Below the rows: the selected row the user sees first.
    const QList<ArchiveBrowserRow> selected =
        ExtractBrowsing::selectedRows(rows, m_model->browserSelection());
    if (!selected.isEmpty())
        open(selected.first());
}

void ExtractPage::open(const ArchiveBrowserRow& row) {
    // Tested first because the target of a parent row is worked out from the current folder, not
    // taken from the row's own path.
    if (row.isParent) {
        navigate(ArchiveBrowserRow::parentPath(m_history.current));
    } else if (!row.isDirectory) {
        if (m_model)
            m_model->previewEntry(row.path);
    } else {
        navigate(row.path);
    }
}

void ExtractPage::fileDropped(const QString& path) {
    // Drops on the empty page and on the table both end here; a path that is not an openable
    // archive is ignored without a message.
    if (m_model && ArchiveFileTypes::isOpenableArchive(path))
        m_model->openArchive(path);
}

void ExtractPage::syncChrome() {
    // Two separate conditions are at work: a selected archive brings up the toolbar, but only a
    // listing with entries brings up the table. An archive selected with no entries therefore
    // shows the toolbar above the drop target.
    const bool hasArchive = m_model && m_model->selectedArchive().has_value();
    m_topSpace->setVisible(!hasArchive);
    m_toolbar->setVisible(hasArchive);
    m_toolbar->setNavigation(m_history.canGoBack(), m_history.canGoForward());
    m_toolbar->setCurrentDirectory(m_history.current);
    const bool listed = m_model && !m_model->entries().isEmpty();
    // The cast gives both branches of the conditional a common pointer type.
    m_middle->setCurrentWidget(listed ? static_cast<QWidget*>(m_table) : m_dropTarget);
    if (listed)
        focusTableWhenListed();
}

void ExtractPage::changeEvent(QEvent* event) {
    // The rows are rebuilt as a search change because that keeps both the selection, which a
    // folder change would clear, and the search results, which a new listing would drop.
    if (event->type() == QEvent::LanguageChange) {
        setAccessibleName(L10n::s(QStringLiteral("sidebar.extract.title")));
        m_dropTarget->setPrompt(L10n::s(QStringLiteral("extract.drop.prompt")));
        // Names sort by the rules of the interface language.
        refreshRows(Change::search);
    }
    QWidget::changeEvent(event);
}
