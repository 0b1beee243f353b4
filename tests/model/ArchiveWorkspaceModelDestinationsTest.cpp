/*
 * Checks where extraction and compression output may land, and when the model must ask the user
 * for a folder. Each test queues panel answers in the prompts fake, calls the model, then reads
 * back the returned path, the recorded panels, the settings and the bookmarks in the shared
 * defaults. One environment variable switches between sandboxed and ordinary behaviour, and the
 * model sees the change at its next call, so a single test can cross from one to the other. HOME
 * points to a temporary folder before the model is made, which keeps the Desktop tests away from
 * the real one.
 */
#include "ModelTestSupport.h"

#include "engines/HeldFolder.h"
#include "engines/SandboxFolderAccess.h"
#include "text/L10n.h"
#include "text/SharedDefaults.h"

#include <sys/stat.h>

using namespace modeltest;
using platform::PanelRequest;

namespace {

// Keys in the shared defaults. The tests look at them directly to tell a remembered grant from a
// one-time choice.
const QString kDefaultBookmark = QStringLiteral("defaultExtractionAccessBookmark");
const QString kDesktopBookmark = QStringLiteral("desktopAccessBookmark");

class DestinationsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // A value inherited from the environment the tests run in would turn every case into a
        // sandboxed one, so each test starts without it.
        qunsetenv("APP_SANDBOX_CONTAINER_ID");
        home = testsupport::makeTempDir("home");
        qputenv("HOME", QFile::encodeName(home));
        makeModel();
    }
    void TearDown() override {
        // The environment belongs to the whole process: left set, the variable would carry over
        // into whatever test runs next.
        qunsetenv("APP_SANDBOX_CONTAINER_ID");
        ModelTest::TearDown();
    }
    static void enterSandbox() { qputenv("APP_SANDBOX_CONTAINER_ID", "com.tarnwick.lumera"); }

    QString home;
};

} // namespace

TEST_F(DestinationsTest, OutsideTheSandboxTheDefaultFolderIsUsedWhenItIsAWritableFolder) {
    Model& m = *model;
    EXPECT_EQ(m.usableDefaultExtractionPath(), std::nullopt) << "no default set";
    const QString folder = testsupport::makeTempDir("out");
    m.settings()->setDefaultExtractionPath(folder);
    EXPECT_EQ(m.usableDefaultExtractionPath(), folder);

    // The path exists and was just created by the test, so only its being a file rather than a
    // folder can make it unusable.
    testsupport::writeFile(folder + "/file", "x");
    m.settings()->setDefaultExtractionPath(folder + "/file");
    EXPECT_EQ(m.usableDefaultExtractionPath(), std::nullopt) << "a file is no folder";
    m.settings()->setDefaultExtractionPath(folder + "/gone");
    EXPECT_EQ(m.usableDefaultExtractionPath(), std::nullopt);

    // Items of a file-manager command are used as they are, without a look at them.
    EXPECT_TRUE(m.contextPathsAccessible({"/no/such/item", folder}));
    EXPECT_TRUE(prompts->panels.isEmpty());
}

TEST_F(DestinationsTest, AFolderChosenWhenTheDefaultWasUnusableBecomesTheNewDefault) {
    Model& m = *model;
    const QString gone = testsupport::makeTempDir("gone");
    m.settings()->setDefaultExtractionPath(gone);
    // The folder is removed only after it became the default, which leaves a path that is set but
    // unusable. That is a different state from having no default at all, and only this one lets
    // the chosen folder replace the setting.
    QDir(gone).removeRecursively();
    ASSERT_EQ(m.usableDefaultExtractionPath(), std::nullopt);

    const QString chosen = testsupport::makeTempDir("chosen");
    prompts->openPanelAnswers = {{chosen}};
    EXPECT_EQ(m.chooseExtractionDestination(), chosen);
    ASSERT_EQ(prompts->panels.size(), 1);
    EXPECT_EQ(prompts->panels[0].kind, PanelRequest::Kind::openFolder);
    EXPECT_EQ(prompts->panels[0].message, L10n::s("panel.chooseExtractDestination"));
    EXPECT_TRUE(prompts->panels[0].canCreateFolders);
    EXPECT_EQ(m.settings()->defaultExtractionPath(), chosen);
    // Replacing an unusable default stores a bookmark even outside the sandbox, unlike choosing
    // the default location directly, which stores one only inside it.
    EXPECT_TRUE(sharedDefaults().data(kDefaultBookmark).has_value());
    // The next extraction goes there without a panel.
    EXPECT_EQ(m.usableDefaultExtractionPath(), chosen);
}

TEST_F(DestinationsTest, WithoutADefaultAChosenDestinationStaysAOneTimeChoice) {
    Model& m = *model;
    const QString chosen = testsupport::makeTempDir("chosen");
    // Answers are used in order, one for each panel: the first call gets the folder, the second an
    // empty list, which counts as cancelling.
    prompts->openPanelAnswers = {{chosen}, {}};
    EXPECT_EQ(m.chooseExtractionDestination(), chosen);
    EXPECT_EQ(m.settings()->defaultExtractionPath(), QString());
    EXPECT_FALSE(sharedDefaults().contains(kDefaultBookmark));
    EXPECT_EQ(m.chooseExtractionDestination(), std::nullopt) << "cancelled";
}

TEST_F(DestinationsTest, ChoosingTheDefaultStoresABookmarkOnlyInTheSandbox) {
    Model& m = *model;
    const QString first = testsupport::makeTempDir("first");
    const QString second = testsupport::makeTempDir("second");
    prompts->openPanelAnswers = {{first}, {second}, {}};
    m.chooseDefaultExtractionLocation();
    EXPECT_EQ(m.settings()->defaultExtractionPath(), first);
    EXPECT_EQ(prompts->panels[0].message, L10n::s("panel.chooseDefaultLocation"));
    EXPECT_FALSE(sharedDefaults().contains(kDefaultBookmark));

    // The same model goes on into the sandbox, so the missing bookmark before this line and the
    // stored one after it come from the variable alone.
    enterSandbox();
    m.chooseDefaultExtractionLocation();
    EXPECT_EQ(m.settings()->defaultExtractionPath(), second);
    EXPECT_TRUE(sharedDefaults().data(kDefaultBookmark).has_value());
    EXPECT_TRUE(SandboxFolderAccess::activeScopes().contains(second));
    // In the sandbox the bookmark, not the stored path, names the folder.
    m.settings()->setDefaultExtractionPath("/somewhere/else");
    EXPECT_EQ(m.usableDefaultExtractionPath(), second);

    m.chooseDefaultExtractionLocation(); // cancelled: nothing changes
    // Still the path set by hand above: cancelling writes nothing, and using the bookmark a moment
    // ago did not copy its folder back into the setting.
    EXPECT_EQ(m.settings()->defaultExtractionPath(), "/somewhere/else");
}

TEST_F(DestinationsTest, InTheSandboxItemsNeedAGrantOfAFolderHoldingThemAll) {
    Model& m = *model;
    const QString root = testsupport::makeTempDir("items");
    testsupport::writeFile(root + "/a/one.txt", "1");
    testsupport::writeFile(root + "/b/two.txt", "2");
    const QStringList items = {root + "/a/one.txt", root + "/b/two.txt"};
    enterSandbox();

    // The first answer covers only one.txt, as two.txt lies under /b, so the call must fail
    // although a folder was granted. The second answer, root, holds both items.
    prompts->openPanelAnswers = {{root + "/a"}, {root}};
    EXPECT_FALSE(m.contextPathsAccessible(items));
    EXPECT_EQ(m.errorMessage(), L10n::s("error.contextNoAccess"));
    ASSERT_EQ(prompts->panels.size(), 1);
    // The panel opens at the parent of the first item.
    EXPECT_EQ(prompts->panels[0].startFolder, root + "/a");
    EXPECT_EQ(prompts->panels[0].message, L10n::s("context.access.message"));
    EXPECT_EQ(prompts->panels[0].confirmButton, L10n::s("context.access.grant"));
    EXPECT_FALSE(prompts->panels[0].canCreateFolders);

    EXPECT_TRUE(m.contextPathsAccessible(items));
    // The grant is kept: a later command on the same items asks nothing.
    EXPECT_TRUE(m.contextPathsAccessible(items));
    // Three calls but two panels: the refused grant and the accepted one. The third call was
    // answered from what was kept.
    EXPECT_EQ(prompts->panels.size(), 2);

    prompts->openPanelAnswers = {{}};
    EXPECT_FALSE(m.contextPathsAccessible({"/elsewhere/item"}));
    EXPECT_EQ(m.errorMessage(), L10n::s("error.contextNoAccess"));
}

TEST_F(DestinationsTest, OutsideTheSandboxAMissingDesktopFolderIsCreated) {
    Model& m = *model;
    const QString desktop = SandboxFolderAccess::physicalDesktopPath();
    // Guards the test itself: the Desktop path must follow the temporary HOME, or the call below
    // would create a folder outside it.
    ASSERT_TRUE(desktop.startsWith(home));
    ASSERT_FALSE(QFileInfo::exists(desktop));
    EXPECT_EQ(m.ensureDesktopAccess(), desktop);
    EXPECT_TRUE(QFileInfo(desktop).isDir());
    EXPECT_TRUE(prompts->panels.isEmpty());
}

// Her Desktop (from user-dirs.dirs) is named through a folder others may write in, where a link
// leads into her private folder: anybody could have put it there. Nothing is made through it,
// and the command ends as its job would, in the walk's words.
TEST_F(DestinationsTest, NoDesktopIsMadeThroughALinkOthersMayHavePut) {
    Model& m = *model;
    const QString shared = testsupport::makeTempDir("shared");
    // The mode is set explicitly because write permission for others is what makes the link inside
    // this folder doubtful. The link's target gets 0700, so the target's own permissions give no
    // reason to refuse.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    const QString mine = testsupport::makeTempDir("private");
    ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(mine, shared + "/a-desk"));
    testsupport::writeFile(platform::Locations::configHome() + "/user-dirs.dirs",
                           "XDG_DESKTOP_DIR=\"" + QFile::encodeName(shared) +
                               "/a-desk/Desktop\"\n");
    ASSERT_EQ(SandboxFolderAccess::physicalDesktopPath(), shared + "/a-desk/Desktop");
    // The message is expected to name the link, not the Desktop folder behind it.
    const QString place = HeldFolder::shown(shared + "/a-desk");

    // The refusal is the same for both jobs, but the error takes the wording of the job that
    // asked, so each value of the flag needs its own expected text.
    for (const bool forCompression : {false, true}) {
        SCOPED_TRACE(forCompression ? "zip to the Desktop" : "extract to the Desktop");
        EXPECT_EQ(m.ensureDesktopAccess(forCompression), std::nullopt);
        // Had the link been followed, the new folder would have appeared here, in its target.
        EXPECT_FALSE(QFileInfo::exists(mine + "/Desktop"));
        EXPECT_EQ(m.errorMessage(), forCompression
                                        ? ArchiveEngineError::compressionFailed(
                                              L10n::format("compress.error.destinationLink", place))
                                              .errorDescription()
                                        : ArchiveEngineError::extractionFailed(
                                              L10n::format("extract.error.destinationLink", place))
                                              .errorDescription());
    }
    EXPECT_TRUE(prompts->panels.isEmpty());
}

TEST_F(DestinationsTest, InTheSandboxTheDesktopIsAskedForOnceAndReused) {
    Model& m = *model;
    enterSandbox();
    int revealed = 0;
    // The hook is shared by the process and captures a local counter by reference, so it is
    // replaced with an empty one at the end of the test.
    platform::WindowHooks::installMainAppRevealer([&] { ++revealed; });
    const QString chosen = testsupport::makeTempDir("my-desktop");
    prompts->openPanelAnswers = {{}, {chosen}};

    EXPECT_EQ(m.ensureDesktopAccess(), std::nullopt);
    EXPECT_EQ(m.statusText(), L10n::s("status.desktopAccessDenied"));
    ASSERT_EQ(prompts->panels.size(), 1);
    EXPECT_EQ(prompts->panels[0].startFolder, SandboxFolderAccess::physicalDesktopPath());
    EXPECT_EQ(prompts->panels[0].message, L10n::s("panel.authorizeDesktop"));
    EXPECT_EQ(prompts->panels[0].confirmButton, L10n::s("common.choose"));
    EXPECT_TRUE(prompts->panels[0].canCreateFolders);
    // The window was brought forward once for the one panel shown so far.
    EXPECT_EQ(revealed, 1);

    EXPECT_EQ(m.ensureDesktopAccess(), chosen);
    EXPECT_TRUE(sharedDefaults().data(kDesktopBookmark).has_value());
    EXPECT_EQ(m.ensureDesktopAccess(), chosen);
    // The third call returned the same folder without a panel, so the count stays at one refusal
    // and one grant.
    EXPECT_EQ(prompts->panels.size(), 2);
    platform::WindowHooks::installMainAppRevealer({});
}
