/*
 * Shows one of three states, which sync works out from two flags of the model: whether the menu
 * switch is on and whether the menus are enabled. Both panels are built once and then only shown
 * or hidden. The recheck button and the clock ask the commands object to refresh; a change it
 * finds returns as a signal that runs sync, and so does a change of the switch. The clock stands
 * still until start is called. The banner itself paints the warning's tinted background behind the
 * panel.
 */
#include "ui/settings/FileManagerMenusBanner.h"

#include "model/ArchiveWorkspaceModel.h"
#include "model/FileManagerCommands.h"
#include "text/L10n.h"
#include "ui/settings/SettingsGroup.h"
#include "ui/style/ImageView.h"
#include "ui/style/QVStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QColor systemGreen() {
    return QColor(52, 199, 89);
}

} // namespace

FileManagerMenusBanner::FileManagerMenusBanner(ArchiveWorkspaceModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_clock(new QTimer(this)) {
    // Only the interval is set here; building the banner does not begin any polling.
    m_clock->setInterval(kInterval);
    connect(m_clock, &QTimer::timeout, this, &FileManagerMenusBanner::tick);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_enabledLine = new QWidget(this);
    auto* line = new QHBoxLayout(m_enabledLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* check = new ImageView(ImageView::Kind::symbol, QStringLiteral("checkmark.circle"),
                                QSize(14, 14), m_enabledLine);
    check->setTint(systemGreen());
    m_enabledText = settingsui::label(12, QFont::Normal, true, m_enabledLine);
    line->addWidget(check);
    line->addWidget(m_enabledText);
    line->addStretch();
    stack->addWidget(m_enabledLine);

    m_warningPanel = new QWidget(this);
    auto* panel = new QHBoxLayout(m_warningPanel);
    panel->setContentsMargins(10, 10, 10, 10);
    panel->setSpacing(8);
    auto* warning =
        new ImageView(ImageView::Kind::symbol, QStringLiteral("exclamationmark.triangle"),
                      QSize(16, 16), m_warningPanel);
    warning->setTint(QVStyle::systemOrange());
    // The icon has a column of its own, with a stretch below it, so it stays at the top beside the
    // title when the body wraps over several lines.
    auto* iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, 2, 0, 0);
    iconColumn->addWidget(warning);
    iconColumn->addStretch();
    panel->addLayout(iconColumn);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_warningTitle = settingsui::label(13, QFont::DemiBold, false, m_warningPanel);
    m_warningBody = settingsui::label(12, QFont::Normal, true, m_warningPanel);
    m_warningBody->setWordWrap(true);
    texts->addWidget(m_warningTitle);
    texts->addWidget(m_warningBody);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_openSettings = new QPushButton(m_warningPanel);
    m_recheck = new QPushButton(m_warningPanel);
    for (QPushButton* button : {m_openSettings, m_recheck}) {
        button->setFont(QVStyle::font(12));
        buttons->addWidget(button);
    }
    buttons->addStretch();
    texts->addLayout(buttons);
    panel->addLayout(texts, 1);
    stack->addWidget(m_warningPanel);

    // Without a model nothing is connected: the buttons do nothing, and sync keeps the banner
    // hidden.
    if (m_model) {
        FileManagerCommands* commands = m_model->fileManagerCommands();
        // The commands object is the receiver, so Qt drops these two connections by itself when
        // that object is destroyed.
        connect(m_openSettings, &QPushButton::clicked, commands,
                &FileManagerCommands::installFileManagerMenus);
        connect(m_recheck, &QPushButton::clicked, commands,
                &FileManagerCommands::refreshFileManagerMenusStatus);
        connect(m_model->settings(), &WorkspaceSettings::enableArchiveContextMenuChanged, this,
                &FileManagerMenusBanner::sync);
        connect(commands, &FileManagerCommands::fileManagerMenusEnabledChanged, this,
                &FileManagerMenusBanner::sync);
    }
    retranslate();
    // The signals report only later changes, so the first state has to be set here.
    sync();
}

void FileManagerMenusBanner::start() {
    // A repeated call while the clock runs changes nothing: it neither refreshes again nor
    // restarts the interval.
    if (m_clock->isActive() || !m_model)
        return;
    // The first refresh does not wait for the clock: started at 0 s, the banner asks at 0 s, then
    // the ticks follow at about 3 s and 6 s. Unlike tick, it asks even while the switch is off.
    m_model->fileManagerCommands()->refreshFileManagerMenusStatus();
    m_clock->start();
}

bool FileManagerMenusBanner::isRunning() const {
    return m_clock->isActive();
}

// While the switch is off a tick does nothing but the clock runs on, so refreshing resumes within
// one interval of the switch being turned on.
void FileManagerMenusBanner::tick() {
    if (!m_model)
        return;
    // A change the refresh finds comes back through the model's signal, which syncs.
    if (m_model->settings()->enableArchiveContextMenu())
        m_model->fileManagerCommands()->refreshFileManagerMenusStatus();
}

void FileManagerMenusBanner::sync() {
    // A model that is gone counts as both flags off. Switch on and menus enabled shows the line;
    // switch on and menus not enabled shows the warning; switch off hides both, whatever the other
    // flag says.
    const bool menusOn = m_model && m_model->settings()->enableArchiveContextMenu();
    const bool enabled = m_model && m_model->fileManagerCommands()->fileManagerMenusEnabled();
    // Nothing at all while the menus are off, so the card closes up around it.
    setVisible(menusOn);
    m_enabledLine->setVisible(menusOn && enabled);
    m_warningPanel->setVisible(menusOn && !enabled);
    // The warning's background is painted by the banner, not by the panel, so the banner needs a
    // repaint when the panel comes or goes.
    update();
}

void FileManagerMenusBanner::retranslate() {
    m_enabledText->setText(L10n::s(QStringLiteral("settings.finderSync.enabled")));
    m_warningTitle->setText(L10n::s(QStringLiteral("settings.finderSync.disabled.title")));
    m_warningBody->setText(L10n::s(QStringLiteral("settings.finderSync.disabled.body")));
    m_openSettings->setText(L10n::s(QStringLiteral("settings.finderSync.openSettings")));
    m_recheck->setText(L10n::s(QStringLiteral("settings.finderSync.recheck")));
}

void FileManagerMenusBanner::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void FileManagerMenusBanner::paintEvent(QPaintEvent*) {
    if (!m_warningPanel->isVisible())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The panel is a direct child, so its geometry is already in the banner's coordinates. A
    // parent paints before its children, which puts the fill behind the icon and texts.
    shape.addRoundedRect(QRectF(m_warningPanel->geometry()), 8, 8);
    QColor fill = QVStyle::systemOrange();
    fill.setAlphaF(0.12f);
    painter.fillPath(shape, fill);
}
