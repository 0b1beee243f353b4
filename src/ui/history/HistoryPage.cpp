/*
 * Lists the store's records as rows that can be filtered, searched, opened and removed. Changes to
 * the records go to the store, and its recordsChanged signal brings them back through rebuild,
 * which matches old rows to records by id. Filter and search changes skip that step and only show
 * or hide existing rows in showKeptRows. One row at a time is the current one, the place where Tab
 * enters the list, and the arrow and paging keys move from row to row. Focus has to leave a
 * departing row before that row is hidden, so rebuild settles it first.
 */
#include "ui/history/HistoryPage.h"

#include "model/ArchiveWorkspaceModel.h"
#include "text/L10n.h"
#include "ui/controls/Accessibility.h"
#include "ui/controls/Divider.h"
#include "ui/controls/PlainText.h"
#include "ui/controls/PlainTextField.h"
#include "ui/controls/SearchField.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/history/HistoryRecordRow.h"
#include "ui/style/FocusRing.h"
#include "ui/style/QVStyle.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using HistoryFilter::Filter;

HistoryPage::HistoryPage(HistoryStore* store, ArchiveWorkspaceModel* model, QWidget* parent)
    : QWidget(parent), m_store(store), m_model(model) {
    ui::presentAsPage(this);
    QVStyle::fillWhite(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 48, 18, 14);
    header->setSpacing(10);
    m_filterPicker = new SegmentedControl(int(PurposeFilter::allCases.size()), this);
    // The enum value serves as the segment index here, in setFilter and in filterButton, while the
    // picker's signal is turned back through allCases. The enum values therefore have to follow
    // the order of allCases.
    m_filterPicker->setSelectedIndex(int(m_filter));
    header->addWidget(m_filterPicker);
    auto* search = new SearchField(this);
    m_search = search->field();
    header->addWidget(search);
    header->addStretch(1);

    m_clearAll = new QPushButton(this);
    m_clearAll->setAutoDefault(false);
    // Red while it can be pressed; a disabled button keeps the style's dimmed text.
    QPalette red = m_clearAll->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        red.setColor(group, QPalette::ButtonText, QColor(255, 59, 48));
    m_clearAll->setPalette(red);
    header->addWidget(m_clearAll);
    column->addLayout(header);
    column->addWidget(new Divider(this));

    m_content = new QStackedWidget(this);
    m_empty = ui::plainLabel(new QLabel(m_content));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(QVStyle::font(13));
    QVStyle::setTextColour(m_empty, QVStyle::secondaryLabelColor());
    m_scroll = new QScrollArea(m_content);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows take the keyboard and scroll themselves into view; the area is no stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_list = new QWidget(m_scroll);
    QVStyle::fillWhite(m_list);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_scroll->setWidget(m_list);
    m_content->addWidget(m_empty);
    m_content->addWidget(m_scroll);
    column->addWidget(m_content, 1);

    connect(m_filterPicker, &SegmentedControl::selectionChanged, this,
            [this](int index) { setFilter(PurposeFilter::allCases[size_t(index)]); });
    connect(m_search, &PlainTextField::textEdited, this, &HistoryPage::setSearchText);
    // No row is touched here; rows go when the store announces its change and rebuild runs.
    connect(m_clearAll, &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->clear();
    });
    if (m_store)
        connect(m_store, &HistoryStore::recordsChanged, this, &HistoryPage::rebuild);
    retranslate();
    rebuild();
}

void HistoryPage::setFilter(Filter filter) {
    // The picker is set before the comparison so that a call from code moves it as well. When the
    // call came from the picker, it already has this index.
    m_filterPicker->setSelectedIndex(int(filter));
    if (filter == m_filter)
        return;
    m_filter = filter;
    showKeptRows();
}

void HistoryPage::setSearchText(const QString& text) {
    m_search->syncText(text);
    if (text == m_searchText)
        return;
    m_searchText = text;
    showKeptRows();
}

QList<HistoryStore::Record> HistoryPage::filteredRecords() const {
    if (!m_store)
        return {};
    // Reads the store and not the rows, but with the same test as showKeptRows, so both give the
    // same records once rebuild has run.
    return HistoryFilter::filteredRecords(m_store->records(), m_filter, m_searchText);
}

void HistoryPage::openInFileManager(const HistoryStore::Record& record) {
    if (!m_model)
        return;
    const QString path = record.archivePath;
    if (QFileInfo::exists(path)) {
        m_model->revealInFileManager(path);
        return;
    }
    // The model says the archive is gone; its notice runs once the click is over, not inside it.
    QPointer<ArchiveWorkspaceModel> model = m_model;
    // The path and a weak pointer to the model are captured by value, since neither the record
    // reference nor the model is sure to last until the timer fires. With the page as context, the
    // call is dropped if the page goes first.
    QTimer::singleShot(0, this, [model, path] {
        if (model)
            model->revealInFileManager(path);
    });
}

QAbstractButton* HistoryPage::filterButton(Filter filter) const {
    return m_filterPicker->segment(int(filter));
}

QList<HistoryRecordRow*> HistoryPage::rows() const {
    QList<HistoryRecordRow*> shown;
    for (const Line& line : m_lines) {
        // isHidden tells whether the row itself was hidden, whereas isVisible would also be false
        // whenever the page is not showing. A new row counts as hidden until showKeptRows shows
        // it.
        if (!line.row->isHidden())
            shown << line.row;
    }
    return shown;
}

// A row for every record, whatever the filter and the search: they only show and hide rows, so
// typing in the search makes nothing anew. A change of the store keeps the rows of the records
// that stay (a record never changes) and makes rows only for new ones.
void HistoryPage::rebuild() {
    // Taken before anything changes, because the place of a departing row among its neighbours
    // decides where the focus goes.
    const QList<HistoryRecordRow*> shownBefore = rows();
    QHash<QUuid, Line> kept;
    for (const Line& line : std::as_const(m_lines))
        kept.insert(line.row->record().id, line);
    QList<Line> lines;
    if (m_store) {
        for (const HistoryStore::Record& record : m_store->records()) {
            auto old = kept.find(record.id);
            // Matched lines are taken out of kept, so what remains in it at the end is what
            // leaves. With rows A, B, C and a store now holding B, C, D, the lines of B and C are
            // reused, D gets a new one and A is left over.
            if (old != kept.end() && old->row->record() == record) {
                lines.append(*old);
                kept.erase(old);
                continue;
            }
            lines.append(makeLine(record));
        }
    }
    // Must come before the clear button is disabled and the old rows are hidden, since Qt moves
    // the focus away by itself when its widget is disabled or hidden.
    keepFocusOnTheList(shownBefore, kept);
    m_clearAll->setEnabled(m_store && !m_store->records().isEmpty());
    // A row may be the one whose button asked for this, so rows go once the click is over.
    for (const Line& line : std::as_const(kept)) {
        // The cast gives both items of the list the same type, which the loop needs.
        for (QWidget* widget : {static_cast<QWidget*>(line.row), line.rule}) {
            m_listLayout->removeWidget(widget);
            widget->hide();
            widget->deleteLater();
        }
    }
    m_lines = lines;
    // The layout takes the rows in the store's order, then the stretch below them.
    while (QLayoutItem* item = m_listLayout->takeAt(0))
        delete item;
    // Only the layout's items were deleted above, not the widgets, which still belong to m_list
    // and are added back here in their new order.
    for (const Line& line : std::as_const(m_lines)) {
        m_listLayout->addWidget(line.row);
        m_listLayout->addWidget(line.rule);
    }
    m_listLayout->addStretch(1);
    // Shows the new rows and also replaces a current row that has just been hidden.
    showKeptRows();
}

// The keyboard on a row that goes (its own remove button pressed) moves to the next row shown,
// or the previous one after the last, and to the filter once the list is empty; so does the
// keyboard on the clear button, which the empty list disables. Left alone, it would move on to
// the sidebar, and a screen reader would say nothing of the list.
void HistoryPage::keepFocusOnTheList(const QList<HistoryRecordRow*>& shownBefore,
                                     const QHash<QUuid, Line>& leaving) {
    QWidget* focus = window()->focusWidget();
    if (!focus)
        return;
    const auto goes = [&leaving](const HistoryRecordRow* row) {
        return leaving.contains(row->record().id);
    };
    qsizetype at = -1;
    for (qsizetype i = 0; i < shownBefore.size(); ++i) {
        // The focus may be on the row or on something inside it, such as a button. If no row holds
        // it, the index stays at -1.
        if (shownBefore[i] == focus || shownBefore[i]->isAncestorOf(focus))
            at = i;
    }
    const bool clearGoes = focus == m_clearAll && m_store && m_store->records().isEmpty();
    // The index is tested first, so -1 is never used to look up a row.
    if ((at < 0 || !goes(shownBefore[at])) && !clearGoes)
        return;
    QWidget* next = nullptr;
    // With A, B and C shown and B leaving, this finds C. If C leaves instead, nothing follows it
    // and the loop below finds B. For the clear button the index is -1, so both loops are skipped
    // and the filter is chosen.
    for (qsizetype i = at + 1; at >= 0 && i < shownBefore.size() && !next; ++i) {
        if (!goes(shownBefore[i]))
            next = shownBefore[i];
    }
    for (qsizetype i = at - 1; at >= 0 && i >= 0 && !next; --i) {
        if (!goes(shownBefore[i]))
            next = shownBefore[i];
    }
    if (!next)
        next = m_filterPicker->segment(m_filterPicker->selectedIndex());
    if (next)
        ui::handFocus(next, focus);
}

HistoryPage::Line HistoryPage::makeLine(const HistoryStore::Record& record) {
    QPointer<HistoryStore> store = m_store;
    auto* row = new HistoryRecordRow(
        record, [this, record] { openInFileManager(record); },
        [store, record] {
            if (store)
                store->remove(record);
        },
        m_list);
    row->installEventFilter(this);
    // Focus gained in whatever way, by click, key or code, makes the row the current one.
    connect(row, &HistoryRecordRow::focusEntered, this, [this, row] { setCurrentRow(row); });
    auto* rule = new QWidget(m_list);
    auto* ruleLayout = new QHBoxLayout(rule);
    ruleLayout->setContentsMargins(76, 0, 0, 0);
    ruleLayout->addWidget(new Divider(rule));
    return {row, rule};
}

void HistoryPage::showKeptRows() {
    bool any = false;
    for (const Line& line : std::as_const(m_lines)) {
        const bool kept = HistoryFilter::keeps(line.row->record(), m_filter, m_searchText);
        // The rule below a row is hidden with it, otherwise lines would remain where records were
        // filtered out.
        line.row->setHidden(!kept);
        line.rule->setHidden(!kept);
        any = any || kept;
    }
    m_content->setCurrentWidget(any ? static_cast<QWidget*>(m_scroll) : m_empty);
    // A current row that is still shown keeps its place. Otherwise the first row shown takes over,
    // or none if the list is empty.
    if (!m_current || m_current->isHidden()) {
        const QList<HistoryRecordRow*> shown = rows();
        setCurrentRow(shown.isEmpty() ? nullptr : shown.first());
    }
}

void HistoryPage::setCurrentRow(HistoryRecordRow* row) {
    if (row == m_current)
        return;
    // ClickFocus is passed over by Tab and StrongFocus is not, so Tab reaches the new current row
    // and leaves the former one out.
    if (m_current)
        m_current->setFocusPolicy(Qt::ClickFocus);
    m_current = row;
    if (row)
        row->setFocusPolicy(Qt::StrongFocus);
}

bool HistoryPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* row = qobject_cast<HistoryRecordRow*>(watched);
        // Arrow keys can carry the keypad modifier, on macOS for instance, so it is masked out.
        // With Shift, Ctrl or another modifier held, the key goes on to its usual handling.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (row && modifiers == Qt::NoModifier && moveFrom(row, key->key()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool HistoryPage::moveFrom(HistoryRecordRow* row, int key) {
    const QList<HistoryRecordRow*> shown = rows();
    const qsizetype at = shown.indexOf(row);
    if (at < 0)
        return false;
    const qsizetype last = shown.size() - 1;
    // A page is as many rows as the list shows at once.
    const int pitch = shown.size() > 1 ? shown[1]->y() - shown[0]->y() : row->height();
    // The distance between the first two rows includes the rule between them; a single row has
    // only its height. Both calls of max matter before the list is laid out: one prevents a
    // division by zero, the other a page of no rows. A viewport of 400 and a distance of 61 give a
    // page of 6.
    const qsizetype page = std::max(1, m_scroll->viewport()->height() / std::max(1, pitch));
    qsizetype target = at;
    switch (key) {
    case Qt::Key_Up:
        target = at - 1;
        break;
    case Qt::Key_Down:
        target = at + 1;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = last;
        break;
    case Qt::Key_PageUp:
        target = at - page;
        break;
    case Qt::Key_PageDown:
        target = at + page;
        break;
    default:
        return false;
    }
    // The target may lie outside the list: in ten rows, Page Down from index 8 with a page of 6
    // gives 14 and is held at 9. Up on the first row stays there, and the key still counts as
    // handled.
    HistoryRecordRow* next = shown[std::clamp<qsizetype>(target, 0, last)];
    m_scroll->ensureWidgetVisible(next, 0, 0);
    next->setFocus(Qt::OtherFocusReason);
    return true;
}

void HistoryPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void HistoryPage::retranslate() {
    setAccessibleName(L10n::s(QStringLiteral("sidebar.history.title")));
    QStringList titles;
    // Titles are gathered in the order of allCases, the same order by which the picker's index is
    // turned into a filter.
    for (const Filter filter : PurposeFilter::allCases)
        titles << L10n::s(PurposeFilter::titleKey(filter));
    m_filterPicker->setTitles(titles);
    m_filterPicker->setAccessibleName(L10n::s(QStringLiteral("history.filter.name")));
    m_search->setPlaceholderText(L10n::s(QStringLiteral("history.search.placeholder")));
    m_search->setAccessibleName(m_search->placeholderText());
    m_clearAll->setText(L10n::s(QStringLiteral("history.clearAll")));
    m_empty->setText(L10n::s(QStringLiteral("history.empty")));
}
