/*
 * Shows the state of an update check between a fixed header and footer. Showing the page starts a
 * check on the UpdateChecker, and hiding or deleting it cancels that check; m_onScreen pairs the
 * two. In between, the checker's stateChanged signal runs render(), which builds a new block for
 * the state, swaps it for the old one and picks the footer's buttons. The page leaves closing and
 * opening links to the Actions it was given, and without a checker it stays on the checking block.
 */
#include "ui/update/UpdatePage.h"

#include "model/ArchiveWorkspaceModel.h"
#include "model/UpdateChecker.h"
#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/controls/Accessibility.h"
#include "ui/controls/Divider.h"
#include "ui/style/QVStyle.h"
#include "ui/update/UpdatePageParts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace updateui;

namespace {

QColor upToDateGreen() {
    return QColor::fromRgbF(0.13f, 0.62f, 0.28f);
}

QColor tinted(QColor colour, float opacity) {
    colour.setAlphaF(opacity);
    return colour;
}

// Installs the layout on its owner at once, while row() returns one without an owner that has to
// be added to another layout.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Holds text keys rather than texts: failedBlock() looks them up each time it builds, so rendering
// again is enough after a language change.
struct FailureTexts {
    const char* title;
    const char* body;
};

FailureTexts textsFor(UpdateCheckFailure failure) {
    switch (failure) {
    case UpdateCheckFailure::noNetwork:
        return {L10N_KEY("update.noNetwork.title"), L10N_KEY("update.noNetwork.body")};
    case UpdateCheckFailure::serverUnreachable:
        return {L10N_KEY("update.server.title"), L10N_KEY("update.server.body")};
    case UpdateCheckFailure::malformedConfig:
        break;
    }
    // Also catches a value that has no case above, so a failure never goes without a text.
    return {L10N_KEY("update.malformed.title"), L10N_KEY("update.malformed.body")};
}

} // namespace

UpdatePage::UpdatePage(UpdateChecker* checker, Actions actions, QWidget* parent)
    : QWidget(parent), m_checker(checker), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("updatePage"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    // One white palette serves the page, the scroll area's viewport and its content, so no other
    // window colour shows through between them.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto* body = column(this, 0);

    auto* header = row(12);
    header->setContentsMargins(20, 20, 20, 20);
    QWidget* mark =
        symbol(QStringLiteral("arrow.triangle.2.circlepath"), 24, QVStyle::primaryBlue(), 24, this);
    // Reaches into the layout of the widget symbol() returns, so that widget must have one. The 2
    // pixels on top lower the icon against the title.
    mark->layout()->setContentsMargins(0, 2, 0, 0);
    header->addWidget(mark, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    m_title = label(17, QFont::DemiBold, QVStyle::labelColor(), this);
    m_currentVersion = label(12, QFont::Normal, QVStyle::secondaryLabelColor(), this);
    titles->addWidget(m_title);
    titles->addWidget(m_currentVersion);
    header->addLayout(titles);
    header->addStretch();
    m_closeCircle = new CircleCloseButton(this);
    header->addWidget(m_closeCircle, 0, Qt::AlignTop);
    body->addLayout(header);
    body->addWidget(new Divider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so long texts wrap; sideways scrolling is switched
    // off below.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(true);
    m_scroll->viewport()->setPalette(white);
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    content->setPalette(white);
    m_contentColumn = column(content, 14);
    m_contentColumn->setContentsMargins(20, 20, 20, 20);
    // This stretch stays the last item: render() inserts its block at index 0, above it, and a
    // short block therefore sits at the top.
    m_contentColumn->addStretch();
    // The content gets its layout before it is handed over, as QScrollArea requires, and the
    // scroll area owns it from here on.
    m_scroll->setWidget(content);
    // A Tab stop only while there is something to scroll: it draws no focus of its own.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int maximum) {
                m_scroll->setFocusPolicy(maximum > 0 ? Qt::TabFocus : Qt::NoFocus);
            });
    // Holds until the first rangeChanged signal. Content 300 pixels taller than the viewport then
    // gives a maximum of 300 and makes the area a Tab stop.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    body->addWidget(m_scroll, 1);
    body->addWidget(new Divider(this));

    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(20, 20, 20, 20);
    footer->setSpacing(10);
    m_install = new PrimaryButton(this);
    footer->addWidget(m_install);
    // The button has a row widget of its own so that render() can hide the whole row, and the
    // footer keeps no gap for it.
    m_laterRow = new QWidget(this);
    auto* laterLayout = new QHBoxLayout(m_laterRow);
    laterLayout->setContentsMargins(0, 0, 0, 0);
    laterLayout->setSpacing(14);
    m_later = new PlainTextButton(12, m_laterRow);
    laterLayout->addWidget(m_later);
    laterLayout->addStretch();
    footer->addWidget(m_laterRow);
    m_closeButton = new QPushButton(this);
    m_closeButton->setDefault(true);
    footer->addWidget(m_closeButton, 0, Qt::AlignHCenter);
    body->addLayout(footer);

    connect(m_closeCircle, &QAbstractButton::clicked, this, &UpdatePage::close);
    connect(m_later, &QAbstractButton::clicked, this, &UpdatePage::close);
    connect(m_closeButton, &QAbstractButton::clicked, this, &UpdatePage::close);
    connect(m_install, &QAbstractButton::clicked, this, &UpdatePage::install);
    if (m_checker)
        connect(m_checker, &UpdateChecker::stateChanged, this, &UpdatePage::render);

    // Both calls need the widgets made above. The page starts with the state the checker already
    // holds, before showEvent() asks for a new check.
    retranslate();
    render();
}

UpdatePage::~UpdatePage() {
    // Deleted while still on screen (its window went away at once): it is gone all the same.
    dropRunningCheck();
}

UpdatePage* UpdatePage::forModel(ArchiveWorkspaceModel& model, QWidget* parent) {
    // The callbacks may outlive the model, so they hold it through a QPointer and do nothing once
    // it is deleted.
    const QPointer<ArchiveWorkspaceModel> owner(&model);
    Actions actions;
    actions.onClose = [owner] {
        if (owner)
            owner->setShowUpdateCheck(false);
    };
    actions.openDownloadPage = [owner](const QUrl& url) {
        if (owner)
            owner->openWebLink(url);
    };
    return new UpdatePage(model.updateChecker(), std::move(actions), parent);
}

QString UpdatePage::currentVersionText() {
    const QString version =
        UpdateCheckConfig::bundleString(QStringLiteral("CFBundleShortVersionString"));
    // The fallback keeps the version texts from ending in a blank when the bundle names no
    // version.
    return version.isEmpty() ? QStringLiteral("1.0") : version;
}

void UpdatePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from being minimized is no new opening.
    if (event->spontaneous() || m_onScreen)
        return;
    // Set before the check starts, so a hide from then on finds it and cancels. A second show
    // without a hide in between starts nothing.
    m_onScreen = true;
    if (m_checker)
        m_checker->check();
}

void UpdatePage::hideEvent(QHideEvent* event) {
    // Minimizing the window sends a spontaneous hide, which leaves the check running and
    // m_onScreen true; showEvent() relies on that when the window comes back.
    if (!event->spontaneous())
        dropRunningCheck();
    QWidget::hideEvent(event);
}

void UpdatePage::dropRunningCheck() {
    // Makes a second call harmless: a page that is hidden and then deleted cancels once, in
    // hideEvent(), and the destructor returns here.
    if (!m_onScreen)
        return;
    m_onScreen = false;
    if (!m_checker)
        return;
    // The task is fetched and cancelled before the checker lets go of it; in the other order there
    // would be nothing left to cancel.
    if (const auto task = m_checker->currentTask())
        task->cancel();
    m_checker->clearCurrentTask();
}

void UpdatePage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // The fixed widgets get new texts here, but a block has its texts built in, so render()
        // replaces it. No new check starts.
        retranslate();
        render();
    }
    QWidget::changeEvent(event);
}

void UpdatePage::retranslate() {
    m_title->setText(L10n::s(QStringLiteral("update.title")));
    // Long notes make the content a stop of its own for the keyboard: named by the page.
    m_scroll->setAccessibleName(m_title->text());
    m_currentVersion->setText(L10n::format("update.currentVersion", currentVersionText()));
    ui::setHelp(m_closeCircle, L10n::s(QStringLiteral("common.close")));
    m_install->setTitle(L10n::s(QStringLiteral("update.installNow")));
    m_later->setTitle(L10n::s(QStringLiteral("update.later")));
    m_closeButton->setText(L10n::s(QStringLiteral("common.close")));
}

void UpdatePage::render() {
    // This is a copy, so the pointers std::get_if takes from it stay valid even if the checker's
    // state changes while the block is built.
    const UpdateCheckState state = m_checker ? m_checker->state() : UpdateCheckState::checking();
    QWidget* block = nullptr;
    if (const auto* available = std::get_if<UpdateCheckState::Available>(&state.value)) {
        block = availableBlock(available->info);
    } else if (const auto* failed = std::get_if<UpdateCheckState::Failed>(&state.value)) {
        block = failedBlock(failed->failure);
    } else if (std::holds_alternative<UpdateCheckState::UpToDate>(state.value)) {
        block = statusBlock(QStringLiteral("checkmark.circle"), upToDateGreen(),
                            L10n::s(QStringLiteral("update.upToDate.title")),
                            L10n::format("update.upToDate.body", currentVersionText()), false);
    } else {
        // Takes whatever alternative was not tested above, so block is never null further down.
        block = statusBlock(QStringLiteral("clock.arrow.circlepath"), QVStyle::primaryBlue(),
                            L10n::s(QStringLiteral("update.checking")),
                            L10n::s(QStringLiteral("update.checking.body")), true);
    }

    const bool offersInstall = std::holds_alternative<UpdateCheckState::Available>(state.value);
    // Focus on a control about to go (the retry button, a footer button of the other states)
    // moves to the footer's first button, so Tab, Space and Escape keep working without a click.
    QWidget* focus = window()->focusWidget();
    // Decided before anything is hidden, since Qt moves the focus on when its widget disappears.
    // Pressing retry has the focus inside m_block, so it goes to the close button; if an update is
    // then found, the close button itself is about to go and the install button takes over.
    const bool focusGoes =
        !focus || (m_block && m_block->isAncestorOf(focus)) ||
        (offersInstall ? focus == m_closeButton : focus == m_install || focus == m_later);

    // The old block may hold the retry button whose click brought us here: it goes once that
    // click is over.
    if (m_block) {
        // Hiding takes the block out of the layout's reckoning at once, while its deletion waits
        // for the event loop.
        m_block->hide();
        m_block->deleteLater();
    }
    m_block = block;
    // Inserting also gives the block its parent, as the blocks are created without one.
    m_contentColumn->insertWidget(0, block);
    // Shown now rather than on the layout's next turn, so what the page shows is the state.
    block->show();

    // The footer changes before the focus moves, so the button that receives it is already shown.
    m_install->setVisible(offersInstall);
    m_laterRow->setVisible(offersInstall);
    m_closeButton->setVisible(!offersInstall);
    // A page that is not visible, as during construction, must not take the focus from the rest of
    // its window.
    if (focusGoes && isVisible())
        (offersInstall ? static_cast<QWidget*>(m_install) : m_closeButton)
            ->setFocus(Qt::OtherFocusReason);
}

// Serves both the checking and the up-to-date state, which differ in icon, texts and spinner.
QWidget* UpdatePage::statusBlock(const QString& icon, const QColor& tint, const QString& title,
                                 const QString& body, bool showsSpinner) {
    auto* card = new Card(QVStyle::panelBackground(), QVStyle::border(), 1);
    card->setObjectName(QStringLiteral("statusBlock"));
    card->content()->setSpacing(10);
    auto* heading = row(10);
    heading->addWidget(symbol(icon, 18, tint, 22, card), 0, Qt::AlignVCenter);
    ElidedLabel* titleText = wrappingText(title, 14, QFont::DemiBold, QVStyle::labelColor(), card);
    // The spinner follows the title closely; the free room goes after both.
    titleText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    heading->addWidget(titleText, 0, Qt::AlignVCenter);
    if (showsSpinner)
        heading->addWidget(new Spinner(card), 0, Qt::AlignVCenter);
    heading->addStretch();
    card->content()->addLayout(heading);
    card->content()->addWidget(
        wrappingText(body, 12, QFont::Normal, QVStyle::secondaryLabelColor(), card));
    return card;
}

QWidget* UpdatePage::failedBlock(UpdateCheckFailure failure) {
    const FailureTexts texts = textsFor(failure);
    // Fill and border are the same orange at 10 and 35 percent opacity, so the white page shows
    // through both.
    auto* card =
        new Card(tinted(QVStyle::systemOrange(), 0.1f), tinted(QVStyle::systemOrange(), 0.35f), 1);
    card->setObjectName(QStringLiteral("failedBlock"));
    card->content()->setSpacing(12);
    auto* heading = row(10);
    QWidget* mark =
        symbol(QStringLiteral("exclamationmark.triangle"), 18, QVStyle::systemOrange(), 18, card);
    mark->layout()->setContentsMargins(0, 1, 0, 0);
    heading->addWidget(mark, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(6);
    words->addWidget(wrappingText(L10n::s(QString::fromLatin1(texts.title)), 14, QFont::DemiBold,
                                  QVStyle::labelColor(), card));
    words->addWidget(wrappingText(L10n::s(QString::fromLatin1(texts.body)), 12, QFont::Normal,
                                  QVStyle::secondaryLabelColor(), card));
    heading->addLayout(words, 1);
    card->content()->addLayout(heading);
    auto* retry = new QPushButton(L10n::s(QStringLiteral("update.retry")), card);
    retry->setFont(QVStyle::font(11));
    // In a dialog a push button is auto-default and takes over as default when focused; switched
    // off, this one leaves that role to the close button.
    retry->setAutoDefault(false);
    card->content()->addWidget(retry, 0, Qt::AlignLeft);
    // The handler leaves the page as it is: the block changes when the checker signals a new
    // state.
    connect(retry, &QAbstractButton::clicked, this, [this] {
        if (m_checker)
            m_checker->check();
    });
    return card;
}

QWidget* UpdatePage::availableBlock(const UpdateInfo& info) {
    auto* stack = new QWidget;
    stack->setObjectName(QStringLiteral("availableBlock"));
    auto* cards = column(stack, 14);

    auto* summary =
        new Card(tinted(QVStyle::primaryBlue(), 0.06f), QVStyle::primaryBlue(), 1.5, stack);
    auto* summaryRow = row(10);
    summaryRow->addWidget(
        symbol(QStringLiteral("sparkles"), 18, QVStyle::primaryBlue(), 22, summary), 0,
        Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    words->addWidget(wrappingText(L10n::format("update.available.title", info.version), 14,
                                  QFont::DemiBold, QVStyle::labelColor(), summary));
    words->addWidget(wrappingText(L10n::format("update.available.from", currentVersionText()), 12,
                                  QFont::Normal, QVStyle::secondaryLabelColor(), summary));
    summaryRow->addLayout(words, 1);
    summary->content()->addLayout(summaryRow);
    cards->addWidget(summary);

    // Without notes the summary card stands alone, with no empty card under it.
    if (!info.notes.isEmpty()) {
        auto* notes = new Card(QVStyle::panelBackground(), QVStyle::border(), 1, stack);
        notes->setObjectName(QStringLiteral("releaseNotes"));
        notes->content()->setSpacing(10);
        QLabel* heading = label(12, QFont::Medium, QVStyle::secondaryLabelColor(), notes);
        heading->setText(L10n::s(QStringLiteral("update.available.whatsNew")));
        notes->content()->addWidget(heading);
        // Each note is copied because it may be shortened below, while info stays const.
        for (QString note : info.notes.mid(0, kMaximumShownNotes)) {
            if (note.size() > kMaximumNoteLength) {
                // Cutting between the two halves of a surrogate pair would leave a broken
                // character. Were the limit 10, with an emoji at positions 9 and 10, the character
                // at 9 would be a high surrogate and 9 units would be kept. A note of exactly the
                // limit stays whole.
                note.truncate(note.at(kMaximumNoteLength - 1).isHighSurrogate()
                                  ? kMaximumNoteLength - 1
                                  : kMaximumNoteLength);
                note += QStringLiteral("…");
            }
            auto* line = row(10);
            QWidget* bullet =
                symbol(QStringLiteral("circle.fill"), 5, QVStyle::primaryBlue(), 5, notes);
            // The row aligns the dot to the top, so 6 pixels lower it towards the middle of the
            // note's first line.
            bullet->layout()->setContentsMargins(0, 6, 0, 0);
            line->addWidget(bullet, 0, Qt::AlignTop);
            line->addWidget(wrappingText(note, 12, QFont::Normal, QVStyle::labelColor(), notes), 1);
            notes->content()->addLayout(line);
        }
        // With 8 notes and a limit of 5 this would be 3; at or below the limit it is zero or
        // negative and no line is added.
        if (const qsizetype more = info.notes.size() - kMaximumShownNotes; more > 0) {
            notes->content()->addWidget(
                wrappingText(L10n::count("update.available.moreNotes", qint64(more)), 12,
                             QFont::Normal, QVStyle::secondaryLabelColor(), notes));
        }
        cards->addWidget(notes);
    }
    return stack;
}

// Hides the non-virtual QWidget::close(): called on an UpdatePage, it only runs the callback and
// leaves the widget's visibility alone.
void UpdatePage::close() {
    if (m_actions.onClose)
        m_actions.onClose();
}

// Installs nothing itself but hands the download page to the callback. With no such address, or no
// callback, it just closes.
void UpdatePage::install() {
    // The system's refusal to open the page is not ours to report; the sheet closes either way.
    if (const std::optional<QUrl> page = UpdateCheckConfig::downloadPageURL();
        page && m_actions.openDownloadPage)
        m_actions.openDownloadPage(*page);
    close();
}
