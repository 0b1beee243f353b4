/*
 * Builds the compression page and keeps it in step with the workspace model. The middle of the
 * page holds one of two widgets, and syncContent() swaps them when the model's list becomes empty
 * or stops being empty. User actions go to the model, and its signals come back to syncContent()
 * and syncBusy(), so the handlers here do not redraw the list themselves. The settings sheet edits
 * the page's choices directly and reports through two callbacks; compress() then closes it and
 * starts the archive from those choices. A null model is tolerated throughout: it counts as an
 * empty list that is not busy.
 */
#include "ui/compress/CompressPage.h"

#include "model/ArchiveWorkspaceModel.h"
#include "text/L10n.h"
#include "ui/FooterView.h"
#include "ui/compress/CompressSettingsSheet.h"
#include "ui/compress/CompressTablePanel.h"
#include "ui/controls/Accessibility.h"
#include "ui/controls/DropTargetView.h"
#include "ui/controls/PlainText.h"
#include "ui/controls/RoundActionButton.h"
#include "ui/style/QVStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

CompressPage::CompressPage(ArchiveWorkspaceModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    ui::presentAsPage(this);
    QVStyle::fillWhite(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Stands in for the toolbar while the list is empty; syncContent() shows one or the other.
    m_topSpacer = new QWidget(this);
    m_topSpacer->setFixedHeight(25);
    column->addWidget(m_topSpacer);

    m_toolbar = new QWidget(this);
    m_toolbar->setFixedHeight(QVStyle::toolbarHeight);
    auto* toolbar = new QVBoxLayout(m_toolbar);
    toolbar->setContentsMargins(QVStyle::contentInset, 0, QVStyle::contentInset, 0);
    toolbar->setSpacing(0);
    auto* buttons = new QWidget(m_toolbar);
    buttons->setFixedHeight(54);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(26);
    // The titles stay empty here, as retranslate() fills them in at the end of the constructor.
    m_add = RoundActionButton::withImage(QString(), QStringLiteral("ic-add@2x"), buttons);
    m_clear = RoundActionButton::withSymbol(QString(), QStringLiteral("trash"),
                                            QVStyle::rgb(0.27, 0.68, 0.96), buttons);
    m_start = RoundActionButton::withSymbol(QString(), QStringLiteral("archivebox"),
                                            QVStyle::rgb(0.34, 0.72, 0.33), buttons);
    for (RoundActionButton* button : {m_add, m_clear, m_start})
        buttonRow->addWidget(button, 0, Qt::AlignTop);
    buttonRow->addStretch(1);
    toolbar->addWidget(buttons);
    auto* hintRow = new QWidget(m_toolbar);
    hintRow->setFixedHeight(32);
    auto* hintLayout = new QHBoxLayout(hintRow);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    m_hint = ui::plainLabel(new QLabel(hintRow));
    m_hint->setFont(QVStyle::font(12));
    QVStyle::setTextColour(m_hint, QVStyle::softText());
    hintLayout->addWidget(m_hint, 0, Qt::AlignVCenter);
    hintLayout->addStretch(1);
    toolbar->addWidget(hintRow);
    column->addWidget(m_toolbar);

    auto* middle = new QWidget(this);
    m_middle = new QVBoxLayout(middle);
    m_middle->setContentsMargins(QVStyle::contentInset, 0, QVStyle::contentInset, 0);
    m_middle->setSpacing(0);
    column->addWidget(middle, 1);

    column->addWidget(new FooterView(model, this));

    connect(m_add, &RoundActionButton::clicked, this, [this] {
        if (m_model)
            m_model->addCompressionSourcesWithPanel();
    });
    connect(m_clear, &RoundActionButton::clicked, this, &CompressPage::clearList);
    connect(m_start, &RoundActionButton::clicked, this, [this] { setShowSettings(true); });
    if (m_model) {
        connect(m_model, &ArchiveWorkspaceModel::compressionSourcesChanged, this,
                &CompressPage::syncContent);
        connect(m_model, &ArchiveWorkspaceModel::isWorkingChanged, this, &CompressPage::syncBusy);
    }
    // The buttons and m_middle must exist by now, since syncContent() adds to the layout and
    // chains its widget after m_start. Neither the panel nor the drop target exists yet, so this
    // first call creates exactly one of them.
    syncContent();
    syncBusy();
    retranslate();
    // Together with the call in syncContent(), Tab goes from add to clear to start, then to the
    // table or the drop target.
    setTabOrder(m_add, m_clear);
    setTabOrder(m_clear, m_start);
}

void CompressPage::syncContent() {
    // The keyboard stays in the middle of the page when what stands there changes.
    QWidget* focus = window()->focusWidget();
    const bool listed = m_model && !m_model->compressionSources().isEmpty();
    // Hiding a widget that has the focus makes Qt move the focus elsewhere, so it had to be read
    // before these two calls.
    m_topSpacer->setVisible(!listed);
    m_toolbar->setVisible(listed);
    // Only a change between empty and filled builds anything: going from one file to two finds
    // m_panel set and leaves the page as it is.
    if (listed && !m_panel) {
        const bool hadKeyboard = m_dropTarget && focus == m_dropTarget;
        if (m_dropTarget) {
            // The list can change in answer to the target's own click or drop, so the target is
            // deleted later, from the event loop, and not while its signal may still be running.
            m_dropTarget->deleteLater();
            m_dropTarget = nullptr;
        }
        m_panel = new CompressTablePanel(m_model, this);
        m_middle->addWidget(m_panel);
        setTabOrder(m_start, m_panel->table());
        // A widget added to the layout of a visible parent is shown only once the event loop runs.
        // It is shown here first so that it can take the focus now.
        if (hadKeyboard) {
            m_panel->show();
            m_panel->table()->setFocus(Qt::OtherFocusReason);
        }
    } else if (!listed && !m_dropTarget) {
        // The focus may be on the table or on something else inside the panel, so every descendant
        // counts.
        const bool hadKeyboard = m_panel && focus && m_panel->isAncestorOf(focus);
        if (m_panel) {
            // Deletion waits for the event loop, and until then the old panel would stay visible
            // beside the new target.
            m_panel->hide();
            m_panel->deleteLater();
            m_panel = nullptr;
        }
        m_dropTarget = new DropTargetView(L10n::s(QStringLiteral("compress.drop.prompt")), this);
        m_middle->addWidget(m_dropTarget);
        setTabOrder(m_start, m_dropTarget);
        if (hadKeyboard) {
            m_dropTarget->show();
            m_dropTarget->setFocus(Qt::OtherFocusReason);
        }
        // Any file or folder may join the list.
        connect(m_dropTarget, &DropTargetView::clicked, this, [this] {
            if (m_model)
                m_model->addCompressionSourcesWithPanel();
        });
        connect(m_dropTarget, &DropTargetView::fileDropped, this, [this](const QString& path) {
            if (m_model)
                m_model->addCompressionSources({path});
        });
    }
}

// Clearing and starting are blocked while the model works; adding stays possible.
void CompressPage::syncBusy() {
    const bool working = m_model && m_model->isWorking();
    m_clear->setEnabled(!working);
    m_start->setEnabled(!working);
}

// Empties the model's list; the page returns to the drop target through compressionSourcesChanged,
// not from here.
void CompressPage::clearList() {
    if (!m_model)
        return;
    m_model->setCompressionSources({});
    m_model->setStatusText(L10n::s(QStringLiteral("status.addFilesToCompress")));
}

// Opens or closes the settings sheet. Asking for the state it is already in does nothing, so a
// second request to open never stacks another sheet.
void CompressPage::setShowSettings(bool shown) {
    if (shown == showSettings())
        return;
    if (!shown) {
        // m_sheet is cleared before the sheet is dismissed, so showSettings() is already false if
        // closing leads back here, and a new sheet can be opened before the old one is destroyed.
        QPointer<CompressSettingsSheet> sheet = m_sheet;
        m_sheet = nullptr;
        if (sheet)
            sheet->dismiss();
        return;
    }
    // The sheet holds a pointer to m_choices and callbacks that capture the page. As a child of
    // the page it is normally destroyed on closing, and otherwise by the page's own destruction.
    auto* sheet = new CompressSettingsSheet(
        m_model, &m_choices,
        [this](CompressionFormat format, std::optional<QString> password) {
            compress(format, std::move(password));
        },
        [this] { setShowSettings(false); }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_sheet = sheet;
    // open() returns at once, unlike exec(); the outcome arrives through the callbacks.
    sheet->open();
}

// Runs from the sheet's callback. The sheet is closed first, so that a save panel or a replacement
// question does not appear over it.
void CompressPage::compress(CompressionFormat format, std::optional<QString> password) {
    setShowSettings(false);
    if (!m_model)
        return;
    const ArchiveCreationOptions options = m_choices.creationOptions();
    if (!m_choices.outputPath) {
        // The task is not awaited: a QCoro coroutine starts at once and runs on after its task
        // object goes out of scope.
        QCoro::Task<> creating = m_model->createArchiveWithPanel(format, password, options);
        return;
    }
    // A file chosen earlier may have appeared, or been renamed onto one, since: it is replaced
    // only when the user says so now.
    const QString archive = *m_choices.outputPath;
    // A refusal starts nothing, but the path stays in m_choices and is shown again when the sheet
    // is reopened.
    if (!m_model->confirmArchiveReplacement(archive))
        return;
    QCoro::Task<> creating = m_model->createArchive(archive, format, password, options);
}

void CompressPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Sets the page's texts, at construction and again on each language change. The drop target may be
// missing; one created later gets its prompt in syncContent().
void CompressPage::retranslate() {
    setAccessibleName(L10n::s(QStringLiteral("sidebar.compress.title")));
    m_add->setTitle(L10n::s(QStringLiteral("compress.addFiles")));
    m_clear->setTitle(L10n::s(QStringLiteral("compress.clearList")));
    m_start->setTitle(L10n::s(QStringLiteral("compress.start")));
    m_hint->setText(L10n::s(QStringLiteral("compress.hint")));
    if (m_dropTarget)
        m_dropTarget->setPrompt(L10n::s(QStringLiteral("compress.drop.prompt")));
}
