#include "SettingsTestSupport.h"
#include "support/OwnProcess.h"

#include "engines/ArchiveFileTypes.h"
#include "engines/SandboxFolderAccess.h"
#include "model/FileManagerMenusStatusProbe.h"
#include "text/SharedDefaults.h"
#include "ui/ElidedLabel.h"
#include "ui/compress/CompressPage.h"
#include "ui/compress/CompressSettingsSheet.h"
#include "ui/controls/LabeledPicker.h"
#include "ui/controls/RoundActionButton.h"
#include "ui/settings/FileManagerMenusBanner.h"
#include "ui/settings/LinkButton.h"
#include "ui/settings/OpenSourceLicensesSheet.h"
#include "ui/settings/SavedPasswordsSheet.h"
#include "ui/settings/SettingsAssociationTable.h"
#include "ui/settings/SettingsToggleSection.h"
#include "ui/window/FunctionSidebar.h"
#include "ui/window/LanguageChange.h"
#include "ui/window/MainWindowPages.h"
#include "ui/window/MainWindowView.h"
#include "ui/window/SidebarNavButton.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

using namespace settingstest;
using platform::PreferenceStore;

namespace {

class SettingsPageTest : public SettingsPageTestBase {
protected:
    QCheckBox* associationBox(const QString& name) {
        for (QCheckBox* box : page->associationTable()->checkBoxes()) {
            if (box->accessibleName() == name)
                return box;
        }
        ADD_FAILURE() << "no format " << name.toStdString();
        return nullptr;
    }
    // The whole window, with this page for its settings, shown at its least size.
    std::unique_ptr<MainWindowView> shownWindow() {
        MainWindowPages pages = MainWindowPages::standard();
        pages.settings = [](Model& m, QWidget* parent) { return new SettingsPage(&m, parent); };
        auto view = std::make_unique<MainWindowView>(model.get(), pages, new QWidget);
        view->resize(MainWindowView::kMinimumWidth, MainWindowView::kMinimumHeight);
        view->show();
        return view;
    }
};

qreal opacityOf(QWidget* widget) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

} // namespace

// Every control of the page writes the preference it names, and a new model made over the same
// preference files (a restart) reads back what the user chose; a new page shows it.
TEST_F(SettingsPageTest, EverySettingChosenOnThePageSurvivesARestart) {
    makeModel();
    showPage();
    // The file-manager items can be changed only while the menus are on and set up.
    Access::setFileManagerMenusEnabled(*model, true);
    for (const char* key : {"settings.context.preview", "settings.context.extractCurrentFolder",
                            "settings.context.createArchive",
                            "settings.context.compressCurrentFolder", "settings.enableContextMenu",
                            "settings.saveExtractPasswords", "settings.saveCompressPasswords"})
        buttonFor<QCheckBox>(page.get(), key)->click();
    const QString folder = testsupport::makeTempDir("default");
    prompts->openPanelAnswers = {{folder}};
    buttonFor(page.get(), "common.choose")->click();
    choose(page->behaviorPicker(), 1);
    page->setShowingAssociationFormats(true);
    associationBox("Zip Archive")->click();
    associationBox("DMG Disk Image")->click();
    choose(page->languagePicker(), 4); // 日本語

    // Each value sits in its own store under its key: the program's own settings in the
    // standard store, the file-manager switches in the store shared with the file-manager helper.
    auto& standard = PreferenceStore::standard();
    auto& shared = sharedDefaults();
    EXPECT_EQ(standard.string("defaultExtractionPath"), folder);
    EXPECT_EQ(standard.string("openArchiveBehavior"), QString("extract"));
    EXPECT_EQ(standard.boolValue("saveExtractionPasswords"), true);
    EXPECT_EQ(standard.boolValue("saveCompressionPasswords"), true);
    EXPECT_EQ(standard.string("appLanguage"), QString("ja"));
    for (const char* key :
         {"enableArchiveContextMenu", "contextPreview", "contextExtractCurrentFolder",
          "contextCreateArchive", "contextCompressCurrentFolder"})
        EXPECT_EQ(shared.boolValue(key), false) << key;

    page.reset();
    PreferenceStore::resetSharedInstances();
    makeModel();
    EXPECT_EQ(model->settings()->defaultExtractionPath(), folder);
    EXPECT_EQ(model->settings()->openArchiveBehavior(),
              WorkspaceSettings::OpenArchiveBehavior::extract);
    EXPECT_EQ(model->appLanguage(), AppLanguage::ja);
    EXPECT_TRUE(model->settings()->saveExtractionPasswords());
    EXPECT_TRUE(model->settings()->saveCompressionPasswords());
    for (bool on :
         {model->settings()->enableArchiveContextMenu(), model->settings()->contextPreview(),
          model->settings()->contextExtractCurrentFolder(),
          model->settings()->contextCreateArchive(),
          model->settings()->contextCompressCurrentFolder()})
        EXPECT_FALSE(on);
    EXPECT_FALSE(model->associatedFormatIDs().contains("zip"));
    EXPECT_TRUE(model->associatedFormatIDs().contains("dmg"));
    EXPECT_EQ(model->associatedFormatIDs().size(), 18);

    showPage();
    EXPECT_EQ(page->locationText()->text(), folder);
    EXPECT_EQ(page->behaviorPicker()->currentIndex(), 1);
    EXPECT_EQ(page->languagePicker()->currentText(), "日本語");
    EXPECT_TRUE(buttonFor<QCheckBox>(page.get(), "settings.saveCompressPasswords")->isChecked());
    EXPECT_FALSE(buttonFor<QCheckBox>(page.get(), "settings.enableContextMenu")->isChecked());
    EXPECT_FALSE(associationBox("Zip Archive")->isChecked());
    EXPECT_TRUE(associationBox("DMG Disk Image")->isChecked());
}

// Without a folder the row asks every time and offers no reset; a reset forgets the folder and
// its stored grant.
TEST_F(SettingsPageTest, TheLocationRowShowsTheFolderAndItsReset) {
    makeModel();
    showPage();
    EXPECT_EQ(page->locationText()->text(), L10n::s("settings.askEveryTime"));
    EXPECT_FALSE(page->resetButton()->isVisible());

    const QString folder =
        testsupport::makeTempDir("a-rather-long-folder-name-for-the-row") + "/" + QString(120, 'x');
    QDir().mkpath(folder);
    prompts->openPanelAnswers = {{folder}};
    buttonFor(page.get(), "common.choose")->click();
    EXPECT_EQ(page->locationText()->text(), folder);
    EXPECT_TRUE(page->resetButton()->isVisible());
    // A long path stays on one line, cut in the middle, and the buttons keep their place.
    const QString shown = page->locationText()->displayedText();
    EXPECT_FALSE(shown.contains('\n'));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(shown.endsWith("xxx"));
    EXPECT_GE(page->resetButton()->x(), page->locationText()->geometry().right());

    sharedDefaults().setData(SandboxFolderAccess::defaultExtractionAccessBookmarkKey, "grant");
    page->resetButton()->click();
    EXPECT_EQ(page->locationText()->text(), L10n::s("settings.askEveryTime"));
    EXPECT_FALSE(page->resetButton()->isVisible());
    EXPECT_FALSE(
        sharedDefaults().contains(SandboxFolderAccess::defaultExtractionAccessBookmarkKey));

    // Cancelling the panel changes nothing.
    prompts->openPanelAnswers = {{}};
    buttonFor(page.get(), "common.choose")->click();
    EXPECT_EQ(model->settings()->defaultExtractionPath(), QString());
}

// A stored word other than "extract" shows as the preview choice; choosing the choice shown
// writes nothing, so the word stays as it was.
TEST_F(SettingsPageTest, TheOpeningBehaviourPickerWritesOnlyARealChange) {
    PreferenceStore::standard().setString("openArchiveBehavior", "Extract");
    makeModel();
    showPage();
    QSignalSpy written(model->settings(), &WorkspaceSettings::openArchiveBehaviorRawValueChanged);
    EXPECT_EQ(page->behaviorPicker()->currentIndex(), 0);
    choose(page->behaviorPicker(), 0);
    EXPECT_EQ(PreferenceStore::standard().string("openArchiveBehavior"), QString("Extract"));
    EXPECT_EQ(written.count(), 0);
    choose(page->behaviorPicker(), 1);
    EXPECT_EQ(PreferenceStore::standard().string("openArchiveBehavior"), QString("extract"));
    choose(page->behaviorPicker(), 0);
    EXPECT_EQ(PreferenceStore::standard().string("openArchiveBehavior"), QString("preview"));
    EXPECT_EQ(written.count(), 2);

    // A change made elsewhere shows in the picker without being written back.
    model->settings()->setOpenArchiveBehaviorRawValue("extract");
    EXPECT_EQ(page->behaviorPicker()->currentIndex(), 1);
    EXPECT_EQ(written.count(), 3);
}

// Choosing a language redraws the whole window at once; the pickers keep their items and only
// the "follow the system" item is renamed.
TEST_F(SettingsPageTest, ALanguageChoiceRedrawsTheWholeWindowAtOnce) {
    makeModel();
    MainWindowPages pages;
    pages.settings = [](Model& m, QWidget* parent) { return new SettingsPage(&m, parent); };
    model->setMode(Model::Mode::settings);
    MainWindowView view(model.get(), pages, new QWidget);
    view.resize(MainWindowView::kMinimumWidth, MainWindowView::kMinimumHeight);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* settings = qobject_cast<SettingsPage*>(view.page());
    ASSERT_TRUE(settings);
    SettingsMenuPicker* languages = settings->languagePicker();
    QStringList before;
    for (int i = 0; i < languages->count(); ++i)
        before << languages->itemText(i);
    ASSERT_EQ(before.size(), 13);
    EXPECT_EQ(before.mid(1), (QStringList{"English", "简体中文", "繁體中文", "日本語", "한국어",
                                          "Deutsch", "Español", "Français", "Italiano",
                                          "Português (Brasil)", "Русский", "Türkçe"}));

    choose(languages, 2);
    EXPECT_EQ(model->appLanguage(), AppLanguage::zhHans);
    EXPECT_EQ(PreferenceStore::standard().string("appLanguage"), QString("zh-Hans"));
    EXPECT_EQ(view.page(), settings) << "the page stays; only its texts change";
    EXPECT_EQ(view.sidebar()->button(3)->text(), L10n::s("sidebar.settings.title"));
    const QList<QLabel*> labels = settings->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
        return label->text() == L10n::s("settings.title", AppLanguage::zhHans);
    }));
    EXPECT_TRUE(buttonFor<QCheckBox>(settings, "settings.saveExtractPasswords"));
    EXPECT_EQ(languages->itemText(0), L10n::s("settings.language.system", AppLanguage::zhHans));
    for (int i = 1; i < 13; ++i)
        EXPECT_EQ(languages->itemText(i), before[i]) << i;
    EXPECT_EQ(languages->currentIndex(), 2);
    EXPECT_EQ(settings->behaviorPicker()->itemText(1),
              L10n::s("behavior.extractDirectly", AppLanguage::zhHans));
    EXPECT_EQ(settings->savedCountText()->text(),
              L10n::format("settings.savedPasswords.count", qint64(0)));
    // Every title still fits its field after the change.
    for (SettingsMenuPicker* picker : {languages, settings->behaviorPicker()}) {
        QStringList titles;
        for (int i = 0; i < picker->count(); ++i)
            titles << picker->itemText(i);
        EXPECT_EQ(picker->width(),
                  SettingsMenuPicker::adaptiveWidth(titles, picker == languages ? 220 : 150));
        const QFontMetricsF metrics(picker->font());
        for (const QString& title : titles)
            EXPECT_LE(metrics.horizontalAdvance(title) + 36, picker->width())
                << title.toStdString();
    }
}

// The two groups of file-manager items can be used only while the menus are switched on and
// the file manager has them; the switch itself always can.
TEST_F(SettingsPageTest, TheMenuItemsFollowTheSwitchAndTheExtension) {
    makeModel();
    showPage();
    struct Case {
        bool menusOn;
        bool extensionOn;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const Case& c : cases) {
        model->settings()->setEnableArchiveContextMenu(c.menusOn);
        Access::setFileManagerMenusEnabled(*model, c.extensionOn);
        const bool usable = c.menusOn && c.extensionOn;
        for (SettingsToggleSection* section : {page->extractSection(), page->compressSection()}) {
            EXPECT_EQ(section->isEnabled(), usable) << c.menusOn << c.extensionOn;
            EXPECT_DOUBLE_EQ(opacityOf(section), usable ? 1.0 : SettingsPage::kDisabledOpacity);
        }
        EXPECT_TRUE(buttonFor<QCheckBox>(page.get(), "settings.enableContextMenu")->isEnabled());
        EXPECT_EQ(page->banner()->isVisible(), c.menusOn);
        EXPECT_EQ(page->banner()->enabledLine()->isVisible(), c.menusOn && c.extensionOn);
        EXPECT_EQ(page->banner()->warningPanel()->isVisible(), c.menusOn && !c.extensionOn);
    }
    // A click on a disabled item changes nothing.
    QTest::mouseClick(buttonFor<QCheckBox>(page.get(), "settings.context.preview"), Qt::LeftButton);
    EXPECT_TRUE(model->settings()->contextPreview());
}

// The banner judges once when the page comes on screen, then every 3 seconds while the menus
// are switched on; the re-check button judges at once. A judgement the probe would not make
// shows whether a judgement ran (other tests may run a stand-in extension meanwhile, so the
// probe's own answer is asked, not assumed).
TEST_F(SettingsPageTest, TheBannerJudgesAgainOnlyWhileTheMenusAreOn) {
    makeModel();
    showPage();
    ASSERT_TRUE(page->banner()->isRunning());
    EXPECT_TRUE(model->fileManagerCommands()->lastFileManagerMenusProbeReason().has_value())
        << "judged on coming on screen";
    EXPECT_EQ(page->banner()->warningPanel()->isVisible(),
              !model->fileManagerCommands()->fileManagerMenusEnabled());
    auto probeSays = [this] {
        const double now = double(clock->current.toMSecsSinceEpoch()) / 1000.0;
        return FileManagerMenusStatusProbe::decide(
                   FileManagerMenusStatusProbe::snapshot(fileManagers, now))
            .enabled;
    };

    model->settings()->setEnableArchiveContextMenu(false);
    bool unlikely = !probeSays();
    Access::setFileManagerMenusEnabled(*model, unlikely);
    // The banner's clock strikes once with the menus off.
    QTimer* clock = nullptr;
    for (QTimer* timer : page->banner()->findChildren<QTimer*>()) {
        if (timer->interval() == FileManagerMenusBanner::kInterval)
            clock = timer;
    }
    ASSERT_TRUE(clock);
    QSignalSpy strikes(clock, &QTimer::timeout);
    ASSERT_TRUE(strikes.wait(FileManagerMenusBanner::kInterval + 1000));
    EXPECT_EQ(model->fileManagerCommands()->fileManagerMenusEnabled(), unlikely)
        << "judged while the menus were off";

    model->settings()->setEnableArchiveContextMenu(true);
    EXPECT_EQ(page->banner()->enabledLine()->isVisible(), unlikely);
    EXPECT_TRUE(waitUntil(
        [&] { return model->fileManagerCommands()->fileManagerMenusEnabled() != unlikely; },
        FileManagerMenusBanner::kInterval + 1000));
    EXPECT_EQ(page->banner()->warningPanel()->isVisible(), unlikely);

    unlikely = !probeSays();
    Access::setFileManagerMenusEnabled(*model, unlikely);
    buttonFor(page.get(), "settings.finderSync.recheck")->click();
    EXPECT_NE(model->fileManagerCommands()->fileManagerMenusEnabled(), unlikely);
    EXPECT_EQ(page->banner()->enabledLine()->isVisible(), !unlikely);
}

TEST_F(SettingsPageTest, TheFormatListOpensWithItsApplyButton) {
    makeModel();
    showPage();
    EXPECT_FALSE(page->associationTable()->isVisible());
    EXPECT_FALSE(page->applyAssociationButton()->isVisible());
    EXPECT_EQ(page->expandButton()->text(), L10n::s("settings.expand"));
    page->expandButton()->click();
    EXPECT_TRUE(page->associationTable()->isVisible());
    EXPECT_EQ(page->associationTable()->height(), 260);
    EXPECT_TRUE(page->applyAssociationButton()->isVisible());
    EXPECT_EQ(page->expandButton()->text(), L10n::s("settings.collapse"));

    // Rows in the table's order; only the disk-image row carries its note.
    const auto& formats = ArchiveFileTypes::associationFormats();
    const auto& boxes = page->associationTable()->checkBoxes();
    ASSERT_EQ(boxes.size(), formats.size());
    for (qsizetype i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(boxes[i]->accessibleName(), formats[i].name);
        EXPECT_EQ(boxes[i]->isChecked(), formats[i].selectedByDefault);
    }
    const QList<ElidedLabel*> notes = page->associationTable()->findChildren<ElidedLabel*>();
    const auto withNote = std::count_if(notes.begin(), notes.end(), [](ElidedLabel* label) {
        return label->text() == L10n::s("settings.fileAssociation.dmgNote");
    });
    EXPECT_EQ(withNote, 1);

    // A check box changes the choice at once, and on and off again leaves it as it was.
    const QSet<QString> chosen = model->associatedFormatIDs();
    boxes[2]->click();
    EXPECT_FALSE(model->associatedFormatIDs().contains("7z"));
    boxes[2]->click();
    EXPECT_EQ(model->associatedFormatIDs(), chosen);

    // The apply button is what asks the desktop; the model reports the outcome itself.
    prompts->alertAnswers = {0};
    page->applyAssociationButton()->click();
    ASSERT_EQ(prompts->alerts.size(), 1);
    page->expandButton()->click();
    EXPECT_FALSE(page->associationTable()->isVisible());
    EXPECT_FALSE(page->applyAssociationButton()->isVisible());
}

// The links row: the documents and the support page open through the desktop, and a document
// found in no language leaves only its own link out.
TEST_F(SettingsPageTest, TheLinksRowLeavesOutOnlyWhatIsMissing) {
    // GLib reads the user's folders once per process.
    if (!testsupport::runsInAProcessOfItsOwn())
        return;
    const QString root = testsupport::makeTempDir("resources");
    testsupport::ScopedEnv resources("BRIMVALE_RESOURCES", QFile::encodeName(root));
    testsupport::writeFile(root + "/UserAgreement-en.rtf", "{\\rtf1 terms}");
    testsupport::writeFile(root + "/Links.strings", "\"support\" = \"https://help.example/\";");
    testsupport::installDesktopOpener({"application/rtf", "x-scheme-handler/https"});
    makeModel();
    showPage();
    QStringList shown;
    for (LinkButton* link : page->visibleLinks())
        shown << link->text();
    EXPECT_EQ(shown, (QStringList{L10n::s("legal.terms"), L10n::s("settings.support"),
                                  L10n::s("settings.openSourceLicenses")}));
    buttonFor(page.get(), "legal.terms")->click();
    EXPECT_EQ(desktop->opened, QStringList{root + "/UserAgreement-en.rtf"});
    buttonFor(page.get(), "settings.support")->click();
    EXPECT_EQ(desktop->links, QList<QUrl>{QUrl("https://help.example/")});
}

// No placeholder address ships: the support page has no address until a packager sets one, so
// its link is left out.
TEST_F(SettingsPageTest, TheShippedLinksAndTheLicencesSheet) {
    // GLib reads the user's folders once per process.
    if (!testsupport::runsInAProcessOfItsOwn())
        return;
    testsupport::installDesktopOpener({"x-scheme-handler/https"});
    makeModel();
    showPage();
    QStringList shown;
    for (LinkButton* link : page->visibleLinks())
        shown << link->text();
    EXPECT_EQ(shown, (QStringList{L10n::s("legal.terms"), L10n::s("legal.privacy"),
                                  L10n::s("settings.openSourceLicenses")}));
    buttonFor(page.get(), "settings.openSourceLicenses")->click();
    OpenSourceLicensesSheet* sheet = page->licensesSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->size(), QSize(720, 520));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->licenseText(), OpenSourceLicensesSheet::loadLicenseText());
    EXPECT_TRUE(sheet->findChild<QPlainTextEdit*>()->isReadOnly());
    ASSERT_TRUE(sheet->sourceLink());
    sheet->sourceLink()->click();
    ASSERT_EQ(desktop->links.size(), 1);
    EXPECT_EQ(desktop->links[0].host(), "github.com");
    sheet->closeButton()->click();
    EXPECT_TRUE(waitUntil([&] { return page->licensesSheet() == nullptr; }));
}

// A screen reader names each choice list by its choice and labels it by the label beside it;
// the default folder's buttons say what they act on. Both follow a language switch.
TEST_F(SettingsPageTest, ControlsAreNamedByTheirLabels) {
    makeModel();
    model->settings()->setDefaultExtractionPath(testsupport::makeTempDir());
    showPage();
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        model->setAppLanguage(language);
        ui::announceLanguageChange();
        const struct {
            QWidget* control;
            const char* label;
            QString name;
        } cases[] = {
            {page->languagePicker(), "settings.language",
             language == AppLanguage::en ? QString("English") : QString("简体中文")},
            {page->behaviorPicker(), "settings.doubleClickBehavior",
             L10n::s("behavior.openPreview", language)},
            {page->resetButton(), nullptr,
             L10n::s("settings.defaultExtractLocation.reset.name", language)},
            {page->chooseButton(), nullptr,
             L10n::s("settings.defaultExtractLocation.choose.name", language)},
        };
        for (const auto& c : cases) {
            QAccessibleInterface* access = QAccessible::queryAccessibleInterface(c.control);
            ASSERT_TRUE(access) << c.name.toStdString();
            EXPECT_EQ(access->text(QAccessible::Name), c.name);
            if (c.label) {
                const auto labels = access->relations(QAccessible::Label);
                ASSERT_EQ(labels.size(), 1) << c.label;
                EXPECT_EQ(labels.first().first->text(QAccessible::Name),
                          L10n::s(c.label, language));
            }
        }
    }
}

// Every choice list of the window is said with its label and its chosen item: a screen reader
// that names a list by its label alone reads the item in its description. A new item, chosen
// with the keys, and a new language (the language list's own choice among them) are said too.
TEST_F(SettingsPageTest, EveryChoiceListGivesItsLabelAndItsItemToScreenReaders) {
    makeModel();
    const QString file = testsupport::makeTempDir("sources") + "/notes.txt";
    testsupport::writeFile(file, "notes\n");
    const std::unique_ptr<MainWindowView> window = shownWindow();
    MainWindowView& view = *window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const auto expectSaid = [](QComboBox* box, const char* page) {
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(box);
        ASSERT_TRUE(access) << page;
        const auto labels = access->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1) << page;
        EXPECT_FALSE(labels.first().first->text(QAccessible::Name).isEmpty()) << page;
        EXPECT_FALSE(box->currentText().isEmpty()) << page;
        EXPECT_EQ(access->text(QAccessible::Name), box->currentText()) << page;
        EXPECT_EQ(access->text(QAccessible::Description), box->currentText()) << page;
    };
    int seen = 0;
    const struct {
        Model::Mode mode;
        const char* name;
    } modes[] = {{Model::Mode::extract, "extract"},
                 {Model::Mode::history, "history"},
                 {Model::Mode::settings, "settings"},
                 {Model::Mode::compress, "compress"}};
    for (const auto& m : modes) {
        if (m.mode == Model::Mode::compress) {
            model->beginCreateArchive();
            model->addCompressionSources({file});
            auto* compress = qobject_cast<CompressPage*>(view.page());
            ASSERT_TRUE(compress);
            QTest::mouseClick(compress->startButton(), Qt::LeftButton);
            ASSERT_TRUE(compress->settingsSheet());
        } else {
            model->setMode(m.mode);
        }
        const QList<QComboBox*> boxes = view.page()->findChildren<QComboBox*>();
        for (QComboBox* box : boxes)
            expectSaid(box, m.name);
        for (QComboBox* box : boxes)
            QTest::keyClick(box, Qt::Key_Down);
        for (QComboBox* box : boxes)
            expectSaid(box, m.name);
        seen += int(boxes.size());
    }
    EXPECT_EQ(seen, 4) << "the two settings and the compression's format and level";
    EXPECT_EQ(model->appLanguage(), AppLanguage::zhHans) << "the language list chose";

    auto* compress = qobject_cast<CompressPage*>(view.page());
    ASSERT_TRUE(compress && compress->settingsSheet());
    const QComboBox* level = compress->settingsSheet()->levelPicker()->picker();
    const QString chinese = level->currentText();
    model->setAppLanguage(AppLanguage::en);
    EXPECT_NE(level->currentText(), chinese);
    for (QComboBox* box : view.page()->findChildren<QComboBox*>())
        expectSaid(box, "compress, in English again");
}

// Each page is said by its name as the keyboard comes into it from the sidebar: a named form,
// named as the sidebar's button that shows it, in the language shown. The settings page stops
// Tab only at its controls, never at the areas that scroll them.
TEST_F(SettingsPageTest, EachPageIsSaidByItsNameAndTabStopsOnlyAtControls) {
    makeModel();
    const std::unique_ptr<MainWindowView> window = shownWindow();
    MainWindowView& view = *window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto expectNamed = [&](int button) {
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(view.page());
        ASSERT_TRUE(access);
        EXPECT_EQ(access->role(), QAccessible::Form) << button;
        EXPECT_EQ(access->text(QAccessible::Name), view.sidebar()->button(button)->text())
            << button;
    };
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        for (int button = 0; button < 4; ++button) {
            QTest::mouseClick(view.sidebar()->button(button), Qt::LeftButton);
            expectNamed(button);
        }
        model->setAppLanguage(language == AppLanguage::en ? AppLanguage::zhHans : AppLanguage::en);
        expectNamed(3);
    }

    auto* settings = qobject_cast<SettingsPage*>(view.page());
    ASSERT_TRUE(settings);
    settings->setShowingAssociationFormats(true);
    for (QAbstractScrollArea* area : settings->findChildren<QAbstractScrollArea*>()) {
        if (area->isVisibleTo(settings)) {
            EXPECT_FALSE(area->focusPolicy() & Qt::TabFocus) << area->metaObject()->className();
        }
    }
}

// Every control can be named by a screen reader (as it reads the name, through the accessibility
// interface): by its text, by its help for icon buttons, and a choice list by its choice, with
// the label beside it as its label.
TEST_F(SettingsPageTest, EveryControlHasAName) {
    makeModel();
    model->settings()->setSaveExtractionPasswords(true);
    Access::savePasswordIfNeeded(*model, QString("pw"), "/tmp/a.zip", Entry::Purpose::extraction);
    showPage();
    page->setShowingAssociationFormats(true);
    page->showSavedPasswords();
    page->showLicenses();
    for (QWidget* root :
         {static_cast<QWidget*>(page.get()), static_cast<QWidget*>(page->savedPasswordsSheet()),
          static_cast<QWidget*>(page->licensesSheet())}) {
        for (QWidget* control : root->findChildren<QWidget*>()) {
            if (!control->focusPolicy() || !control->isVisibleTo(root) ||
                qobject_cast<QPlainTextEdit*>(control))
                continue;
            QAccessibleInterface* access = QAccessible::queryAccessibleInterface(control);
            ASSERT_TRUE(access) << control->metaObject()->className();
            const QString name = access->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty()) << control->metaObject()->className();
            if (qobject_cast<QComboBox*>(control)) {
                const auto labels = access->relations(QAccessible::Label);
                ASSERT_EQ(labels.size(), 1) << name.toStdString();
                EXPECT_FALSE(labels.first().first->text(QAccessible::Name).isEmpty());
            }
        }
    }
}
