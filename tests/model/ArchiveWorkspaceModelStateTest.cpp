/*
 * Pins down the model's own state: what it starts with, which preference store each setting lands
 * in, and when change notices go out. Most tests build a model on the fixture's stores, change
 * something through a setter or through Access, and then read the store, the getters or a signal
 * spy. Two stores matter here, the standard one and the shared suite for the file-manager menus.
 * Notices are expected only for real changes, and after the new value is in place.
 */
#include "ModelTestSupport.h"

#include "text/L10n.h"
#include "text/SharedDefaults.h"

#include <QFile>
#include <QSignalSpy>

using namespace modeltest;
using platform::PreferenceStore;

namespace {

// Unlike a fixture that builds the model in SetUp, this one leaves makeModel to each test, so
// preferences can be written before the model reads them.
class StateTest : public ModelTest {};

} // namespace

TEST_F(StateTest, AModelBuiltOnEmptyPreferencesStartsIdleWithTheDefaults) {
    Model& m = makeModel();
    EXPECT_EQ(m.mode(), Model::Mode::extract);
    EXPECT_EQ(m.selectedArchive(), std::nullopt);
    EXPECT_TRUE(m.entries().isEmpty());
    EXPECT_FALSE(m.isWorking());
    EXPECT_EQ(m.workProgress(), std::nullopt);
    EXPECT_EQ(m.errorMessage(), std::nullopt);
    EXPECT_EQ(m.appLanguage(), AppLanguage::zhHans);
    // The language is named outright, so the expected text does not depend on what the model has
    // made current.
    EXPECT_EQ(m.statusText(), L10n::s("status.dragToOpen", AppLanguage::zhHans));
    EXPECT_EQ(m.settings()->defaultExtractionPath(), QString());
    EXPECT_EQ(m.settings()->openArchiveBehavior(), WorkspaceSettings::OpenArchiveBehavior::preview);
    EXPECT_FALSE(m.settings()->saveExtractionPasswords());
    EXPECT_FALSE(m.settings()->saveCompressionPasswords());
    EXPECT_FALSE(m.settings()->fileManagerMenusPromptShown());
    for (bool on :
         {m.settings()->enableArchiveContextMenu(), m.settings()->contextPreview(),
          m.settings()->contextExtractCurrentFolder(), m.settings()->contextCreateArchive(),
          m.settings()->contextCompressCurrentFolder()})
        EXPECT_TRUE(on);
    // The checker reports "checking" from the start, although no task is running yet.
    EXPECT_EQ(m.updateChecker()->state(), UpdateCheckState::checking());
    EXPECT_EQ(m.updateChecker()->currentTask(), nullptr);
    // The time comes from the test's clock, which nothing here advances, so an exact comparison
    // holds.
    EXPECT_EQ(m.processStartedAt(), clock->current);
    // Building the model writes nothing but the seeded choice of default-opened kinds.
    PreferenceStore::standard().synchronize();
    const auto written =
        PreferenceStore::decode(testsupport::readFile(PreferenceStore::standard().filePath()));
    ASSERT_TRUE(written);
    // A QVariantMap hands out its keys in sorted order, so the expected list has to be
    // alphabetical.
    EXPECT_EQ(QStringList(written->keys()),
              (QStringList{"associatedArchiveFormatIDs", "associationDefaultsVersion"}));
}

TEST_F(StateTest, StoredTextsThatAreNoValidChoiceFallBack) {
    PreferenceStore::standard().setString("appLanguage", "xx");
    // The capital letter is the point: stored texts are matched case-sensitively, so "Extract" is
    // kept as the raw value but read as the preview default, while "extract" further down is
    // accepted.
    PreferenceStore::standard().setString("openArchiveBehavior", "Extract");
    Model& m = makeModel();
    EXPECT_EQ(m.appLanguage(), AppLanguage::zhHans);
    EXPECT_EQ(m.settings()->openArchiveBehaviorRawValue(), "Extract");
    EXPECT_EQ(m.settings()->openArchiveBehavior(), WorkspaceSettings::OpenArchiveBehavior::preview);
    // Changed in the store behind the model's back; the getter has to follow without the model
    // being built again.
    PreferenceStore::standard().setString("openArchiveBehavior", "extract");
    EXPECT_EQ(m.settings()->openArchiveBehavior(), WorkspaceSettings::OpenArchiveBehavior::extract);
    EXPECT_EQ(Model::modeFromRawValue("history"), Model::Mode::history);
    EXPECT_EQ(Model::modeFromRawValue("History"), std::nullopt);
}

TEST_F(StateTest, SettingsLiveInTheirStoresUnderTheirKeys) {
    Model& m = makeModel();
    QSignalSpy pathSpy(m.settings(), &WorkspaceSettings::defaultExtractionPathChanged);
    QSignalSpy menuSpy(m.settings(), &WorkspaceSettings::contextPreviewChanged);
    m.settings()->setDefaultExtractionPath("/data/out");
    m.settings()->setOpenArchiveBehaviorRawValue("extract");
    m.settings()->setSaveExtractionPasswords(true);
    m.settings()->setContextPreview(false);
    m.settings()->setEnableArchiveContextMenu(false);
    m.settings()->setContextPreview(false); // the value it has already: no second notice

    auto& standard = PreferenceStore::standard();
    EXPECT_EQ(standard.string("defaultExtractionPath"), QString("/data/out"));
    EXPECT_EQ(standard.string("openArchiveBehavior"), QString("extract"));
    EXPECT_EQ(standard.boolValue("saveExtractionPasswords"), true);
    // The file-manager menu toggles go to the suite the extension reads, not to our own file.
    EXPECT_EQ(sharedDefaults().boolValue("contextPreview"), false);
    EXPECT_EQ(sharedDefaults().boolValue("enableArchiveContextMenu"), false);
    EXPECT_NE(&sharedDefaults(), &standard);
    EXPECT_FALSE(standard.contains("contextPreview"));
    EXPECT_EQ(&WorkspaceSettings::sharedDefaults(), &sharedDefaults());
    // One notice each: the path was set once, and the menu toggle, true by default, was set to
    // false twice.
    EXPECT_EQ(pathSpy.count(), 1);
    EXPECT_EQ(menuSpy.count(), 1);
}

TEST_F(StateTest, AValueWrittenByAnotherProcessReachesTheViews) {
    Model& m = makeModel();
    QSignalSpy spy(m.settings(), &WorkspaceSettings::contextCreateArchiveChanged);
    // The extension writes the suite file itself; a store of our own on that file stands in.
    PreferenceStore other(sharedDefaults().filePath());
    // The toggle is true by default, so false is a real change that must raise a notice.
    other.setBool("contextCreateArchive", false);
    EXPECT_TRUE(waitUntil([&] { return spy.count() > 0; }));
    EXPECT_FALSE(m.settings()->contextCreateArchive());
}

// A settings file that cannot be read is kept aside by the next write, and the user is told
// where, once.
TEST_F(StateTest, ASettingsFileKeptAsideIsToldOnce) {
    Model& m = makeModel();
    const QString path = PreferenceStore::standard().filePath();
    testsupport::writeFile(path, "{ broken");
    // Makes the store meet the broken text before the next write; the spy is set up afterwards, so
    // it counts only status changes caused by the two setters.
    PreferenceStore::standard().synchronize();
    QSignalSpy spy(&m, &Model::statusTextChanged);
    m.settings()->setSaveExtractionPasswords(true);
    // A second write after the file was moved aside must not tell the user again.
    m.settings()->setSaveCompressionPasswords(true);
    const QString told = L10n::format("status.settingsKeptAside", path + ".corrupt");
    EXPECT_TRUE(waitUntil([&] { return m.statusText() == told; }));
    // Lets notices that are still queued arrive, so a repeated message would show up in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(testsupport::readFile(path + ".corrupt"), QByteArray("{ broken"));
}

TEST_F(StateTest, ALanguageChangeReplacesOnlyTheIdleStatusText) {
    Model& m = makeModel();
    m.setAppLanguage(AppLanguage::en);
    EXPECT_EQ(PreferenceStore::standard().string("appLanguage"), QString("en"));
    EXPECT_EQ(m.statusText(), L10n::s("status.dragToOpen", AppLanguage::en));

    // This text is not the idle one, so a language change must leave it alone; translating it
    // would lose what the user was being told.
    Access::setStatusText(m, "12 items");
    m.setAppLanguage(AppLanguage::zhHans);
    EXPECT_EQ(m.statusText(), "12 items");
    // The stored form is "zh-Hans", not the spelling of the enumerator, and existing preference
    // files depend on it.
    EXPECT_EQ(PreferenceStore::standard().string("appLanguage"), QString("zh-Hans"));
}

TEST_F(StateTest, AssigningTheSameLanguageSavesNothing) {
    Model& m = makeModel();
    // The English idle text is planted while the language is still zhHans. Were the assignment
    // below treated as a change, it could replace this text and would save a language that the
    // user never chose.
    Access::setStatusText(m, L10n::s("status.dragToOpen", AppLanguage::en));
    m.setAppLanguage(AppLanguage::zhHans);
    EXPECT_FALSE(PreferenceStore::standard().contains("appLanguage"));
    EXPECT_EQ(m.statusText(), L10n::s("status.dragToOpen", AppLanguage::en));
}

TEST_F(StateTest, ClearingTheBusyFlagEndsTheProgressRecord) {
    Model& m = makeModel();
    QSignalSpy working(&m, &Model::isWorkingChanged);
    Access::setIsWorking(m, true);
    Access::beginWorkProgress(m, WorkProgressState::Kind::loading, "a.zip");
    ASSERT_TRUE(m.workProgress());
    EXPECT_TRUE(Access::hasPollTimer(m));
    // 2460 ms is 2.46 s, which the end event rounds to one decimal as "2.5s".
    clock->advance(2460);
    Access::setIsWorking(m, false);
    EXPECT_EQ(m.workProgress(), std::nullopt);
    EXPECT_FALSE(Access::hasPollTimer(m));
    EXPECT_EQ(diagnosticEvents("progress.end"), QStringList{"loading"});
    EXPECT_EQ(diagnostics.last().extra.value("elapsed"), "2.5s");
    // A second false finds nothing to end and records nothing.
    Access::setIsWorking(m, false);
    EXPECT_EQ(diagnosticEvents("progress.end").size(), 1);
    // Two notices for three calls: false to true, true to false, and nothing for the repeated
    // false.
    EXPECT_EQ(working.count(), 2);
}

// Views redraw on every notice; a notice for an unchanged value would rebuild pages and loop a
// table's selection back into itself.
TEST_F(StateTest, PublishedFieldsNotifyOnlyWhenTheirValueChanges) {
    Model& m = makeModel();
    QSignalSpy mode(&m, &Model::modeChanged);
    QSignalSpy selection(&m, &Model::browserSelectionChanged);
    QSignalSpy info(&m, &Model::infoAlertMessageChanged);
    QSignalSpy sheet(&m, &Model::showUpdateCheckChanged);
    // Extract is the mode a new model starts in, so of these three calls only the first switch to
    // history counts.
    m.setMode(Model::Mode::extract);
    m.setMode(Model::Mode::history);
    m.setMode(Model::Mode::history);
    m.setBrowserSelection({"a/", "b"});
    // The same two paths in another order are the same selection, so no second notice is due.
    m.setBrowserSelection({"b", "a/"});
    m.setInfoAlertMessage(QString("x"));
    m.setInfoAlertMessage(QString("x"));
    m.setShowUpdateCheck(false);
    EXPECT_EQ(mode.count(), 1);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(info.count(), 1);
    EXPECT_EQ(sheet.count(), 0);
}

// A view that hears of a new language looks its texts up at once, so the language is saved
// before the notice goes out.
TEST_F(StateTest, ALanguageNoticeComesAfterTheLanguageIsSaved) {
    Model& m = makeModel();
    QStringList heard;
    QObject::connect(&m, &Model::appLanguageChanged, &m,
                     [&heard] { heard << L10n::s("sidebar.settings.title"); });
    m.setAppLanguage(AppLanguage::en);
    m.setAppLanguage(AppLanguage::en);
    m.setAppLanguage(AppLanguage::zhHans);
    // Three assignments give two entries, because the repeated English one changes nothing.
    EXPECT_EQ(heard, QStringList({L10n::s("sidebar.settings.title", AppLanguage::en),
                                  L10n::s("sidebar.settings.title", AppLanguage::zhHans)}));
}
