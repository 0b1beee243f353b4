#include "ui/history/HistoryPage.h"

#include "engines/L10n.h"
#include "model/ArchiveWorkspaceModel.h"
#include "ui/controls/PlainTextField.h"
#include "ui/history/HistoryRecordRow.h"
#include "ui/style/ImageView.h"
#include "ui/style/QVStyle.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using HistoryFilter::Filter;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette colours = line->palette();
    colours.setColor(QPalette::Window, QVStyle::border());
    line->setPalette(colours);
    return line;
}

// The search field's rounded box.
class SearchBox : public QWidget {
public:
    explicit SearchBox(QWidget* parent) : QWidget(parent) { setFixedSize(240, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        painter.fillPath(shape, QVStyle::controlBackground());
        painter.setPen(QPen(QVStyle::border(), 1));
        painter.drawPath(shape);
    }
};

// Segments that sit edge to edge, the chosen one filled.
QString segmentStyle(bool first, bool last) {
    const QString radius = QStringLiteral("%1px").arg(6);
    return QStringLiteral("QPushButton { border: 1px solid %1; %2 background: white; color: %3;"
                          " padding: 3px 14px; border-top-left-radius: %4;"
                          " border-bottom-left-radius: %4; border-top-right-radius: %5;"
                          " border-bottom-right-radius: %5; }"
                          " QPushButton:checked { background: %6; border-color: %6;"
                          " color: white; }")
        .arg(QVStyle::border().name(), first ? QString() : QStringLiteral("border-left: none;"),
             QVStyle::labelColor().name(), first ? radius : QStringLiteral("0px"),
             last ? radius : QStringLiteral("0px"), QVStyle::primaryBlue().name());
}

} // namespace

HistoryPage::HistoryPage(HistoryStore* store, ArchiveWorkspaceModel* model, QWidget* parent)
    : QWidget(parent), m_store(store), m_model(model) {
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QVStyle::contentBackground());
    setPalette(colours);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 48, 18, 14);
    header->setSpacing(10);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (size_t i = 0; i < HistoryFilter::allCases.size(); ++i) {
        auto* button = new QPushButton(this);
        button->setCheckable(true);
        button->setFont(QVStyle::font(12));
        button->setStyleSheet(segmentStyle(i == 0, i + 1 == HistoryFilter::allCases.size()));
        button->setChecked(HistoryFilter::allCases[i] == m_filter);
        group->addButton(button);
        segments->addWidget(button);
        m_filterButtons[i] = button;
        const Filter filter = HistoryFilter::allCases[i];
        connect(button, &QPushButton::clicked, this, [this, filter] { setFilter(filter); });
    }
    header->addLayout(segments);

    auto* searchBox = new SearchBox(this);
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(10, 0, 10, 0);
    searchRow->setSpacing(6);
    auto* glass = new ImageView(ImageView::Kind::symbol, QStringLiteral("magnifyingglass"),
                                QSize(14, 14), searchBox);
    glass->setTint(QVStyle::secondaryLabelColor());
    m_search = new PlainTextField(QString(), searchBox);
    searchRow->addWidget(glass, 0, Qt::AlignVCenter);
    searchRow->addWidget(m_search, 1, Qt::AlignVCenter);
    header->addWidget(searchBox);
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
    column->addWidget(divider(this));

    m_content = new QStackedWidget(this);
    m_empty = new QLabel(m_content);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(QVStyle::font(13));
    QPalette soft = m_empty->palette();
    soft.setColor(QPalette::WindowText, QVStyle::secondaryLabelColor());
    m_empty->setPalette(soft);
    m_scroll = new QScrollArea(m_content);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget(m_scroll);
    m_list->setAutoFillBackground(true);
    m_list->setPalette(colours);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_scroll->setWidget(m_list);
    m_content->addWidget(m_empty);
    m_content->addWidget(m_scroll);
    column->addWidget(m_content, 1);

    connect(m_search, &PlainTextField::textEdited, this, &HistoryPage::setSearchText);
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
    for (size_t i = 0; i < HistoryFilter::allCases.size(); ++i)
        m_filterButtons[i]->setChecked(HistoryFilter::allCases[i] == filter);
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
    return HistoryFilter::filteredRecords(m_store->records(), m_filter, m_searchText);
}

void HistoryPage::openInFinder(const HistoryStore::Record& record) {
    if (!m_model)
        return;
    const QString path = record.archivePath;
    if (QFileInfo::exists(path)) {
        m_model->revealInFileManager(path);
        return;
    }
    // The model says the archive is gone; its notice runs once the click is over, not inside it.
    QPointer<ArchiveWorkspaceModel> model = m_model;
    QTimer::singleShot(0, this, [model, path] {
        if (model)
            model->revealInFileManager(path);
    });
}

QPushButton* HistoryPage::filterButton(Filter filter) const {
    for (size_t i = 0; i < HistoryFilter::allCases.size(); ++i) {
        if (HistoryFilter::allCases[i] == filter)
            return m_filterButtons[i];
    }
    return nullptr;
}

QList<HistoryRecordRow*> HistoryPage::rows() const {
    QList<HistoryRecordRow*> shown;
    for (const Line& line : m_lines) {
        if (!line.row->isHidden())
            shown << line.row;
    }
    return shown;
}

// A row for every record, whatever the filter and the search: they only show and hide rows, so
// typing in the search makes nothing anew. A change of the store keeps the rows of the records
// that stay (a record never changes) and makes rows only for new ones.
void HistoryPage::rebuild() {
    m_clearAll->setEnabled(m_store && !m_store->records().isEmpty());
    QHash<QUuid, Line> kept;
    for (const Line& line : std::as_const(m_lines))
        kept.insert(line.row->record().id, line);
    QList<Line> lines;
    if (m_store) {
        std::optional<HistoryRecordRow::Symbols> symbols;
        for (const HistoryStore::Record& record : m_store->records()) {
            auto old = kept.find(record.id);
            if (old != kept.end() && old->row->record() == record) {
                lines.append(*old);
                kept.erase(old);
                continue;
            }
            if (!symbols)
                symbols = HistoryRecordRow::Symbols::make(devicePixelRatioF());
            lines.append(makeLine(record, *symbols));
        }
    }
    // A row may be the one whose button asked for this, so rows go once the click is over.
    for (const Line& line : std::as_const(kept)) {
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
    for (const Line& line : std::as_const(m_lines)) {
        m_listLayout->addWidget(line.row);
        m_listLayout->addWidget(line.rule);
    }
    m_listLayout->addStretch(1);
    showKeptRows();
}

HistoryPage::Line HistoryPage::makeLine(const HistoryStore::Record& record,
                                        const HistoryRecordRow::Symbols& symbols) {
    QPointer<HistoryStore> store = m_store;
    auto* row = new HistoryRecordRow(
        record, symbols, [this, record] { openInFinder(record); },
        [store, record] {
            if (store)
                store->remove(record);
        },
        m_list);
    auto* rule = new QWidget(m_list);
    auto* ruleLayout = new QHBoxLayout(rule);
    ruleLayout->setContentsMargins(76, 0, 0, 0);
    ruleLayout->addWidget(divider(rule));
    return {row, rule};
}

void HistoryPage::showKeptRows() {
    bool any = false;
    for (const Line& line : std::as_const(m_lines)) {
        const bool kept = HistoryFilter::keeps(line.row->record(), m_filter, m_searchText);
        line.row->setHidden(!kept);
        line.rule->setHidden(!kept);
        any = any || kept;
    }
    m_content->setCurrentWidget(any ? static_cast<QWidget*>(m_scroll) : m_empty);
}

void HistoryPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void HistoryPage::retranslate() {
    for (size_t i = 0; i < HistoryFilter::allCases.size(); ++i)
        m_filterButtons[i]->setText(L10n::s(HistoryFilter::titleKey(HistoryFilter::allCases[i])));
    m_search->setPlaceholderText(L10n::s(QStringLiteral("history.search.placeholder")));
    m_search->setAccessibleName(m_search->placeholderText());
    m_clearAll->setText(L10n::s(QStringLiteral("history.clearAll")));
    m_empty->setText(L10n::s(QStringLiteral("history.empty")));
}
