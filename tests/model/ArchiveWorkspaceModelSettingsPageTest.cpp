#include "ModelTestSupport.h"
#include "support/OwnProcess.h"

#include "engines/SandboxFolderAccess.h"
#include "platform/Locations.h"
#include "text/L10n.h"
#include "text/SharedDefaults.h"

#include <QFile>

using namespace modeltest;
using platform::PreferenceStore;

namespace {

class SettingsOperationsTest : public ModelTest {};

} // namespace

// Forgetting the default folder also forgets its stored grant, and touches nothing else.
TEST_F(SettingsOperationsTest, ResettingTheDefaultFolderRemovesItsGrantAndNothingElse) {
    const QString folder = testsupport::makeTempDir("out");
    auto& shared = sharedDefaults();
    const QString grantKey = SandboxFolderAccess::defaultExtractionAccessBookmarkKey;
    shared.setData(grantKey, *SandboxFolderAccess::makeBookmark(folder));
    shared.setData(SandboxFolderAccess::desktopAccessBookmarkKey, "desktop grant");
    makeModel();
    model->settings()->setDefaultExtractionPath(folder);
    shared.synchronize();
    PreferenceStore::standard().synchronize();
    QVariantMap sharedBefore = *PreferenceStore::decode(testsupport::readFile(shared.filePath()));
    QVariantMap standardBefore =
        *PreferenceStore::decode(testsupport::readFile(PreferenceStore::standard().filePath()));

    model->resetDefaultExtractionLocation();
    EXPECT_EQ(model->settings()->defaultExtractionPath(), QString());
    EXPECT_EQ(PreferenceStore::standard().string("defaultExtractionPath"), QString(""));
    EXPECT_FALSE(shared.contains(grantKey));
    sharedBefore.remove(grantKey);
    standardBefore.insert("defaultExtractionPath", QString());
    EXPECT_EQ(*PreferenceStore::decode(testsupport::readFile(shared.filePath())), sharedBefore);
    EXPECT_EQ(
        *PreferenceStore::decode(testsupport::readFile(PreferenceStore::standard().filePath())),
        standardBefore);
    EXPECT_TRUE(QFileInfo(folder).isDir()) << "the folder itself stays";
}

// The desktop's real table of openers, made empty: this test's own data folders hold only the
// shared MIME database, until it installs a program of its own.
class OpenersTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        const QString dataDirs = testsupport::makeTempDir("data-dirs");
        ASSERT_TRUE(QFile::link("/usr/share/mime", dataDirs + "/mime"));
        qputenv("XDG_DATA_DIRS", dataDirs.toUtf8());
    }

    static void installOpener() {
        testsupport::installDesktopOpener(
            {"application/rtf", "x-scheme-handler/https", "x-scheme-handler/http"});
    }
};

// Only web pages reach the browser opener: another scheme could start a handler program.
TEST_F(OpenersTest, OnlyWebAddressesAreOpened) {
    // GLib reads the user's folders once per process.
    if (!testsupport::runsInAProcessOfItsOwn())
        return;
    installOpener();
    makeModel();
    const char* refused[] = {
        "file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c",        "ssh://host/x",
        "https://",           "not a url",           "x-scheme-handler:run"};
    for (const char* text : refused)
        model->openWebLink(QUrl(QString::fromLatin1(text)));
    EXPECT_TRUE(desktop->links.isEmpty()) << desktop->links.size();
    model->openWebLink(QUrl("https://example.org/support"));
    model->openWebLink(QUrl("HTTP://example.org/"));
    EXPECT_EQ(desktop->links,
              (QList<QUrl>{QUrl("https://example.org/support"), QUrl("HTTP://example.org/")}));

    const QString document = testsupport::makeTempDir("docs") + "/Terms-en.rtf";
    testsupport::writeFile(document, "{\\rtf1 x}");
    model->openDocument(document);
    model->openDocument(document + ".missing");
    EXPECT_EQ(desktop->opened, QStringList{document});
    EXPECT_TRUE(prompts->alerts.isEmpty());
}

// A document or page nothing on the machine opens would otherwise be handed over to no effect:
// the user is told, with where the file is or what the address is.
TEST_F(OpenersTest, NothingToOpenItSaysSoWithThePlace) {
    // GLib reads the user's folders once per process.
    if (!testsupport::runsInAProcessOfItsOwn())
        return;
    makeModel();
    const QString document = testsupport::makeTempDir("docs") + "/Terms-en.rtf";
    testsupport::writeFile(document, "{\\rtf1 x}");
    prompts->alertAnswers = {0, 0};
    model->openDocument(document);
    model->openWebLink(QUrl("https://example.org/support"));
    EXPECT_TRUE(desktop->opened.isEmpty());
    EXPECT_TRUE(desktop->links.isEmpty());
    ASSERT_EQ(prompts->alerts.size(), 2);
    EXPECT_EQ(prompts->alerts[0].message, L10n::s("alert.noOpener.title"));
    EXPECT_EQ(prompts->alerts[0].style, platform::AlertStyle::warning);
    EXPECT_TRUE(prompts->alerts[0].informative.contains(document))
        << prompts->alerts[0].informative.toStdString();
    EXPECT_TRUE(prompts->alerts[1].informative.contains("https://example.org/support"));

    // Once a program for them is installed, they open (GIO notices the new entry by itself).
    installOpener();
    EXPECT_TRUE(waitUntil(
        [&] {
            prompts->alertAnswers = {0};
            model->openDocument(document);
            return !desktop->opened.isEmpty();
        },
        5000));
    EXPECT_EQ(desktop->opened, QStringList{document});
}

// Showing an archive that is gone (also through a link whose target is gone) says so instead
// of handing the file manager a path it cannot show.
TEST_F(SettingsOperationsTest, ShowingAMissingArchiveAlertsWithItsName) {
    makeModel();
    const QString folder = testsupport::makeTempDir("shown");
    const QString present = folder + "/here.zip";
    testsupport::writeFile(present, "zip");
    const QString dangling = folder + "/link.zip";
    ASSERT_TRUE(QFile::link(folder + "/moved-away.zip", dangling));

    model->revealInFileManager(present);
    EXPECT_EQ(desktop->revealed, QStringList{present});
    EXPECT_TRUE(prompts->alerts.isEmpty());

    prompts->alertAnswers = {0, 0};
    model->revealInFileManager(folder + "/gone.7z");
    model->revealInFileManager(dangling);
    EXPECT_EQ(desktop->revealed, QStringList{present});
    ASSERT_EQ(prompts->alerts.size(), 2);
    EXPECT_EQ(prompts->alerts[0].message, L10n::s("history.fileMissing.title"));
    EXPECT_EQ(prompts->alerts[0].informative,
              L10n::format("history.fileMissing.message", "gone.7z"));
    EXPECT_EQ(prompts->alerts[0].style, platform::AlertStyle::warning);
    EXPECT_EQ(prompts->alerts[1].informative,
              L10n::format("history.fileMissing.message", "link.zip"));
}
