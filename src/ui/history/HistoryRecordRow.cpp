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

bool isCompression(const HistoryStore::Record& record) {
    return record.action == HistoryStore::Action::compression;
}

// The action's symbol on a faint disc of its colour.
class ActionIcon : public QWidget {
public:
    ActionIcon(const QColor& colour, const QString& symbol, QWidget* parent)
        : QWidget(parent), m_colour(colour), m_symbol(symbol) {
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
        const QSize glyph(20, 20);
        painter.drawPixmap((width() - glyph.width()) / 2, (height() - glyph.height()) / 2,
                           ResourceImages::symbol(m_symbol, glyph, devicePixelRatioF(), m_colour));
    }

private:
    QColor m_colour;
    QString m_symbol;
};

QToolButton* symbolButton(const QString& symbol, const QColor& colour, QWidget* parent) {
    auto* button = new QToolButton(parent);
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0})
        icon.addPixmap(ResourceImages::symbol(symbol, QSize(20, 20), ratio, colour));
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

HistoryRecordRow::HistoryRecordRow(const HistoryStore::Record& record,
                                   std::function<void()> revealAction,
                                   std::function<void()> deleteAction, QWidget* parent)
    : QWidget(parent), m_record(record) {
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(12);

    const QColor colour =
        isCompression(record) ? QVStyle::compressionPurpose() : QVStyle::extractionPurpose();
    row->addWidget(new ActionIcon(colour,
                                  isCompression(record)
                                      ? QStringLiteral("archivebox.fill")
                                      : QStringLiteral("square.and.arrow.down.fill"),
                                  this));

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

    m_reveal =
        symbolButton(QStringLiteral("magnifyingglass.circle.fill"), QVStyle::primaryBlue(), this);
    m_delete = symbolButton(QStringLiteral("minus.circle.fill"), QVStyle::destructive(), this);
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
