/*
 * Builds the settings page as a column of cards and ties its controls to the model and its
 * settings. The build methods create the controls mostly without text, retranslate() fills in the
 * texts, and the sync methods copy state from the model into the controls. User actions go to the
 * model, whose change signals run the matching sync method, so the page follows changes made
 * elsewhere too. The pickers refer to options by position, so their titles, option arrays and sync
 * methods must keep the same order. Saved passwords and licenses open in separate sheets, at most
 * one of each at a time.
 */
#include "ui/settings/SettingsPage.h"

#include "model/ArchiveWorkspaceModel.h"
#include "model/FileManagerCommands.h"
#include "model/WorkspaceSettings.h"
#include "text/AppLanguage.h"
#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/controls/Accessibility.h"
#include "ui/controls/PlainText.h"
#include "ui/settings/FileManagerMenusBanner.h"
#include "ui/settings/LinkButton.h"
#include "ui/settings/OpenSourceLicensesSheet.h"
#include "ui/settings/SavedPasswordsSheet.h"
#include "ui/settings/SettingsAssociationTable.h"
#include "ui/settings/SettingsGroup.h"
#include "ui/settings/SettingsMenuPicker.h"
#include "ui/settings/SettingsToggleSection.h"
#include "ui/settings/StoreLinks.h"
#include "ui/style/QVStyle.h"

#include <QCheckBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using Model = ArchiveWorkspaceModel;
using Settings = WorkspaceSettings;
using Behavior = WorkspaceSettings::OpenArchiveBehavior;

namespace {

constexpr int kRowHeight = 34;
constexpr int kAssociationTableHeight = 260;
// The position here is the item index in the behavior picker: 0 is preview and 1 is extract. The
// titles in retranslate() and the index in syncBehavior() follow the same order, so all three must
// change together.
constexpr Behavior kBehaviors[] = {Behavior::preview, Behavior::extract};

// The name of each interface language in that language; only "follow the system" is looked up.
QString languageTitle(AppLanguage language) {
    switch (language) {
    case AppLanguage::system:
        return L10n::s(QStringLiteral("settings.language.system"));
    case AppLanguage::en:
        return QStringLiteral("English");
    case AppLanguage::zhHans:
        return QStringLiteral("简体中文");
    case AppLanguage::zhHant:
        return QStringLiteral("繁體中文");
    case AppLanguage::ja:
        return QStringLiteral("日本語");
    case AppLanguage::ko:
        return QStringLiteral("한국어");
    case AppLanguage::de:
        return QStringLiteral("Deutsch");
    case AppLanguage::es:
        return QStringLiteral("Español");
    case AppLanguage::fr:
        return QStringLiteral("Français");
    case AppLanguage::it:
        return QStringLiteral("Italiano");
    case AppLanguage::ptBR:
        return QStringLiteral("Português (Brasil)");
    case AppLanguage::ru:
        return QStringLiteral("Русский");
    case AppLanguage::tr:
        return QStringLiteral("Türkçe");
    }
    // Reached only by a value that no case names; its item in the picker would then have an empty
    // title.
    return {};
}

// Returns the row and hands its layout back through `line`, so the caller can add the items. A
// negative spacing leaves the style's default distance between them.
QWidget* fixedRow(QWidget* parent, QHBoxLayout*& line, int spacing = -1) {
    auto* row = new QWidget(parent);
    row->setFixedHeight(kRowHeight);
    line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0)
        line->setSpacing(spacing);
    return row;
}

// A row of a title and, at its trailing end, a picker of at least `leastWidth`.
QWidget* pickerRow(QWidget* parent, int leastWidth, QLabel*& title, SettingsMenuPicker*& picker) {
    // Both `title` and `picker` are handed back to the caller without any text. retranslate()
    // names them later, and the picker has no items until then.
    QHBoxLayout* line = nullptr;
    QWidget* row = fixedRow(parent, line);
    title = settingsui::label(13, QFont::Normal, false, row);
    picker = new SettingsMenuPicker(leastWidth, row);
    // The title is the box's label for screen readers; the box is named by its choice.
    title->setBuddy(picker);
    line->addWidget(title);
    line->addStretch();
    line->addWidget(picker);
    return row;
}

QCheckBox* checkBox(QWidget* parent) {
    auto* box = new QCheckBox(parent);
    box->setFont(QVStyle::font(13));
    return box;
}

void setDimmed(QWidget* widget, bool usable) {
    // Disabling a widget disables its children as well, so one call on a section covers all its
    // check boxes.
    widget->setEnabled(usable);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    // The effect is made on the first call and reused later. setGraphicsEffect() gives it to the
    // widget, which deletes it.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(usable ? 1.0 : SettingsPage::kDisabledOpacity);
}

// A check box that shows a setting of the model and writes the user's clicks back to it.
void bindCheckBox(const QPointer<Settings>& settings, QCheckBox* box, bool (Settings::*get)() const,
                  void (Settings::*set)(bool), void (Settings::*changed)()) {
    // clicked() comes from the user's clicks and not from setChecked(), so the sync below never
    // writes a value back. With the box as context, the connection ends when the box is destroyed.
    QObject::connect(box, &QCheckBox::clicked, box, [settings, set](bool on) {
        if (settings)
            (settings.data()->*set)(on);
    });
    // Captures a guarded pointer, so it does nothing once the settings are gone.
    auto sync = [settings, box, get] {
        if (!settings)
            return;
        // Keeps toggled() from being emitted while the box merely follows the setting.
        const QSignalBlocker quiet(box);
        box->setChecked((settings.data()->*get)());
    };
    if (settings)
        QObject::connect(settings.data(), changed, box, sync);
    // Shows the present value at once, since the change signal tells only of later changes.
    // Without settings the box stays unchecked.
    sync();
}

// The model's settings, none without a model.
Settings* settingsOf(const QPointer<Model>& model) {
    return model ? model->settings() : nullptr;
}

} // namespace

// The order matters here: the cards create the controls, then the model's signals are connected,
// and only then do retranslate() and the sync methods run, since they use controls from every
// card. Without a model the page is still built and shows fallback values.
SettingsPage::SettingsPage(ArchiveWorkspaceModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("settingsPage"));
    ui::presentAsPage(this);
    QVStyle::fillWhite(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The controls take the keyboard and scroll themselves into view; the area is no stop of
    // its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(m_scroll);

    // Has no parent until setWidget() below gives it to the scroll area, which then owns it
    // together with the cards.
    auto* content = new QWidget;
    QVStyle::fillWhite(content);
    auto* column = new QVBoxLayout(content);
    // The top margin of 38 keeps the title clear of the white band, which covers the first 27
    // pixels of the page.
    column->setContentsMargins(32, 38, 32, 32);
    column->setSpacing(14);
    m_title = settingsui::label(22, QFont::DemiBold, false, content);
    column->addWidget(m_title);
    column->addWidget(buildLinks());
    column->addWidget(buildExtraction());
    column->addWidget(buildLanguage());
    column->addWidget(buildAssociation());
    column->addWidget(buildContextMenu());
    column->addWidget(buildPasswords());
    column->addStretch();
    m_scroll->setWidget(content);

    // What scrolls into the top of the page disappears under a white band, as it would under
    // a title bar.
    m_topBand = new QWidget(this);
    QVStyle::fillWhite(m_topBand);
    // The band lies over the scrolling content, so clicks have to pass through it to the controls
    // underneath.
    m_topBand->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_topBand->raise();

    if (m_model) {
        // The settings shown by check boxes are not connected here, because bindCheckBox() has
        // already connected each of them to its own signal.
        connect(m_model->settings(), &Settings::defaultExtractionPathChanged, this,
                &SettingsPage::syncLocation);
        connect(m_model->settings(), &Settings::openArchiveBehaviorRawValueChanged, this,
                &SettingsPage::syncBehavior);
        connect(m_model, &Model::appLanguageChanged, this, &SettingsPage::syncLanguage);
        // Two conditions decide whether the menu items are usable, the user's switch and the state
        // of the file manager, so a change of either one leads to the same sync method.
        connect(m_model->settings(), &Settings::enableArchiveContextMenuChanged, this,
                &SettingsPage::syncContextMenu);
        connect(m_model->fileManagerCommands(),
                &FileManagerCommands::fileManagerMenusEnabledChanged, this,
                &SettingsPage::syncContextMenu);
        connect(m_model, &Model::savedPasswordEntriesChanged, this, &SettingsPage::syncPasswords);
    }
    // Must come before syncBehavior() and syncLanguage(): it creates the picker items, and
    // showSelection() on an empty picker would select nothing. It also runs syncLinks(),
    // syncLocation() and syncPasswords(), which is why those are not called here.
    retranslate();
    syncBehavior();
    syncLanguage();
    syncContextMenu();
}

SettingsPage::~SettingsPage() = default;

// ---- the cards

QWidget* SettingsPage::buildLinks() {
    // Made without a parent; adding the card to the column in the constructor puts it under the
    // content widget, which then owns it. The other build methods do the same.
    auto* group = new SettingsGroup;
    auto* row = new QWidget(group);
    row->setMinimumHeight(kRowHeight);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch();
    m_terms = new LinkButton(12, row);
    m_privacy = new LinkButton(12, row);
    m_support = new LinkButton(12, row);
    m_licenses = new LinkButton(12, row);
    for (LinkButton* link : {m_terms, m_privacy, m_support, m_licenses})
        line->addWidget(link);
    group->addRow(row);

    // The path is read from the member at the time of the click, so the link opens the document
    // that syncLinks() last found for the current language.
    connect(m_terms, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->openDocument(m_termsDocument);
    });
    connect(m_privacy, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->openDocument(m_privacyDocument);
    });
    connect(m_support, &QAbstractButton::clicked, this, [this] {
        // The link is optional and is checked again before it is dereferenced, although
        // syncLinks() hides the button when there is none.
        if (m_model && StoreLinks::support())
            m_model->openWebLink(*StoreLinks::support());
    });
    connect(m_licenses, &QAbstractButton::clicked, this, &SettingsPage::showLicenses);
    return group;
}

QWidget* SettingsPage::buildExtraction() {
    auto* group = new SettingsGroup;
    QHBoxLayout* line = nullptr;
    QWidget* location = fixedRow(group, line, 8);
    m_locationTitle = settingsui::label(13, QFont::Normal, false, location);
    m_location = new ElidedLabel(QString(), 1, location);
    m_location->setFont(QVStyle::font(12));
    QVStyle::setTextColour(m_location, QVStyle::secondaryLabelColor());
    // A long path must not widen the row or push the buttons out. Ignored drops its own width from
    // the layout, and the stretch of 1 gives it what the title and buttons leave.
    m_location->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_reset = new QPushButton(location);
    m_choose = new QPushButton(location);
    m_locationTitle->setBuddy(m_choose);
    line->addWidget(m_locationTitle);
    line->addWidget(m_location, 1);
    line->addWidget(m_reset);
    line->addWidget(m_choose);
    group->addRow(location);
    group->addRow(new Divider(group));

    // The items of this picker stand for kBehaviors by position, with 150 as its least width.
    group->addRow(pickerRow(group, 150, m_behaviorTitle, m_behavior));

    connect(m_reset, &QPushButton::clicked, m_model, &Model::resetDefaultExtractionLocation);
    connect(m_choose, &QPushButton::clicked, m_model, &Model::chooseDefaultExtractionLocation);
    connect(m_behavior, &SettingsMenuPicker::chosen, this, [this](int index) {
        if (!m_model)
            return;
        // The choice shown stands for any stored word other than "extract"; picking it again
        // leaves that word as it is.
        const Behavior chosen = kBehaviors[index];
        if (chosen == m_model->settings()->openArchiveBehavior())
            return;
        m_model->settings()->setOpenArchiveBehaviorRawValue(
            Settings::openArchiveBehaviorRawValueOf(chosen));
    });
    return group;
}

QWidget* SettingsPage::buildLanguage() {
    auto* group = new SettingsGroup;
    group->addRow(pickerRow(group, 220, m_languageTitle, m_language));
    m_languageHint = settingsui::label(12, QFont::Normal, true, group);
    m_languageHint->setWordWrap(true);
    group->addRow(m_languageHint);

    connect(m_language, &SettingsMenuPicker::chosen, this, [this](int index) {
        // The index can be used directly because retranslate() adds the titles by walking the same
        // allCases array. chosen() passes only indices of existing items.
        const AppLanguage chosen = AppLanguages::allCases[size_t(index)];
        // Picking the language already shown is reported too, so it is filtered out here and does
        // not set the language again.
        if (m_model && chosen != m_model->appLanguage())
            m_model->setAppLanguage(chosen);
    });
    return group;
}

QWidget* SettingsPage::buildAssociation() {
    auto* group = new SettingsGroup;
    auto* header = new QWidget(group);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);
    m_associationTitle = settingsui::label(13, QFont::Medium, false, header);
    m_applyAssociation = new LinkButton(13, header);
    m_expand = new LinkButton(13, header);
    line->addWidget(m_associationTitle);
    line->addStretch();
    line->addWidget(m_applyAssociation);
    line->addWidget(m_expand);
    group->addRow(header);
    m_associationDescription = settingsui::label(12, QFont::Normal, true, group);
    m_associationDescription->setWordWrap(true);
    group->addRow(m_associationDescription);
    // The table writes its check box clicks to the model by itself; this card only decides whether
    // the table is on show.
    m_associationTable = new SettingsAssociationTable(m_model, group);
    m_associationTable->setFixedHeight(kAssociationTableHeight);
    group->addRow(m_associationTable);
    // The card starts collapsed, with the table and its apply link hidden together.
    // setShowingAssociationFormats() keeps the two in the same state afterwards.
    m_applyAssociation->hide();
    m_associationTable->hide();

    connect(m_applyAssociation, &QAbstractButton::clicked, m_model, &Model::setAsDefaultArchiver);
    // Flips the stored flag, so the same link both expands and collapses the table.
    connect(m_expand, &QAbstractButton::clicked, this,
            [this] { setShowingAssociationFormats(!m_showingAssociationFormats); });
    return group;
}

QWidget* SettingsPage::buildContextMenu() {
    auto* group = new SettingsGroup;
    m_enableContextMenu = checkBox(group);
    group->addRow(m_enableContextMenu);
    m_contextMenuHint = settingsui::label(11, QFont::Normal, true, group);
    m_contextMenuHint->setWordWrap(true);
    m_contextMenuHint->setContentsMargins(0, 2, 0, 0);
    group->addRow(m_contextMenuHint);
    m_banner = new FileManagerMenusBanner(m_model, group);
    m_banner->setContentsMargins(0, 2, 0, 0);
    group->addRow(m_banner);
    group->addRow(new Divider(group));
    // The items of the two sections are grouped this way so that syncContextMenu() can dim each
    // section as a whole. The main switch stays outside them and remains usable, or the user could
    // not turn the menus on again.
    m_extractSection = new SettingsToggleSection(group);
    m_contextPreview = m_extractSection->addItem();
    m_contextExtractCurrentFolder = m_extractSection->addItem();
    group->addRow(m_extractSection);
    group->addRow(new Divider(group));
    m_compressSection = new SettingsToggleSection(group);
    m_contextCreateArchive = m_compressSection->addItem();
    m_contextCompressCurrentFolder = m_compressSection->addItem();
    group->addRow(m_compressSection);

    // The signal of this setting has two listeners: the box, to show its own state, and
    // syncContextMenu(), to enable or dim the two sections.
    bindCheckBox(settingsOf(m_model), m_enableContextMenu, &Settings::enableArchiveContextMenu,
                 &Settings::setEnableArchiveContextMenu,
                 &Settings::enableArchiveContextMenuChanged);
    bindCheckBox(settingsOf(m_model), m_contextPreview, &Settings::contextPreview,
                 &Settings::setContextPreview, &Settings::contextPreviewChanged);
    bindCheckBox(settingsOf(m_model), m_contextExtractCurrentFolder,
                 &Settings::contextExtractCurrentFolder, &Settings::setContextExtractCurrentFolder,
                 &Settings::contextExtractCurrentFolderChanged);
    bindCheckBox(settingsOf(m_model), m_contextCreateArchive, &Settings::contextCreateArchive,
                 &Settings::setContextCreateArchive, &Settings::contextCreateArchiveChanged);
    bindCheckBox(settingsOf(m_model), m_contextCompressCurrentFolder,
                 &Settings::contextCompressCurrentFolder,
                 &Settings::setContextCompressCurrentFolder,
                 &Settings::contextCompressCurrentFolderChanged);
    return group;
}

QWidget* SettingsPage::buildPasswords() {
    auto* group = new SettingsGroup;
    // The two boxes are separate settings, one for passwords used in extracting and one for those
    // used in compressing. Neither affects the row below, which depends only on the entries
    // already stored.
    m_saveExtractPasswords = checkBox(group);
    group->addRow(m_saveExtractPasswords);
    group->addRow(new Divider(group));
    m_saveCompressPasswords = checkBox(group);
    group->addRow(m_saveCompressPasswords);
    group->addRow(new Divider(group));
    QHBoxLayout* line = nullptr;
    QWidget* row = fixedRow(group, line);
    m_savedTitle = settingsui::label(13, QFont::Normal, false, row);
    // Kept apart from its title because the count has a heavier font and is updated by
    // syncPasswords() whenever the entries change.
    m_savedCount = settingsui::label(13, QFont::DemiBold, false, row);
    m_viewPasswords = new QPushButton(row);
    m_clearPasswords = new QPushButton(row);
    line->addWidget(m_savedTitle);
    line->addWidget(m_savedCount);
    line->addStretch();
    line->addWidget(m_viewPasswords);
    line->addWidget(m_clearPasswords);
    group->addRow(row);

    bindCheckBox(settingsOf(m_model), m_saveExtractPasswords, &Settings::saveExtractionPasswords,
                 &Settings::setSaveExtractionPasswords, &Settings::saveExtractionPasswordsChanged);
    bindCheckBox(settingsOf(m_model), m_saveCompressPasswords, &Settings::saveCompressionPasswords,
                 &Settings::setSaveCompressionPasswords,
                 &Settings::saveCompressionPasswordsChanged);
    connect(m_viewPasswords, &QPushButton::clicked, this, &SettingsPage::showSavedPasswords);
    connect(m_clearPasswords, &QPushButton::clicked, m_model, &Model::clearSavedPasswords);
    return group;
}

// ---- state

void SettingsPage::setShowingAssociationFormats(bool shown) {
    // retranslate() also calls this with the flag unchanged, because the title of the link depends
    // on both the flag and the language.
    m_showingAssociationFormats = shown;
    m_applyAssociation->setVisible(shown);
    m_associationTable->setVisible(shown);
    m_expand->setTitle(shown ? L10n::s(QStringLiteral("settings.collapse"))
                             : L10n::s(QStringLiteral("settings.expand")));
}

void SettingsPage::showSavedPasswords() {
    // While a sheet is up, another request brings it to the front instead of opening a second one.
    if (m_passwordsSheet) {
        m_passwordsSheet->raise();
        return;
    }
    auto* sheet = new SavedPasswordsSheet(this);
    if (m_model) {
        // Fills the sheet before it opens; the connection below only covers changes that come
        // later.
        sheet->setEntries(m_model->savedPasswordEntries());
        // The sheet shows the model's list as it is now, also right after a deletion.
        connect(m_model, &Model::savedPasswordEntriesChanged, sheet,
                [this, sheet] { sheet->setEntries(m_model->savedPasswordEntries()); });
        // The sheet only asks for a deletion. The model carries it out and then signals the
        // changed entries, which brings the shorter list back to the sheet through setEntries().
        connect(sheet, &SavedPasswordsSheet::deleteRequested, m_model, &Model::deleteSavedPassword);
        connect(sheet, &SavedPasswordsSheet::showRequested, m_model, &Model::revealInFileManager);
    }
    m_passwordsSheet = sheet;
    // open() returns at once and does not wait for the sheet to close, so the sheet outlives this
    // call and is found again through the member set above.
    sheet->open();
}

void SettingsPage::showLicenses() {
    // The same rule as for the passwords sheet: an open sheet is raised, not duplicated.
    if (m_licensesSheet) {
        m_licensesSheet->raise();
        return;
    }
    auto* sheet = new OpenSourceLicensesSheet(this);
    if (m_model)
        connect(sheet, &OpenSourceLicensesSheet::sourceRequested, m_model, &Model::openWebLink);
    m_licensesSheet = sheet;
    sheet->open();
}

SavedPasswordsSheet* SettingsPage::savedPasswordsSheet() const {
    return m_passwordsSheet;
}

OpenSourceLicensesSheet* SettingsPage::licensesSheet() const {
    return m_licensesSheet;
}

QList<LinkButton*> SettingsPage::visibleLinks() const {
    QList<LinkButton*> shown;
    for (LinkButton* link : {m_terms, m_privacy, m_support, m_licenses}) {
        // isVisible() would be false for every link while the page itself is not on screen.
        // isHidden() tells whether the link itself is hidden, whatever the state of the page.
        if (!link->isHidden())
            shown << link;
    }
    return shown;
}

void SettingsPage::syncLocation() {
    // An empty path means that no default folder is set. The label then shows the "ask every time"
    // text, and Reset is hidden as there is nothing to reset. With a path such as /home/me/out the
    // label shows that path and Reset appears.
    const QString path = m_model ? m_model->settings()->defaultExtractionPath() : QString();
    m_location->setText(path.isEmpty() ? L10n::s(QStringLiteral("settings.askEveryTime")) : path);
    // The tooltip carries the whole path, since the label may be cut short; without a default
    // folder it gets the empty path, not the text shown in the label.
    m_location->setToolTip(ui::plainToolTip(path));
    m_reset->setVisible(!path.isEmpty());
}

void SettingsPage::syncBehavior() {
    const Behavior shown = m_model ? m_model->settings()->openArchiveBehavior() : Behavior::preview;
    // Anything other than extract is shown as item 0, preview, in line with the order of
    // kBehaviors.
    m_behavior->showSelection(shown == Behavior::extract ? 1 : 0);
}

void SettingsPage::syncLanguage() {
    const AppLanguage language = m_model ? m_model->appLanguage() : AppLanguage::zhHans;
    const auto& all = AppLanguages::allCases;
    // The distance from the start of allCases is the item's index, so the third language gives 2.
    // A language not in the array gives the array's size, which showSelection() turns into item 0.
    m_language->showSelection(int(std::find(all.begin(), all.end(), language) - all.begin()));
}

void SettingsPage::syncContextMenu() {
    // The items can only be used while the menus are switched on and the file manager has
    // them; the switch itself always can.
    const bool usable = m_model && m_model->settings()->enableArchiveContextMenu() &&
                        m_model->fileManagerCommands()->fileManagerMenusEnabled();
    setDimmed(m_extractSection, usable);
    setDimmed(m_compressSection, usable);
}

void SettingsPage::syncPasswords() {
    // Without a model the count is 0, which also disables both buttons below: there is nothing to
    // view or clear.
    const qsizetype count = m_model ? m_model->savedPasswordEntries().size() : 0;
    // The count is part of a translated text, so retranslate() has to call this method as well as
    // the model's change signal.
    m_savedCount->setText(L10n::format("settings.savedPasswords.count", qint64(count)));
    m_viewPasswords->setEnabled(count > 0);
    m_clearPasswords->setEnabled(count > 0);
}

void SettingsPage::syncLinks() {
    // Looked up in the language shown now, so a change of language changes the documents.
    m_termsDocument = StoreLinks::documentPath(QStringLiteral("UserAgreement")).value_or(QString());
    m_privacyDocument =
        StoreLinks::documentPath(QStringLiteral("PrivacyPolicy")).value_or(QString());
    m_terms->setVisible(!m_termsDocument.isEmpty());
    m_privacy->setVisible(!m_privacyDocument.isEmpty());
    // The licenses link is left out here because it does not depend on a document or an address
    // being found.
    m_support->setVisible(StoreLinks::support().has_value());
}

void SettingsPage::retranslate() {
    // Serves both the first fill, from the constructor, and every later change of language. A new
    // control with a translated text needs its line here, or it stays blank or keeps the old
    // language.
    m_title->setText(L10n::s(QStringLiteral("settings.title")));
    setAccessibleName(m_title->text());
    m_terms->setTitle(L10n::s(QStringLiteral("legal.terms")));
    m_privacy->setTitle(L10n::s(QStringLiteral("legal.privacy")));
    m_support->setTitle(L10n::s(QStringLiteral("settings.support")));
    m_licenses->setTitle(L10n::s(QStringLiteral("settings.openSourceLicenses")));
    syncLinks();

    m_locationTitle->setText(L10n::s(QStringLiteral("settings.defaultExtractLocation")));
    m_reset->setText(L10n::s(QStringLiteral("common.reset")));
    m_choose->setText(L10n::s(QStringLiteral("common.choose")));
    // "Reset" and "Choose" alone do not say what they act on.
    m_reset->setAccessibleName(
        L10n::s(QStringLiteral("settings.defaultExtractLocation.reset.name")));
    m_choose->setAccessibleName(
        L10n::s(QStringLiteral("settings.defaultExtractLocation.choose.name")));
    // Needed here because the text shown for an empty path is itself translated.
    syncLocation();
    m_behaviorTitle->setText(L10n::s(QStringLiteral("settings.doubleClickBehavior")));
    // The titles follow the order of kBehaviors. The first call creates the two items; later calls
    // rename them in place, so the selection survives a change of language.
    m_behavior->setTitles({L10n::s(QStringLiteral("behavior.openPreview")),
                           L10n::s(QStringLiteral("behavior.extractDirectly"))});

    m_languageTitle->setText(L10n::s(QStringLiteral("settings.language")));
    QStringList languages;
    // Walks allCases in order, because the index of a title is used to look up its language again.
    for (AppLanguage language : AppLanguages::allCases)
        languages << languageTitle(language);
    m_language->setTitles(languages);
    m_languageHint->setText(L10n::s(QStringLiteral("settings.language.hint")));

    m_associationTitle->setText(L10n::s(QStringLiteral("settings.fileAssociation")));
    m_applyAssociation->setTitle(L10n::s(QStringLiteral("settings.applyAssociation")));
    // Passes the present flag on, so that the table stays open or closed and only the title of the
    // link is renewed.
    setShowingAssociationFormats(m_showingAssociationFormats);
    m_associationDescription->setText(L10n::s(QStringLiteral("settings.fileAssociation.desc")));

    m_enableContextMenu->setText(L10n::s(QStringLiteral("settings.enableContextMenu")));
    m_contextMenuHint->setText(L10n::s(QStringLiteral("settings.contextMenu.hint")));
    m_extractSection->setTitle(L10n::s(QStringLiteral("settings.section.extract")));
    m_contextPreview->setText(L10n::s(QStringLiteral("settings.context.preview")));
    m_contextExtractCurrentFolder->setText(
        L10n::s(QStringLiteral("settings.context.extractCurrentFolder")));
    m_compressSection->setTitle(L10n::s(QStringLiteral("settings.section.compress")));
    m_contextCreateArchive->setText(L10n::s(QStringLiteral("settings.context.createArchive")));
    m_contextCompressCurrentFolder->setText(
        L10n::s(QStringLiteral("settings.context.compressCurrentFolder")));

    m_saveExtractPasswords->setText(L10n::s(QStringLiteral("settings.saveExtractPasswords")));
    m_saveCompressPasswords->setText(L10n::s(QStringLiteral("settings.saveCompressPasswords")));
    m_savedTitle->setText(L10n::s(QStringLiteral("settings.savedPasswords")));
    m_viewPasswords->setText(L10n::s(QStringLiteral("settings.viewPasswords")));
    m_clearPasswords->setText(L10n::s(QStringLiteral("settings.clearPasswords")));
    // Puts the count into the current language and, on the first run, sets the initial state of
    // the two buttons.
    syncPasswords();
}

// ---- events

void SettingsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs on every show event, so also when the page comes back after being hidden; start()
    // therefore has to cope with being called repeatedly.
    m_banner->start();
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The band belongs to no layout, so its width has to be set by hand on each resize. Starting
    // at -1 with a height of 28, it covers rows 0 to 26 of the page.
    m_topBand->setGeometry(0, -1, width(), 28);
    m_topBand->raise();
}

void SettingsPage::changeEvent(QEvent* event) {
    // Only the texts are renewed here; the event still goes on to the base class, as do all other
    // changes.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}
