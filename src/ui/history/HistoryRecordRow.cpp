#include "ui/history/HistoryRecordRow.h"

#include "engines/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/controls/Accessibility.h"
#include "ui/history/HistoryFilter.h"
#include "ui/style/QVStyle.h"
#include "ui/style/ResourceImages.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kGlyph = 20;

bool isCompression(const HistoryStore::Record& record) {
    return record.action == HistoryStore::Action::compression;
}

// The action's symbol on a faint disc of its colour.
class ActionIcon : public QWidget {
public:
    ActionIcon(const QColor& colour, const QPixmap& glyph, QWidget* parent)
        : QWidget(parent), m_colour(colour), m_glyph(glyph) {
        setFixedSize(42, 42);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor disc = m_colour;
        disc.setAlphaF(0.18f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(disc);
        painter.drawEllipse(rect());
        painter.drawPixmap((width() - kGlyph) / 2, (height() - kGlyph) / 2, m_glyph);
    }

private:
    QColor m_colour;
    QPixmap m_glyph;
};

QIcon symbolIcon(const QString& symbol, const QColor& colour, qreal devicePixelRatio) {
    QIcon icon;
    for (const qreal ratio : {1.0, devicePixelRatio})
        icon.addPixmap(ResourceImages::symbol(symbol, QSize(kGlyph, kGlyph), ratio, colour));
    return icon;
}

QToolButton* symbolButton(const QIcon& icon, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(icon);
    button->setIconSize(QSize(kGlyph, kGlyph));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

HistoryRecordRow::Symbols HistoryRecordRow::Symbols::make(qreal devicePixelRatio) {
    const QSize glyph(kGlyph, kGlyph);
    return {
        symbolIcon(QStringLiteral("magnifyingglass.circle.fill"), QVStyle::primaryBlue(),
                   devicePixelRatio),
        symbolIcon(QStringLiteral("minus.circle.fill"), QVStyle::destructive(), devicePixelRatio),
        ResourceImages::symbol(QStringLiteral("archivebox.fill"), glyph, devicePixelRatio,
                               QVStyle::compressionPurpose()),
        ResourceImages::symbol(QStringLiteral("square.and.arrow.down.fill"), glyph,
                               devicePixelRatio, QVStyle::extractionPurpose())};
}

HistoryRecordRow::HistoryRecordRow(const HistoryStore::Record& record, const Symbols& symbols,
                                   std::function<void()> revealAction,
                                   std::function<void()> deleteAction, QWidget* parent)
    : QWidget(parent), m_record(record) {
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(12);

    const bool compression = isCompression(record);
    row->addWidget(
        new ActionIcon(compression ? QVStyle::compressionPurpose() : QVStyle::extractionPurpose(),
                       compression ? symbols.compression : symbols.extraction, this));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->setContentsMargins(0, 0, 0, 0);
    m_path = new ElidedLabel(record.archivePath, 1, this);
    m_path->setFont(QVStyle::font(13, QFont::DemiBold));
    m_path->setToolTip(record.archivePath);
    m_detail = new QLabel(this);
    m_detail->setFont(QVStyle::font(12));
    QPalette soft = m_detail->palette();
    soft.setColor(QPalette::WindowText, QVStyle::secondaryLabelColor());
    m_detail->setPalette(soft);
    texts->addStretch(1);
    texts->addWidget(m_path);
    texts->addWidget(m_detail);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    m_reveal = symbolButton(symbols.reveal, this);
    m_delete = symbolButton(symbols.remove, this);
    row->addWidget(m_reveal);
    row->addWidget(m_delete);
    connect(m_reveal, &QToolButton::clicked, this, [revealAction] {
        if (revealAction)
            revealAction();
    });
    connect(m_delete, &QToolButton::clicked, this, [deleteAction] {
        if (deleteAction)
            deleteAction();
    });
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

void HistoryRecordRow::retranslate() {
    m_detail->setText(detailText());
    ui::setHelp(m_reveal, L10n::s(QStringLiteral("common.showInFinder")));
    ui::setHelp(m_delete, L10n::s(QStringLiteral("history.deleteRecord")));
}
