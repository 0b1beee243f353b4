/*
 * Drives the workspace model through opening archives and checks the rows, status text, error,
 * prompts and busy state it is left with. Most tests write a file into a temporary folder, queue
 * answers for the scripted prompts, open the file and then read what the model and the recorded
 * prompts show. The last two tests replace the engine with one that holds each listing until the
 * test releases it, so that overlapping opens finish in a chosen order. Prompt answers have to be
 * queued before the open that uses them up.
 */
#include "ModelTestSupport.h"

#include "text/L10n.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <filesystem>

using namespace modeltest;
using platform::AlertStyle;
using platform::PanelRequest;

namespace {

class OpeningTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        source = makeSourceTree();
        folder = testsupport::makeTempDir("archives");
        desktop->root = testsupport::makeTempDir("media");
    }

    // A file the engine cannot read, under the given name.
    QString unreadable(const QString& name) {
        // The extension is the caller's choice while the bytes stay the same, so a difference in
        // behaviour between two such files comes from the name alone.
        const QString path = folder + "/" + name;
        testsupport::writeFile(path, QByteArray(4096, '\x5a'));
        return path;
    }

    QString source, folder;
};

// Lists only what a test lets through, by the archive's name, so two opens can end in the order
// the test chooses, and counts the listings made.
class GatedEngine final : public ArchiveEngineProtocol {
public:
    // Called on a background thread and blocks there until the archive is let through. The count
    // goes up before the wait, so a listing still held at the gate is already counted.
    QList<ArchiveEntry> listContents(const QString& path, const std::optional<QString>&) override {
        std::unique_lock lock(m_mutex);
        ++m_listed;
        // The condition is checked before the first sleep and the released names are kept, so a
        // release made before the listing starts is not lost.
        m_changed.wait(lock,
                       [&] { return m_all || m_released.contains(QFileInfo(path).fileName()); });
        // The one row carries the archive's own name, which lets a test tell whose listing reached
        // the model.
        return {ArchiveEntry::make(QFileInfo(path).fileName(),
                                   "inside " + QFileInfo(path).fileName(), 1, false, std::nullopt)};
    }
    void extract(const QString&, const QString&, const std::optional<QString>&,
                 const std::optional<EntryMap>&) override {}
    QString createArchive(const QStringList&, const QString& destination, CompressionFormat,
                          const std::optional<QString>&, const ArchiveProgressCallback&,
                          const ArchiveCreationOptions&) override {
        return destination;
    }

    void release(const QString& path) {
        std::lock_guard lock(m_mutex);
        // Keyed by file name without the folder, just as the wait looks it up; two archives of the
        // same name would be let through together.
        m_released.insert(QFileInfo(path).fileName());
        m_changed.notify_all();
    }
    void releaseAll() {
        std::lock_guard lock(m_mutex);
        // Stays set, so listings that start later pass straight through as well.
        m_all = true;
        m_changed.notify_all();
    }
    int listed() {
        std::lock_guard lock(m_mutex);
        return m_listed;
    }

private:
    // Guards the three fields below it that the test thread and the listing threads share: the
    // released names, the flag and the count.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QSet<QString> m_released;
    bool m_all = false;
    int m_listed = 0;
};

} // namespace

TEST_F(OpeningTest, AnArchiveIsListedBehindALoadingRecordOnTheExtractPage) {
    Model& m = makeModel();
    const QString zip = folder + "/photos.zip";
    makeArchive(zip, source, {"-tzip"});
    // Another page and a selection are set first, so the checks below prove that opening changes
    // both.
    m.setMode(Model::Mode::settings);
    m.setBrowserSelection({"old"});
    std::optional<WorkProgressState> loading;
    // The loading record is already gone when open returns, so the last one that was set is caught
    // from the signal.
    QObject::connect(&m, &Model::workProgressChanged, [&] {
        if (m.workProgress())
            loading = m.workProgress();
    });
    open(zip);

    EXPECT_EQ(m.mode(), Model::Mode::extract);
    EXPECT_EQ(m.selectedArchive(), zip);
    EXPECT_TRUE(m.browserSelection().isEmpty());
    // The folder is a row of its own, which is why two files give a count of 3.
    EXPECT_EQ(entryPaths(), (QStringList{"docs", "docs/readme.md", "notes.txt"}));
    EXPECT_EQ(m.statusText(), L10n::count("footer.itemsCount", qint64(3)));
    EXPECT_EQ(m.errorMessage(), std::nullopt);
    EXPECT_FALSE(m.isWorking());
    EXPECT_EQ(m.workProgress(), std::nullopt);
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->kind, WorkProgressState::Kind::loading);
    EXPECT_EQ(loading->subject, "photos.zip");
    // One begin and one matching end: a record left open or started twice would change these
    // lists.
    EXPECT_EQ(diagnosticEvents("progress.begin"), QStringList{"loading"});
    EXPECT_EQ(diagnosticEvents("progress.end"), QStringList{"loading"});
    EXPECT_TRUE(prompts->alerts.isEmpty());
}

TEST_F(OpeningTest, AnEmptyArchiveAndAnUnreadableFileReportWithoutAnAlert) {
    Model& m = makeModel();
    const QString empty = folder + "/empty.tar";
    // tar reads the names to pack from /dev/null and finds none, which gives a valid archive
    // without members. No rows is then a success with its own status, not a failure.
    ASSERT_EQ(testsupport::run("tar", {"cf", empty, "-T", "/dev/null"}).exitCode, 0);
    open(empty);
    EXPECT_TRUE(m.entries().isEmpty());
    EXPECT_EQ(m.statusText(), L10n::s("status.archiveEmpty"));
    EXPECT_EQ(m.errorMessage(), std::nullopt);

    // A failing file whose extension is no disk image's gets no volume prompt.
    for (const QString name : {"broken.zip", "broken.img"}) {
        open(unreadable(name));
        EXPECT_TRUE(m.entries().isEmpty()) << name.toStdString();
        EXPECT_EQ(m.statusText(), L10n::s("status.readFailed"));
        ASSERT_TRUE(m.errorMessage());
        // A listing that failed is no extraction that failed.
        EXPECT_TRUE(m.errorMessage()->startsWith(L10n::format("error.readFailed", QString())))
            << m.errorMessage()->toStdString();
        EXPECT_FALSE(m.isWorking());
    }
    EXPECT_TRUE(prompts->alerts.isEmpty());
    EXPECT_TRUE(desktop->opened.isEmpty());
}

TEST_F(OpeningTest, ADiskImageTheEngineCannotReadIsListedFromItsMountedVolume) {
    Model& m = makeModel();
    // The upper-case extension also checks that disk images are recognised whatever the case of
    // their suffix.
    const QString image = unreadable("Installer.DMG");
    // Answers are button indexes: 0 is the first button, which goes on to the folder panel, and 1
    // is cancel.
    prompts->alertAnswers = {0};
    // The plain source folder plays the mounted volume, so its files become the rows.
    prompts->openPanelAnswers = {{source}};
    open(image);

    ASSERT_EQ(prompts->alerts.size(), 1);
    const auto& alert = prompts->alerts[0];
    EXPECT_EQ(alert.style, AlertStyle::warning);
    EXPECT_EQ(alert.message, L10n::s("alert.dmgVolume.title"));
    EXPECT_TRUE(alert.informative.contains("Installer.DMG"));
    EXPECT_EQ(alert.buttons,
              (QStringList{L10n::s("alert.dmgVolume.choose"), L10n::s("common.cancel")}));
    // The desktop mounts the image; the panel starts where volumes appear.
    EXPECT_EQ(desktop->opened, QStringList{image});
    ASSERT_EQ(prompts->panels.size(), 1);
    EXPECT_EQ(prompts->panels[0].kind, PanelRequest::Kind::openFolder);
    EXPECT_EQ(prompts->panels[0].startFolder, desktop->root);
    EXPECT_EQ(prompts->panels[0].confirmButton, L10n::s("common.choose"));
    EXPECT_FALSE(prompts->panels[0].canCreateFolders);

    // A walked volume gives its folders a trailing slash, "docs/", where the listing of a zip
    // gives "docs".
    EXPECT_EQ(entryPaths(), (QStringList{"docs/", "docs/readme.md", "notes.txt"}));
    EXPECT_EQ(m.statusText(), L10n::count("footer.itemsCount", qint64(3)));
    EXPECT_EQ(m.errorMessage(), std::nullopt);
    // The chosen root is kept under the image's path, so the image can be matched to its volume
    // afterwards.
    EXPECT_EQ(m.mountedImageRoots().value(image), source);
}

TEST_F(OpeningTest, AnEmptyVolumeIsRememberedButADeclinedPromptFailsAsUsual) {
    Model& m = makeModel();
    const QString image = unreadable("empty.iso");
    const QString emptyVolume = testsupport::makeTempDir("volume");
    // The first image is answered with choose, the second with cancel. One panel answer is enough,
    // since declining must not lead to a panel.
    prompts->alertAnswers = {0, 1};
    prompts->openPanelAnswers = {{emptyVolume}};
    open(image);
    EXPECT_TRUE(m.entries().isEmpty());
    EXPECT_EQ(m.statusText(), L10n::s("status.dmgVolumeEmpty"));
    // An empty volume was still read successfully, so its root is kept; the declined image below
    // gets no root.
    EXPECT_EQ(m.mountedImageRoots().value(image), emptyVolume);

    const QString other = unreadable("other.dmg");
    open(other);
    EXPECT_EQ(m.statusText(), L10n::s("status.readFailed"));
    ASSERT_TRUE(m.errorMessage());
    EXPECT_TRUE(prompts->alerts[1].informative.contains(*m.errorMessage()))
        << "the engine's own text is the reason shown";
    EXPECT_FALSE(m.mountedImageRoots().contains(other));
    EXPECT_EQ(prompts->panels.size(), 1);
}

TEST_F(OpeningTest, AVolumeWhoseWalkFailedIsNotRemembered) {
    // As root nothing on disk stops the walk; a failing walk stands in.
    volumeLister = [](const QString& root) -> QList<ArchiveEntry> {
        // The failing path is the root plus "/x", and the last checks look for exactly that path
        // in the error text, so the reason has to come from this exception.
        throw std::filesystem::filesystem_error("cannot read the item's attributes",
                                                std::filesystem::path((root + "/x").toStdString()),
                                                std::make_error_code(std::errc::io_error));
    };
    Model& m = makeModel();
    const QString image = unreadable("deep.dmg");
    const QString volume = testsupport::makeTempDir("volume");
    prompts->alertAnswers = {0};
    prompts->openPanelAnswers = {{volume}};
    open(image);
    EXPECT_TRUE(m.entries().isEmpty());
    EXPECT_EQ(m.statusText(), L10n::s("status.readFailed"));
    ASSERT_TRUE(m.errorMessage());
    EXPECT_TRUE(m.errorMessage()->contains(volume + "/x"));
    EXPECT_FALSE(m.mountedImageRoots().contains(image));
}

TEST_F(OpeningTest, ThePanelOffersEveryFileAndOpensTheChoice) {
    Model& m = makeModel();
    const QString zip = folder + "/a.zip";
    makeArchive(zip, source, {"-tzip"});
    // The empty list is a dismissed panel, which must leave the model untouched; the second answer
    // picks the archive.
    prompts->openPanelAnswers = {{}, {zip}};
    m.openArchiveWithPanel();
    EXPECT_EQ(m.selectedArchive(), std::nullopt);
    EXPECT_FALSE(m.isWorking());
    ASSERT_EQ(prompts->panels.size(), 1);
    EXPECT_EQ(prompts->panels[0].kind, PanelRequest::Kind::openFiles);
    EXPECT_FALSE(prompts->panels[0].allowsMultipleSelection);
    EXPECT_EQ(prompts->panels[0].message, L10n::s("panel.chooseArchive"));
    // Every openable archive at once comes first and is the one chosen; the single types
    // follow, and any file can still be picked through the last filter.
    const QStringList filters = prompts->panels[0].nameFilters;
    // At least the combined filter, one single type and the filter for all files.
    ASSERT_GE(filters.size(), 3);
    EXPECT_TRUE(filters.first().startsWith(L10n::s("panel.filter.archives") + " ("));
    // Splitting at spaces and brackets compares whole patterns, so "*.gz" is not satisfied by a
    // longer one such as "*.tar.gz". The last pattern stands for two-digit endings such as ".01".
    for (const char* pattern : {"*.zip", "*.7z", "*.rar", "*.gz", "*.iso", "*.[0-9][0-9]"})
        EXPECT_TRUE(filters.first().split(QRegularExpression("[ ()]")).contains(pattern))
            << pattern;
    // Leaves out the first and last filters: of five, those at indexes 1 to 3 remain. Exactly one
    // of them may offer zip files.
    EXPECT_TRUE(filters.mid(1, filters.size() - 2).filter("*.zip").size() == 1)
        << filters.join('\n').toStdString();
    EXPECT_EQ(filters.last(), L10n::s("panel.filter.allFiles") + " (*)");

    m.openArchiveWithPanel();
    EXPECT_EQ(m.selectedArchive(), zip);
    // The panel call returns with the archive selected but its listing possibly still running, so
    // the rows are read only after the work ends.
    ASSERT_TRUE(waitUntil([&] { return !m.isWorking(); }));
    EXPECT_EQ(m.entries().size(), 3);
}

TEST_F(OpeningTest, AListingThatEndsAfterANewerOpenBeganIsDropped) {
    auto engine = std::make_shared<GatedEngine>();
    Model& m = makeModel(engine);
    const QString first = unreadable("first.zip");
    // Let through beforehand, because open waits for the listing to finish and would otherwise
    // hang at the gate.
    engine->release(first);
    open(first);
    // A row has to be showing first, or the emptiness checked below would prove nothing.
    ASSERT_EQ(m.entries().size(), 1);

    const QString olderPath = unreadable("older.zip");
    const QString newerPath = unreadable("newer.zip");
    // A QCoro task starts running when it is called, so both opens are under way here, the older
    // one first, and both listings are held back.
    QCoro::Task<> older = m.openArchive(olderPath);
    QCoro::Task<> newer = m.openArchive(newerPath);
    EXPECT_TRUE(m.entries().isEmpty()) << "another archive's rows go as soon as it opens";

    engine->release(olderPath);
    // The older open does run to its end; it is its result that must not reach the model.
    ASSERT_TRUE(waitUntil([&] { return older.isReady(); }));
    EXPECT_TRUE(m.entries().isEmpty()) << "the older listing is dropped";
    EXPECT_EQ(m.selectedArchive(), newerPath);
    // The older open must not clear a busy state that now belongs to the newer one.
    EXPECT_TRUE(m.isWorking()) << "the newer open still runs";
    EXPECT_TRUE(m.workProgress());

    engine->release(newerPath);
    QCoro::waitFor(std::move(newer));
    EXPECT_EQ(m.entries().first().path, "inside newer.zip");
    EXPECT_FALSE(m.isWorking());
    EXPECT_EQ(m.workProgress(), std::nullopt);
}

// Many archives opened at once, as a start that names them hands them on: a listing whose
// opening a newer one replaced before it began is never made, and the listings waiting for the
// engine keep the application's shared pool free, which Qt's painting waits on.
TEST_F(OpeningTest, OfManyArchivesOpenedAtOnceOnlyTheLastIsListed) {
    auto engine = std::make_shared<GatedEngine>();
    Model& m = makeModel(engine);
    const int workers = backgroundPool()->maxThreadCount();
    // More openings than the threads of both pools together, so they would fill either pool if
    // each kept a thread. With 4 workers and 8 shared threads this gives 2 * 12 + 1 = 25.
    const int count = 2 * (workers + QThreadPool::globalInstance()->maxThreadCount()) + 1;
    std::vector<QCoro::Task<>> openings;
    for (int i = 0; i < count; ++i)
        openings.push_back(m.openArchive(unreadable(QStringLiteral("archive-%1.zip").arg(i))));

    std::atomic<bool> ran = false;
    // Runs while the gate is still shut, so it gets a thread only if the held listings are not
    // occupying the whole shared pool.
    QThreadPool::globalInstance()->start([&ran] { ran = true; });
    EXPECT_TRUE(waitUntil([&] { return ran.load(); }))
        << "the shared pool waited behind the listings";

    // Has to come before the wait below, as no listing can end while the gate is shut.
    engine->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !m.isWorking(); }, 30000));
    // The probe writes to a local variable by reference, so the pool is drained before that
    // variable goes out of scope.
    QThreadPool::globalInstance()->waitForDone();
    const QString last = QStringLiteral("archive-%1.zip").arg(count - 1);
    EXPECT_EQ(m.selectedArchive(), folder + "/" + last);
    ASSERT_EQ(m.entries().size(), 1);
    EXPECT_EQ(m.entries().first().path, "inside " + last);
    // Those that began before a newer opening came, and the last.
    EXPECT_LE(engine->listed(), workers + 1);
}
