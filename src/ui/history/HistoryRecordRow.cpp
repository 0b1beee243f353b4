/*
 * Builds one fixed-height row from its own copy of a record. The constructor lays out the widgets
 * once, then retranslate fills in the texts that depend on the language, and a LanguageChange
 * event runs it again. Clicks go to the two callbacks handed in, while focus arriving at the row
 * or at either button comes out as the one signal focusEntered, so a listener needs no knowledge
 * of the buttons.
 */
#include "ui/history/HistoryRecordRow.h"

#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/controls/Accessibility.h"
#include "ui/controls/PlainText.h"
#include "ui/controls/PurposeBadge.h"
#include "ui/controls/SymbolButton.h"
#include "ui/history/HistoryFilter.h"
#include "ui/style/FocusRing.h"
#include "ui/style/QVStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

bool isCompression(const HistoryStore::Record& record) {
    return record.action == HistoryStore::Action::compression;
}

} // namespace

HistoryRecordRow::HistoryRecordRow(const HistoryStore::Record& record,
                                   std::function<void()> revealAction,
                                   std::function<void()> deleteAction, QWidget* parent)
    : QWidget(parent), m_record(record) {
    setFixedHeight(kHeight);
    // Its list makes one row at a time reachable with Tab; a click reaches any.
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(record.archivePath);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(12);

    const bool compression = isCompression(record);
    row->addWidget(new PurposeBadge(
        compression ? QStringLiteral("archivebox") : QStringLiteral("square.and.arrow.down"),
        compression ? QVStyle::compressionPurpose() : QVStyle::extractionPurpose(), this));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->setContentsMargins(0, 0, 0, 0);
    m_path = new ElidedLabel(record.archivePath, 1, this);
    m_path->setFont(QVStyle::font(13, QFont::DemiBold));
    m_path->setToolTip(ui::plainToolTip(record.archivePath));
    // With the Ignored policy the label's width hint has no say in the layout, so a long path
    // takes just the width left over.
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_detail = ui::plainLabel(new QLabel(this));
    m_detail->setFont(QVStyle::font(12));
    QVStyle::setTextColour(m_detail, QVStyle::secondaryLabelColor());
    // A long date in a long language gives way before the row's buttons do: the row never
    // grows past the list's right edge.
    m_detail->setMinimumWidth(1);
    // The equal stretches above and below keep the two lines centred in the fixed height.
    texts->addStretch(1);
    texts->addWidget(m_path);
    texts->addWidget(m_detail);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    m_reveal = new SymbolButton(QStringLiteral("magnifyingglass.circle"), 18,
                                QVStyle::primaryBlue(), this);
    m_delete = new SymbolButton(QStringLiteral("minus.circle"), 18, QVStyle::destructive(), this);
    row->addWidget(m_reveal);
    row->addWidget(m_delete);
    // Every row has the same two buttons: each also says which archive it acts on.
    for (QWidget* button : {m_reveal, m_delete}) {
        button->setAccessibleDescription(record.archivePath);
        // Focus given to a button does not reach the row's own focusInEvent, so the row watches
        // the buttons' events as well.
        button->installEventFilter(this);
    }
    // The lambda holds its own copy of the callback. Calling an empty std::function throws, hence
    // the test before the call.
    connect(m_reveal, &QAbstractButton::clicked, this, [revealAction] {
        if (revealAction)
            revealAction();
    });
    connect(m_delete, &QAbstractButton::clicked, this, [deleteAction] {
        if (deleteAction)
            deleteAction();
    });
    // Comes last because it writes to the detail label and both buttons, which must exist by then.
    retranslate();
}

QString HistoryRecordRow::detailText() const {
    const QString action =
        L10n::s(isCompression(m_record) ? QStringLiteral("history.filter.compression")
                                        : QStringLiteral("history.filter.extraction"));
    return HistoryFilter::formattedDate(m_record.date, L10n::locale()) + QStringLiteral("    ") +
           action;
}

void HistoryRecordRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Only listens: the event is passed on, so the button still handles its own focus.
bool HistoryRecordRow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && (watched == m_reveal || watched == m_delete))
        emit focusEntered();
    return QWidget::eventFilter(watched, event);
}

// The mark belongs to the row alone. While one of its buttons has the focus, hasFocus is false
// here and nothing is drawn.
void HistoryRecordRow::paintEvent(QPaintEvent*) {
    if (!hasFocus())
        return;
    QPainter painter(this);
    ui::drawRowFocusMark(painter, rect(), QVStyle::primaryBlue());
}

void HistoryRecordRow::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
    emit focusEntered();
}

void HistoryRecordRow::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void HistoryRecordRow::retranslate() {
    m_detail->setText(detailText());
    // Taken from the label just filled, so a screen reader hears the same date and action that are
    // shown.
    setAccessibleDescription(m_detail->text());
    ui::setHelp(m_reveal, L10n::s(QStringLiteral("common.showInFinder")));
    ui::setHelp(m_delete, L10n::s(QStringLiteral("history.deleteRecord")));
}
