/*
 * Builds a one-line strip from the model's state: a status text that gives way to an error, and a
 * link beside it. Model signals and language switches end in sync(), which writes both widgets
 * anew from what the model says at that moment. Only the byte total is kept between updates, in
 * m_totalBytes, so it has to be renewed before sync() whenever the listing changes.
 */
#include "ui/FooterView.h"

#include "model/ArchiveWorkspaceModel.h"
#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/controls/PlainText.h"
#include "ui/style/ByteCountText.h"
#include "ui/style/QVStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

#include <limits>

namespace {

constexpr int kCaptionSize = 11;

} // namespace

FooterView::FooterView(ArchiveWorkspaceModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setFixedHeight(QVStyle::footerHeight);
    QVStyle::fillWhite(this);
    setFont(QVStyle::font(kCaptionSize));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(QVStyle::contentInset, 0, QVStyle::contentInset, 0);
    row->setSpacing(10);
    m_status = new ElidedLabel(QString(), 1, this);
    m_status->setFont(font());
    // With its width ignored by the layout, a long message cannot force the window wider; the
    // label takes what the link leaves.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setObjectName(QStringLiteral("footerStatus"));
    row->addWidget(m_status, 1, Qt::AlignVCenter);
    m_link = new QPushButton(this);
    m_link->setFlat(true);
    m_link->setCursor(Qt::PointingHandCursor);
    m_link->setFont(font());
    // Tab reaches the link, but a click on it leaves the focus where it was.
    m_link->setFocusPolicy(Qt::TabFocus);
    // A link, not a button: accent text without a frame.
    m_link->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }"
                                         "QPushButton:hover { text-decoration: underline; }")
                              .arg(QVStyle::primaryBlue().name()));
    row->addWidget(m_link, 0, Qt::AlignVCenter);
    connect(m_link, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->setAsDefaultArchiver();
    });

    if (m_model) {
        const auto resync = [this] { sync(); };
        connect(m_model, &ArchiveWorkspaceModel::errorMessageChanged, this, resync);
        connect(m_model, &ArchiveWorkspaceModel::statusTextChanged, this, resync);
        connect(m_model, &ArchiveWorkspaceModel::modeChanged, this, resync);
        connect(m_model, &ArchiveWorkspaceModel::compressionSourcesChanged, this, resync);
        connect(m_model, &ArchiveWorkspaceModel::isSystemDefaultArchiverChanged, this, resync);
        // The total comes first, because sync() reads it through statusText().
        connect(m_model, &ArchiveWorkspaceModel::entriesChanged, this, [this] {
            m_totalBytes = totalBytes(m_model->entries());
            sync();
        });
        // The model may already hold a listing, for which no signal will come.
        m_totalBytes = totalBytes(m_model->entries());
    }
    sync();
}

qint64 FooterView::totalBytes(const QList<ArchiveEntry>& entries) {
    qint64 total = 0;
    for (const ArchiveEntry& entry : entries) {
        // Sizes 5, -1 and 7 give 12. When a sum leaves the qint64 range the builtin reports it and
        // leaves a wrapped value in total, so the function returns at once without using it.
        if (entry.byteCount > 0 && __builtin_add_overflow(total, entry.byteCount, &total))
            return std::numeric_limits<qint64>::max();
    }
    return total;
}

QString FooterView::statusText() const {
    if (!m_model)
        return {};
    if (m_model->mode() == ArchiveWorkspaceModel::Mode::compress) {
        const qsizetype sources = m_model->compressionSources().size();
        if (sources == 0)
            return L10n::s(QStringLiteral("footer.readyToCompress"));
        return L10n::count(QStringLiteral("footer.itemsCount"), qint64(sources));
    }
    const QList<ArchiveEntry>& entries = m_model->entries();
    // An empty listing shows the model's own words, not a count of zero.
    if (entries.isEmpty())
        return m_model->statusText();
    return L10n::count(
        QStringLiteral("footer.itemsCountWithSize"), entries.size(),
        QStringList{QString::number(entries.size()), ByteCountText::file(m_totalBytes)});
}

void FooterView::sync() {
    // An error that is set but empty still replaces the status text.
    const std::optional<QString> error = m_model ? m_model->errorMessage() : std::nullopt;
    const QString text = error ? *error : statusText();
    m_status->setText(text);
    // The label may show the text cut short; the tooltip and the accessible name carry it in full.
    m_status->setToolTip(ui::plainToolTip(text));
    QVStyle::setTextColour(m_status,
                           error ? QVStyle::destructive() : QVStyle::secondaryLabelColor());
    m_status->setAccessibleName(text);
    m_link->setText(L10n::s(QStringLiteral("footer.setDefaultTool")));
    m_link->setVisible(m_model && !m_model->isSystemDefaultArchiver());
}

// sync() is not called here: the link follows when the model emits isSystemDefaultArchiverChanged.
void FooterView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The desktop's default applications may have changed while the page was away.
    if (m_model)
        m_model->refreshSystemDefaultArchiverStatus();
}

void FooterView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        sync();
    QWidget::changeEvent(event);
}
