/*
 * Keeps a column of navigation buttons in step with the workspace model. A click only asks the
 * model for a page; the highlight moves when the model emits modeChanged and its mode is compared
 * with the table below. That table and the button array share one index, which ties together
 * pictures, texts, clicks and selection.
 */
#include "ui/window/FunctionSidebar.h"

#include "model/ArchiveWorkspaceModel.h"
#include "text/L10n.h"
#include "ui/controls/PlainText.h"
#include "ui/style/QVStyle.h"
#include "ui/window/SidebarNavButton.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

using Mode = ArchiveWorkspaceModel::Mode;

struct ButtonSpec {
    Mode mode;
    const char* image;
    const char* title;
    const char* tooltip;
};

// The row order is the order on screen and the index that button() takes. Titles and tooltips are
// lookup keys, not texts, so retranslate can resolve them again after a language change.
const std::array<ButtonSpec, 4> kButtons{{
    {Mode::extract, "icon_open_archive@2x", L10N_KEY("sidebar.extract.title"),
     L10N_KEY("sidebar.extract.tooltip")},
    {Mode::compress, "icon_create_archive@2x", L10N_KEY("sidebar.compress.title"),
     L10N_KEY("sidebar.compress.tooltip")},
    {Mode::history, "icon_history_archive@2x", L10N_KEY("sidebar.history.title"),
     L10N_KEY("sidebar.history.tooltip")},
    {Mode::settings, "icon_set_archive@2x", L10N_KEY("sidebar.settings.title"),
     L10N_KEY("sidebar.settings.tooltip")},
}};

} // namespace

FunctionSidebar::FunctionSidebar(ArchiveWorkspaceModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_title(ui::plainLabel(new QLabel(this))) {
    setFixedWidth(QVStyle::sidebarWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(60);

    m_title->setFont(QVStyle::font(19, QFont::DemiBold));
    m_title->setFixedHeight(28);
    m_title->setContentsMargins(26, 0, 0, 0);
    QVStyle::setTextColour(m_title, QVStyle::labelColor());
    column->addWidget(m_title);

    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(16, 10, 16, 0);
    buttons->setSpacing(8);
    for (size_t i = 0; i < kButtons.size(); ++i) {
        auto* button = new SidebarNavButton(QLatin1String(kButtons[i].image), this);
        m_buttons[i] = button;
        buttons->addWidget(button);
        // Copied for the lambda, which runs long after the loop has ended.
        const Mode mode = kButtons[i].mode;
        connect(button, &SidebarNavButton::clicked, this, [this, mode] {
            if (!m_model)
                return;
            if (mode == Mode::compress)
                m_model->beginCreateArchive();
            else
                m_model->setMode(mode);
        });
    }
    column->addLayout(buttons);
    column->addStretch(1);

    // Both calls go through m_buttons, so they have to come after the loop that fills it.
    retranslate();
    syncSelection();
    if (m_model)
        connect(m_model, &ArchiveWorkspaceModel::modeChanged, this,
                &FunctionSidebar::syncSelection);
}

// ui::announceLanguageChange sends this event to the top-level windows, and Qt hands it down to
// their children.
void FunctionSidebar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void FunctionSidebar::retranslate() {
    m_title->setText(L10n::s(QStringLiteral("app.name")));
    for (size_t i = 0; i < kButtons.size(); ++i)
        m_buttons[i]->setTitle(L10n::s(QLatin1String(kButtons[i].title)),
                               L10n::s(QLatin1String(kButtons[i].tooltip)));
}

void FunctionSidebar::syncSelection() {
    // Without a model the extract button is highlighted and clicks do nothing.
    const Mode shown = m_model ? m_model->mode() : Mode::extract;
    // Setting every button, not just the new one, also clears the previous highlight; a mode
    // missing from the table would leave none selected.
    for (size_t i = 0; i < kButtons.size(); ++i)
        m_buttons[i]->setSelected(kButtons[i].mode == shown);
}
