#include "ui/settings/SavedPasswordsSheet.h"

#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/controls/Accessibility.h"
#include "ui/controls/PlainTextField.h"
#include "ui/controls/PurposeBadge.h"
#include "ui/controls/SearchField.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/SymbolButton.h"
#include "ui/settings/SettingsGroup.h"
#include "ui/style/QVStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using SavedPasswordList::Entry;
using SavedPasswordList::Filter;

// ---- row

SavedPasswordRow::SavedPasswordRow(const Entry& entry, bool isRevealed, QWidget* parent)
    : QWidget(parent), m_entry(entry), m_revealed(isRevealed) {
    setFixedHeight(kHeight);
    // Named by its archive, as its path label is: a screen reader takes that label for the
    // row's, not for words of the sheet.
    setAccessibleName(entry.archivePath);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(12);
    const bool compression = entry.purpose == Entry::Purpose::compression;
    row->addWidget(new PurposeBadge(
        compression ? QStringLiteral("archivebox") : QStringLiteral("square.and.arrow.down"),
        compression ? QVStyle::compressionPurpose() : QVStyle::extractionPurpose(), this));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addStretch();
    auto* path = new ElidedLabel(entry.archivePath, 1, this);
    path->setFont(QVStyle::font(13, QFont::DemiBold));
    path->setAccessibleName(entry.archivePath);
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(path);
    auto* details = new QHBoxLayout;
    details->setSpacing(12);
    m_date = settingsui::label(12, QFont::Normal, true, this);
    m_purpose = settingsui::label(12, QFont::Normal, true, this);
    m_password = settingsui::label(12, QFont::Normal, true, this);
    m_reveal = new SymbolButton(QStringLiteral("eye"), 13, QVStyle::secondaryLabelColor(), this);
    // A long password (in dots or in clear) gives way before the row's buttons do: the row
    // never grows past the sheet's right edge.
    for (QLabel* label : {m_date, m_purpose, m_password})
        label->setMinimumWidth(1);
    // The date and the purpose label their row. A screen reader takes the longer texts of a sheet
    // that label nothing for the sheet's own words and would open it reading a row's date. (The
    // password is no buddy: an "&" in it would be taken for an access key.)
    m_date->setBuddy(this);
    m_purpose->setBuddy(this);
    details->addWidget(m_date);
    details->addWidget(m_purpose);
    details->addWidget(m_password);
    details->addWidget(m_reveal);
    details->addStretch();
    texts->addLayout(details);
    texts->addStretch();
    row->addLayout(texts, 1);

    m_show = new SymbolButton(QStringLiteral("folder"), 18, QVStyle::primaryBlue(), this);
    m_delete = new SymbolButton(QStringLiteral("minus.circle"), 18, QVStyle::destructive(), this);
    row->addWidget(m_show);
    row->addWidget(m_delete);

    // Every row has the same three buttons: each also says which archive it acts on.
    for (QWidget* button : {static_cast<QWidget*>(m_reveal), static_cast<QWidget*>(m_show),
                            static_cast<QWidget*>(m_delete)})
        button->setAccessibleDescription(entry.archivePath);

    connect(m_reveal, &QAbstractButton::clicked, this, &SavedPasswordRow::toggleReveal);
    connect(m_show, &QAbstractButton::clicked, this, &SavedPasswordRow::showRequested);
    connect(m_delete, &QAbstractButton::clicked, this, &SavedPasswordRow::deleteRequested);
    retranslate();
}

void SavedPasswordRow::setRevealed(bool revealed) {
    m_revealed = revealed;
    m_password->setText(passwordText());
    // Only a password shown in clear can be selected and copied.
    m_password->setTextInteractionFlags(revealed ? Qt::TextSelectableByMouse
                                                 : Qt::NoTextInteraction);
    m_reveal->setSymbol(revealed ? QStringLiteral("eye.slash") : QStringLiteral("eye"));
    ui::setHelp(m_reveal, revealed ? L10n::s(QStringLiteral("passwords.hide"))
                                   : L10n::s(QStringLiteral("passwords.show")));
}

QString SavedPasswordRow::passwordText() const {
    return m_revealed ? m_entry.password : SavedPasswordList::maskedPassword(m_entry.password);
}

void SavedPasswordRow::retranslate() {
    m_date->setText(SavedPasswordList::formattedDate(m_entry.updatedAt));
    m_purpose->setText(m_entry.purpose == Entry::Purpose::compression
                           ? L10n::s(QStringLiteral("purpose.compression"))
                           : L10n::s(QStringLiteral("purpose.extraction")));
    setRevealed(m_revealed);
    ui::setHelp(m_show, L10n::s(QStringLiteral("common.showInFinder")));
    ui::setHelp(m_delete, L10n::s(QStringLiteral("passwords.deleteRecord")));
}

void SavedPasswordRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// ---- sheet

SavedPasswordsSheet::SavedPasswordsSheet(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("savedPasswordsSheet"));
    const auto [column, header] = settingsui::frameSheet(this, QSize(kWidth, kHeight));
    m_filterPicker = new SegmentedControl(int(PurposeFilter::allCases.size()), this);
    header->addWidget(m_filterPicker);
    auto* search = new SearchField(this);
    m_search = search->field();
    header->addWidget(search);
    header->addStretch();
    m_close = new QPushButton(this);
    m_close->setAutoDefault(false);
    header->addWidget(m_close);
    column->addWidget(new Divider(this));

    m_content = new QStackedWidget(this);
    m_empty = settingsui::label(13, QFont::Normal, true, m_content);
    m_empty->setAlignment(Qt::AlignCenter);
    m_content->addWidget(m_empty);
    m_scroll = new QScrollArea(m_content);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows' buttons take the keyboard, each saying its archive, and scroll themselves into
    // view; the list is no stop of its own, where a reader would hear no row.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_list = new QWidget;
    QVStyle::fillWhite(m_list);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_listLayout->addStretch();
    m_scroll->setWidget(m_list);
    m_content->addWidget(m_scroll);
    column->addWidget(m_content, 1);

    connect(m_filterPicker, &SegmentedControl::selectionChanged, this,
            [this](int index) { setFilter(PurposeFilter::allCases[size_t(index)]); });
    connect(m_search, &QLineEdit::textEdited, this, &SavedPasswordsSheet::setSearchText);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    retranslate();
    rebuild();
}

void SavedPasswordsSheet::setEntries(const QList<Entry>& entries) {
    m_entries = entries;
    rebuild();
}

void SavedPasswordsSheet::setFilter(Filter filter) {
    m_filterPicker->setSelectedIndex(int(filter));
    if (m_filter == filter)
        return;
    m_filter = filter;
    rebuild();
}

void SavedPasswordsSheet::setSearchText(const QString& text) {
    m_search->syncText(text);
    if (m_searchText == text)
        return;
    m_searchText = text;
    rebuild();
}

QList<Entry> SavedPasswordsSheet::filteredEntries() const {
    return SavedPasswordList::filteredEntries(m_entries, m_filter, m_searchText);
}

bool SavedPasswordsSheet::showsEmptyText() const {
    return m_content->currentWidget() == m_empty;
}

void SavedPasswordsSheet::rebuild() {
    // Rows are few and cheap: every change lays the list out anew from the entries.
    // A row may be the one whose button asked for this, so it goes once its click is over.
    m_rows.clear();
    while (m_listLayout->count() > 1) {
        QLayoutItem* item = m_listLayout->takeAt(0);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<Entry> shown = filteredEntries();
    m_content->setCurrentWidget(shown.isEmpty() ? static_cast<QWidget*>(m_empty) : m_scroll);
    int position = 0;
    for (const Entry& entry : shown) {
        const QString id = entry.id();
        auto* row = new SavedPasswordRow(entry, m_revealedIDs.contains(id), m_list);
        connect(row, &SavedPasswordRow::toggleReveal, this, [this, row, id] {
            if (!m_revealedIDs.remove(id))
                m_revealedIDs.insert(id);
            row->setRevealed(m_revealedIDs.contains(id));
        });
        connect(row, &SavedPasswordRow::showRequested, this,
                [this, path = entry.archivePath] { emit showRequested(path); });
        connect(row, &SavedPasswordRow::deleteRequested, this, [this, entry, id] {
            // An entry saved again under this id while the sheet is open starts masked.
            m_revealedIDs.remove(id);
            emit deleteRequested(entry);
        });
        m_rows << row;
        m_listLayout->insertWidget(position++, row);
        auto* divider = new QWidget(m_list);
        auto* indent = new QHBoxLayout(divider);
        indent->setContentsMargins(64, 0, 0, 0);
        indent->addWidget(new Divider(divider));
        divider->setFixedHeight(1);
        m_listLayout->insertWidget(position++, divider);
    }
}

void SavedPasswordsSheet::retranslate() {
    setWindowTitle(L10n::s(QStringLiteral("settings.savedPasswords")));
    QStringList titles;
    for (const Filter filter : PurposeFilter::allCases)
        titles << L10n::s(PurposeFilter::titleKey(filter));
    m_filterPicker->setTitles(titles);
    m_filterPicker->setAccessibleName(L10n::s(QStringLiteral("history.filter.name")));
    m_search->setPlaceholderText(L10n::s(QStringLiteral("history.search.placeholder")));
    m_search->setAccessibleName(L10n::s(QStringLiteral("history.search.placeholder")));
    m_close->setText(L10n::s(QStringLiteral("common.close")));
    m_empty->setText(L10n::s(QStringLiteral("passwords.noMatch")));
}

void SavedPasswordsSheet::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}
