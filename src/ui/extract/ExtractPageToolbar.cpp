/*
 * Builds a two-row toolbar and keeps its buttons in line with the model and with what the page
 * tells it. Opening and extracting call the model directly, while back, forward, search edits and
 * preview leave as signals for the page to act on. syncFromModel works out the enabled state of
 * the extract and preview buttons from the model and the stored m_canPreview, so it can run after
 * any change. The texts are set in retranslate, which ends with that same step and so completes
 * the constructor as well as a language change.
 */
#include "ui/extract/ExtractPageToolbar.h"

#include "model/ArchiveWorkspaceModel.h"
#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/controls/Accessibility.h"
#include "ui/controls/NavGlyph.h"
#include "ui/controls/PlainText.h"
#include "ui/controls/PlainTextField.h"
#include "ui/controls/RoundActionButton.h"
#include "ui/style/QVStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The search field's frame: white, rounded, with a hairline border; the field sits 8 pt inside.
class SearchFrame : public QWidget {
public:
    explicit SearchFrame(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // A pen one unit wide is centred on its path, so the half-unit inset keeps the whole line
        // inside the widget. For a width of 216 the path runs from 0.5 to 215.5 and the line
        // covers 0 to 1 and 215 to 216.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        // Filled before the border is drawn; the other way round, the white would cover the inner
        // half of the line.
        painter.fillPath(shape, Qt::white);
        painter.setPen(QPen(QVStyle::border(), 1));
        painter.drawPath(shape);
    }
};

} // namespace

ExtractPageToolbar::ExtractPageToolbar(ArchiveWorkspaceModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setFixedHeight(QVStyle::toolbarHeight);
    QVStyle::fillWhite(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(QVStyle::contentInset, 0, QVStyle::contentInset, 0);
    column->setSpacing(0);

    auto* upper = new QHBoxLayout;
    upper->setContentsMargins(0, 0, 0, 0);
    upper->setSpacing(26);
    // The three buttons start without titles; retranslate supplies them at the end of the
    // constructor.
    m_add = RoundActionButton::withImage(QString(), QStringLiteral("ic-add@2x"), this);
    m_extract = RoundActionButton::withImage(QString(), QStringLiteral("ic-extract@2x"), this);
    m_extractAll = RoundActionButton::withSymbol(QString(), QStringLiteral("doc.on.doc"),
                                                 QColor::fromRgbF(0.50, 0.42, 0.92), this);
    upper->addWidget(m_add, 0, Qt::AlignVCenter);
    upper->addWidget(m_extract, 0, Qt::AlignVCenter);
    upper->addWidget(m_extractAll, 0, Qt::AlignVCenter);
    // Takes up the spare width, which pushes back and forward to the right edge.
    upper->addStretch(1);
    auto* navigation = new QWidget(this);
    navigation->setFixedWidth(52);
    auto* navRow = new QHBoxLayout(navigation);
    navRow->setContentsMargins(0, 0, 0, 0);
    navRow->setSpacing(4);
    m_back = new NavGlyph(QStringLiteral("chevron.left"), navigation);
    m_forward = new NavGlyph(QStringLiteral("chevron.right"), navigation);
    navRow->addStretch(1);
    navRow->addWidget(m_back);
    navRow->addWidget(m_forward);
    upper->addWidget(navigation, 0, Qt::AlignVCenter);
    auto* upperRow = new QWidget(this);
    upperRow->setFixedHeight(kUpperRowHeight);
    // Installing the layout makes upperRow the parent of the widgets in it, although they were
    // created as children of the toolbar. The lower row works the same way.
    upperRow->setLayout(upper);
    column->addWidget(upperRow);

    auto* lower = new QHBoxLayout;
    lower->setContentsMargins(0, 0, 0, 0);
    lower->setSpacing(0);
    m_path = new ElidedLabel(QString(), 1, this);
    m_path->setFont(QVStyle::font(12));
    QVStyle::setTextColour(m_path, QVStyle::softText());
    // Ignored keeps a long path from widening the toolbar through its size hint; the label takes
    // what the fixed parts leave. With 600 between the margins that is 600 - 12 - 216 - 36 = 336.
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lower->addWidget(m_path, 1, Qt::AlignVCenter);
    lower->addSpacing(12);
    auto* searchFrame = new SearchFrame(this);
    searchFrame->setFixedSize(kSearchWidth, kSearchHeight);
    auto* searchRow = new QHBoxLayout(searchFrame);
    searchRow->setContentsMargins(8, 0, 8, 0);
    m_search = new PlainTextField(QString(), searchFrame);
    searchRow->addWidget(m_search);
    lower->addWidget(searchFrame, 0, Qt::AlignVCenter);
    auto* previewFrame = new QWidget(this);
    previewFrame->setFixedWidth(36);
    auto* previewRow = new QHBoxLayout(previewFrame);
    previewRow->setContentsMargins(0, 0, 0, 0);
    m_preview = new NavGlyph(QStringLiteral("eye"), previewFrame);
    m_preview->setFixedSize(28, 24);
    previewRow->addStretch(1);
    previewRow->addWidget(m_preview);
    lower->addWidget(previewFrame, 0, Qt::AlignVCenter);
    auto* lowerRow = new QWidget(this);
    lowerRow->setFixedHeight(kLowerRowHeight);
    lowerRow->setLayout(lower);
    column->addWidget(lowerRow);

    // The chain is spelled out since the widgets sit in different containers. Each call places its
    // second widget after its first, so a new control has to be linked in on both sides. The page
    // continues the chain from the preview button.
    setTabOrder(m_add, m_extract);
    setTabOrder(m_extract, m_extractAll);
    setTabOrder(m_extractAll, m_back);
    setTabOrder(m_back, m_forward);
    setTabOrder(m_forward, m_search);
    setTabOrder(m_search, m_preview);

    connect(m_add, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->openArchiveWithPanel();
    });
    // The folder is read at the moment of the click, so the page must pass on each move through
    // setCurrentDirectory or the model is given an old one.
    connect(m_extract, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->extractSelectedWithPanel(m_currentDirectory);
    });
    connect(m_extractAll, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->extractArchiveWithPanel();
    });
    connect(m_back, &QAbstractButton::clicked, this, &ExtractPageToolbar::backRequested);
    connect(m_forward, &QAbstractButton::clicked, this, &ExtractPageToolbar::forwardRequested);
    connect(m_preview, &QAbstractButton::clicked, this, &ExtractPageToolbar::previewRequested);
    // QLineEdit emits textEdited for the user's edits but not for setText, so this reports typing
    // rather than text set by the program.
    connect(m_search, &QLineEdit::textEdited, this, &ExtractPageToolbar::searchTextEdited);

    // These three signals cover everything syncFromModel reads from the model. A changed selection
    // is not among them: the page handles it and reports the outcome through setCanPreview.
    if (m_model) {
        connect(m_model, &ArchiveWorkspaceModel::selectedArchiveChanged, this,
                &ExtractPageToolbar::syncFromModel);
        connect(m_model, &ArchiveWorkspaceModel::isWorkingChanged, this,
                &ExtractPageToolbar::syncFromModel);
        connect(m_model, &ArchiveWorkspaceModel::entriesChanged, this,
                &ExtractPageToolbar::syncFromModel);
    }
    // Also does the first sync, so the buttons have their proper state before any signal arrives.
    retranslate();
}

void ExtractPageToolbar::setNavigation(bool canGoBack, bool canGoForward) {
    m_back->setEnabled(canGoBack);
    m_forward->setEnabled(canGoForward);
}

void ExtractPageToolbar::setCanPreview(bool canPreview) {
    // Kept rather than applied straight to the button, because the button also depends on whether
    // the model is working. When work ends, syncFromModel can enable it again without asking the
    // page.
    m_canPreview = canPreview;
    syncFromModel();
}

void ExtractPageToolbar::setSearchText(const QString& text) {
    m_search->syncText(text);
}

void ExtractPageToolbar::setMatchCount(std::optional<qsizetype> count) {
    m_matchCount = count;
    // No count gives an empty description, while a count of 0 is still put into words.
    const QString said = count ? L10n::count(QStringLiteral("search.matches"), *count) : QString();
    // The page calls this on each rebuild of its rows while a search is set, so an equal text is
    // common and is not set again.
    if (m_search->accessibleDescription() != said)
        m_search->setAccessibleDescription(said);
}

void ExtractPageToolbar::syncFromModel() {
    // False when the model is gone, which lets the lines below dereference m_model wherever
    // hasArchive is true.
    const bool hasArchive = m_model && m_model->selectedArchive().has_value();
    const bool working = m_model && m_model->isWorking();
    // Only a listed archive can be extracted from: one whose listing was given up (its password
    // prompt cancelled) shows an empty page with nothing to extract.
    const bool listed = hasArchive && !m_model->entries().isEmpty();
    m_extract->setEnabled(listed && !working);
    m_extractAll->setEnabled(listed && !working);
    // Without an archive the label and its tooltip are emptied, so no old path stays behind.
    m_path->setText(hasArchive ? *m_model->selectedArchive() : QString());
    m_path->setToolTip(ui::plainToolTip(m_path->text()));
    // With a file selected and work running, the button is disabled and shows the busy text; once
    // isWorkingChanged brings this method back, it is enabled with its usual tooltip.
    m_preview->setEnabled(m_canPreview && !working);
    // A preview cannot start while other work runs; the button says why instead of looking dead.
    m_preview->setToolTip(working ? L10n::s(QStringLiteral("status.previewBusy"))
                                  : L10n::s(QStringLiteral("common.preview")));
}

void ExtractPageToolbar::retranslate() {
    m_add->setTitle(L10n::s(QStringLiteral("toolbar.add")));
    m_extract->setTitle(L10n::s(QStringLiteral("toolbar.extract")));
    m_extractAll->setTitle(L10n::s(QStringLiteral("toolbar.extractAll")));
    ui::setHelp(m_back, L10n::s(QStringLiteral("common.back")));
    ui::setHelp(m_forward, L10n::s(QStringLiteral("common.forward")));
    ui::setHelp(m_preview, L10n::s(QStringLiteral("common.preview")));
    m_search->setPlaceholderText(L10n::s(QStringLiteral("common.search")));
    m_search->setAccessibleName(L10n::s(QStringLiteral("common.search")));
    // The count is stored so that its wording can be made again in the new language without a new
    // search.
    setMatchCount(m_matchCount);
    // Has to come last: it sets the preview button's tooltip by the working state, which the plain
    // help text set above does not consider.
    syncFromModel();
}

void ExtractPageToolbar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}
