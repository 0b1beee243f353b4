/*
 * Drives the model's compression from a list of sources to a finished archive, then compares what
 * lands on disk with what the user was told. The shared fixture lays out sources and an output
 * folder. A typical test makes a model, lists the sources, queues answers for the coming alerts
 * and panels, and runs the coroutine to its end. The answers have to be queued before the run,
 * because the prompts appear while it is in progress. Archives are then judged by opening or
 * extracting them through the same model, and a derived fixture adds an unwritable folder for the
 * retry after a refusal.
 */
#include "ModelTestSupport.h"

#include "TreeSnapshot.h"
#include "engines/ArchiveTestTools.h"

#include "text/L10n.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <filesystem>

#include <unistd.h>

using namespace modeltest;
using platform::AlertStyle;
using OpOutcome = Model::OperationOutcome;

namespace {

// A folder this process cannot write into: read-only for an ordinary user, immutable for root
// (who ignores permission bits). `locked` is false where neither can be had.
struct LockedFolder {
    // The folder is made before it is locked. As root the lock depends on chattr, which fails on
    // file systems without the immutable flag; `locked` then stays false and callers have to check
    // it before relying on a refusal.
    explicit LockedFolder(const QString& p) : path(p) {
        QDir().mkpath(path);
        if (::geteuid() == 0)
            locked = testsupport::run("chattr", {"+i", path}).exitCode == 0;
        else
            locked = QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    }
    // Undoes the lock by the same branch that set it, whether or not it took hold. An immutable or
    // read-only folder would otherwise keep its contents from being removed later.
    ~LockedFolder() {
        if (::geteuid() == 0)
            testsupport::run("chattr", {"-i", path});
        else
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path;
    bool locked = false;
};

// Gives the tests a folder and a file to compress and an output folder outside the source tree, so
// that an archive being written is not among its own sources.
class CompressionTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        source = makeSourceTree();
        QByteArray bytes(50000, '\0');
        // A fixed pattern, not random data, so a failing comparison can be repeated. Byte 1 is
        // 7919 >> 3 = 989, which is cut to 221. The largest product, 49999 * 7919 = 395942081,
        // still fits an int.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) >> 3);
        testsupport::writeFile(source + "/docs/img/photo.raw", bytes);
        // A folder and a loose file, so that both kinds of source are covered. They arrive in the
        // archive as docs/... and notes.txt, without the path of the source folder.
        sources = {source + "/docs", source + "/notes.txt"};
        out = testsupport::makeTempDir("out");
    }

    // Works on the fixture's current `model`, so makeModel() comes first. The password is taken by
    // reference and stays alive because waitFor returns when the coroutine is done. A failed
    // ASSERT in here leaves this helper, not the calling test.
    void create(const QString& archive, CompressionFormat format,
                const std::optional<QString>& password = std::nullopt) {
        QCoro::Task<> task = model->createArchive(archive, format, password);
        QCoro::waitFor(std::move(task));
        ASSERT_FALSE(model->isWorking());
    }

    // Extracts through the model, answering its prompts, and returns what arrived.
    QMap<QString, QByteArray> extractedFrom(const QString& archive,
                                            const std::optional<QString>& password) {
        // A new folder for each call keeps the snapshot free of earlier results, and of the
        // numbered names that a clash would produce.
        const QString dest = testsupport::makeTempDir("x");
        if (password)
            prompts->passwordAnswers.push_back(password);
        // Appended, not assigned, so that answers queued by the test keep their turn. Button 1
        // closes the success alert; button 0 would ask for the folder to be opened.
        prompts->alertAnswers.push_back(1);
        // An empty optional stands for the whole archive, where a map would pick single entries.
        const std::optional<Model::EntryMap> whole;
        QCoro::Task<> task = model->extractArchive(archive, dest, whole);
        QCoro::waitFor(std::move(task));
        return treeSnapshot(dest);
    }

    // Opens the archive in the model under test, so the model's listing and shown archive change
    // as a side effect.
    QStringList listed(const QString& archive) {
        open(archive);
        return entryPaths();
    }

    QString source, out;
    QStringList sources;
    // Named: a coroutine is never handed a temporary (see model/BackgroundWork.h).
    const std::optional<QString> noPassword;
    const CompressionFormat zipFormat = CompressionFormat::zip;
};

TEST_F(CompressionTest, EveryFormatRoundTripsByteForByte) {
    // ASCII: the tool refuses other characters in a zip password.
    const QString secret = QStringLiteral("pa55 word");
    const struct {
        CompressionFormat format;
        std::optional<QString> password;
        // Kept apart from `password`, since a password can be passed to a format that ignores it.
        // It decides both what must have been saved and whether the extraction gets a password
        // answer.
        bool encrypted;
    } cases[] = {
        {CompressionFormat::zip, std::nullopt, false},
        {CompressionFormat::zip, secret, true},
        {CompressionFormat::sevenZip, std::nullopt, false},
        {CompressionFormat::sevenZip, secret, true},
        {CompressionFormat::tar, std::nullopt, false},
        {CompressionFormat::tar, secret, false}, // no encryption: the password is not kept
        {CompressionFormat::xz, std::nullopt, false},
    };
    // Taken once from the sources on disk: whatever the format, the extracted tree has to equal
    // this one snapshot.
    const auto expected = sourcesSnapshot(sources);
    for (const auto& c : cases) {
        // The suffix gives the two cases of one format different file names. They share the output
        // folder, and without it the encrypted zip would meet the plain one already there.
        const QString label = CompressionFormats::rawValue(c.format) + (c.password ? "+pw" : "");
        SCOPED_TRACE(label.toStdString());
        Model& m = makeModel();
        // Switched on for the cases without encryption as well, so that a missing entry there
        // shows a decision of the model and not a disabled setting.
        m.settings()->setSaveCompressionPasswords(true);
        m.addCompressionSources(sources);
        const QString archive =
            out + "/" + label + "." + CompressionFormats::fileExtension(c.format);
        // The prompts are shared by the loop's models. Clearing the alerts lets the count of one
        // below speak for this case alone.
        prompts->alerts.clear();
        prompts->alertAnswers = {1};

        create(archive, c.format, c.password);

        ASSERT_TRUE(QFileInfo(archive).isFile());
        ASSERT_EQ(prompts->alerts.size(), 1);
        EXPECT_EQ(prompts->alerts[0].message, L10n::s("alert.compressSuccess"));
        EXPECT_EQ(prompts->alerts[0].informative,
                  L10n::format("alert.compressSuccess.message", archive));
        EXPECT_EQ(m.statusText(), L10n::s("alert.compressSuccess"));
        // Models of the earlier cases stored their records and passwords too.
        ASSERT_FALSE(m.historyStore()->records().isEmpty());
        // The newest record comes first, so index 0 belongs to this run even with the records of
        // earlier cases behind it.
        EXPECT_EQ(m.historyStore()->records()[0].action, HistoryStore::Action::compression);
        EXPECT_EQ(m.historyStore()->records()[0].archivePath, archive);
        std::optional<QString> saved;
        // Searched by path and purpose rather than by position, because entries of earlier cases
        // may be in the list too.
        for (const auto& entry : m.savedPasswordEntries()) {
            if (entry.archivePath == archive &&
                entry.purpose == Model::SavedPasswordEntry::Purpose::compression)
                saved = entry.password;
        }
        // For tar with a password, `encrypted` is false, so nothing may have been saved although
        // create() was given one. For zip with the same password the saved text has to match.
        EXPECT_EQ(saved, c.encrypted ? c.password : std::nullopt);
        EXPECT_EQ(m.compressionSources(), sources); // the list stays

        // A tar.xz opens as the files of its tar, in one step.
        EXPECT_EQ(extractedFrom(archive, c.encrypted ? c.password : std::nullopt), expected);
    }
}

TEST_F(CompressionTest, TheListKeepsOneEntryPerItemAndTellsItsSize) {
    Model& m = makeModel();
    // Starts in another mode, so that the switch to compress can be seen to come from adding
    // sources.
    m.setMode(Model::Mode::history);
    const QString a = source + "/notes.txt", b = source + "/docs";
    m.addCompressionSources({a, b, a});
    EXPECT_EQ(m.mode(), Model::Mode::compress);
    // Twice in one call is listed once: the engine refuses a list that names an item twice.
    EXPECT_EQ(m.compressionSources(), QStringList({a, b}));
    m.addCompressionSources({b});
    EXPECT_EQ(m.compressionSources().size(), 2);
    // The text gives the size of the list, not of the last call: one path was passed, it was
    // already there, and the count is still 2.
    EXPECT_EQ(m.statusText(), L10n::count("status.addedItems", qint64(2)));
    m.removeCompressionSource(a);
    EXPECT_EQ(m.compressionSources(), QStringList{b});
    m.removeCompressionSource(b);
    EXPECT_EQ(m.statusText(), L10n::s("status.addFilesToCompress"));

    QStringList restored;
    // The hook is set through a static function and outlives this scope unless it is reset, while
    // the lambda refers to the local `restored`. It is therefore emptied right after the one call
    // it has to observe.
    platform::WindowHooks::installSilentWindowRestorer(
        [&](const QString& reason) { restored << reason; });
    m.setMode(Model::Mode::settings);
    m.beginCreateArchive();
    platform::WindowHooks::installSilentWindowRestorer({});
    EXPECT_EQ(restored, QStringList{"beginCreateArchive"});
    EXPECT_EQ(m.mode(), Model::Mode::compress);

    // One panel answer holding two paths. The list is empty at this point, so the result below
    // comes from the panel alone.
    prompts->openPanelAnswers = {{a, b}};
    m.addCompressionSourcesWithPanel();
    ASSERT_EQ(prompts->panels.size(), 1);
    EXPECT_TRUE(prompts->panels[0].allowsMultipleSelection);
    EXPECT_EQ(prompts->panels[0].kind, platform::PanelRequest::Kind::openFilesAndFolders)
        << "folders can be compressed without drag and drop";
    EXPECT_EQ(prompts->panels[0].message, L10n::s("panel.chooseCompressSources"));
    EXPECT_EQ(m.compressionSources(), QStringList({a, b}));
}

TEST_F(CompressionTest, SavePanelSuggestsTheNameAndTheFileGetsTheFormatsExtension) {
    Model& m = makeModel();
    testsupport::writeFile(source + "/backup.tar.gz", "not really");
    m.addCompressionSources({source + "/backup.tar.gz"});
    // Both parts of ".tar.gz" are dropped before the new extension goes on. The file holds plain
    // text, so the suggestion follows from the name and not from the contents.
    EXPECT_EQ(m.defaultArchiveName(CompressionFormat::sevenZip), "backup.7z");
    m.addCompressionSources({source + "/notes.txt"});
    // With two sources no single name fits and the general "Archive" is used, followed by the
    // format's two-part extension.
    EXPECT_EQ(m.defaultArchiveName(CompressionFormat::xz), "Archive.tar.xz");
    m.removeCompressionSource(source + "/backup.tar.gz");

    // "mine" is saved as mine.7z.
    prompts->savePanelAnswers = {out + "/mine"};
    prompts->alertAnswers = {1};
    const CompressionFormat sevenZip = CompressionFormat::sevenZip;
    QCoro::waitFor(m.createArchiveWithPanel(sevenZip, noPassword));
    ASSERT_EQ(prompts->panels.size(), 1);
    EXPECT_EQ(prompts->panels[0].kind, platform::PanelRequest::Kind::save);
    // An ordinary extension stays: notes.txt becomes notes.txt.7z and not notes.7z, unlike the
    // archive ending above.
    EXPECT_EQ(prompts->panels[0].defaultName, "notes.txt.7z");
    EXPECT_EQ(prompts->panels[0].message, L10n::format("panel.saveArchive", QString("7Z")));
    EXPECT_EQ(prompts->panels[0].mimeTypeFilters, QStringList{"application/x-7z-compressed"});
    EXPECT_TRUE(prompts->panels[0].canCreateFolders);
    EXPECT_FALSE(QFileInfo::exists(out + "/mine"));
    EXPECT_EQ(listed(out + "/mine.7z"), QStringList{"notes.txt"});

    // When the name with the extension is taken, the user is asked about that name.
    testsupport::writeFile(out + "/taken.zip", "keep me");
    prompts->panels.clear();
    // The first answer becomes taken.zip, which exists, so a second panel follows. Its empty
    // answer is a cancel, and the run ends with the old file untouched.
    prompts->savePanelAnswers = {out + "/taken", std::nullopt};
    QCoro::waitFor(m.createArchiveWithPanel(zipFormat, noPassword));
    ASSERT_EQ(prompts->panels.size(), 2);
    EXPECT_EQ(prompts->panels[1].defaultName, "taken.zip");
    EXPECT_EQ(prompts->panels[1].startFolder, out);
    EXPECT_EQ(testsupport::readFile(out + "/taken.zip"), "keep me");
    EXPECT_FALSE(QFileInfo::exists(out + "/taken"));
}

TEST_F(CompressionTest, ReplacingAConfirmedArchiveReplacesIt) {
    Model& m = makeModel();
    const QString archive = out + "/set.zip";
    // The old zip has members that the new source list lacks. A tool that merely added to an
    // existing archive would leave them inside, and the listing at the end would show more than
    // fresh.txt.
    makeArchive(archive, source, {"-tzip"}); // holds notes.txt and docs/...
    testsupport::writeFile(out + "/fresh.txt", "fresh\n");
    m.addCompressionSources({out + "/fresh.txt"});
    prompts->savePanelAnswers = {archive};
    prompts->alertAnswers = {1};

    QCoro::waitFor(m.createArchiveWithPanel(zipFormat, noPassword));

    EXPECT_EQ(listed(archive), QStringList{"fresh.txt"});
}

// The compression sheet's file: chosen in a panel of its own, and replaced only when the user
// agrees at the moment the compression starts.
TEST_F(CompressionTest, TheSheetsFileIsChosenInItsPanelAndReplacedOnlyWhenAllowed) {
    Model& m = makeModel();
    // The first answer is for the tar.xz call, which completes "Photos" to "Photos.tar.xz". The
    // second is a cancel for the zip call below, which has to come back as no path.
    prompts->savePanelAnswers = {out + "/Photos", std::nullopt};
    EXPECT_EQ(m.chooseArchiveOutputPath(CompressionFormat::xz, "Archive.tar.xz"),
              out + "/Photos.tar.xz");
    ASSERT_EQ(prompts->panels.size(), 1);
    EXPECT_EQ(prompts->panels[0].kind, platform::PanelRequest::Kind::save);
    EXPECT_EQ(prompts->panels[0].defaultName, "Archive.tar.xz");
    EXPECT_EQ(prompts->panels[0].message, L10n::s("compress.panel.message"));
    EXPECT_TRUE(prompts->panels[0].canCreateFolders);
    EXPECT_EQ(m.chooseArchiveOutputPath(CompressionFormat::zip, "Archive.zip"), std::nullopt);

    // Neither a free name nor a folder leads to a question; both return true at once, which is why
    // no alert answer is queued yet.
    EXPECT_TRUE(m.confirmArchiveReplacement(out + "/new.zip"));
    EXPECT_TRUE(m.confirmArchiveReplacement(out)) << "a folder is the engine's to refuse";
    EXPECT_TRUE(prompts->alerts.isEmpty());
    testsupport::writeFile(out + "/old.zip", "old");
    // Button 1 is cancel and button 0 is replace, so the same call on the same file gives false
    // first and true second.
    prompts->alertAnswers = {1, 0};
    EXPECT_FALSE(m.confirmArchiveReplacement(out + "/old.zip"));
    EXPECT_TRUE(m.confirmArchiveReplacement(out + "/old.zip"));
    ASSERT_EQ(prompts->alerts.size(), 2);
    EXPECT_EQ(prompts->alerts[0].style, AlertStyle::warning);
    EXPECT_EQ(prompts->alerts[0].message, L10n::format("alert.replaceArchive.title", "old.zip"));
    EXPECT_EQ(prompts->alerts[0].buttons,
              QStringList({L10n::s("alert.replaceArchive.replace"), L10n::s("common.cancel")}));
    EXPECT_EQ(prompts->alerts[0].defaultButton, 1) << "Return keeps the existing archive";
}

// The sheet's level and filters reach the archive written.
TEST_F(CompressionTest, TheLevelAndTheFiltersReachTheArchive) {
    Model& m = makeModel();
    // A dot file and a .tmp file, with just the hidden filter switched on below. The first has to
    // be missing from the archive and the second has to stay, so one filter cannot be taken for
    // another.
    testsupport::writeFile(source + "/docs/.secret", "hidden");
    testsupport::writeFile(source + "/docs/draft.tmp", "temporary");
    m.addCompressionSources(sources);
    prompts->alertAnswers = {1};
    const QString archive = out + "/best.7z";
    const std::optional<QString> password = QStringLiteral("pw");
    const CompressionFormat sevenZip = CompressionFormat::sevenZip;
    const ArchiveCreationOptions options{.level = CompressionLevel::best, .excludeHidden = true};
    QCoro::waitFor(m.createArchive(archive, sevenZip, password, options));

    const QStringList paths = listed(archive);
    EXPECT_TRUE(paths.contains("docs/draft.tmp"));
    EXPECT_FALSE(paths.contains("docs/.secret"));
    EXPECT_TRUE(paths.contains("docs/img/photo.raw"));
}

TEST_F(CompressionTest, AnEmptyListIsReportedWithoutAPanelOrOnTheFileManagerRoadNotAtAll) {
    Model& m = makeModel();
    // Remembered because these refusals leave the footer as it was, although their alert uses the
    // same text as a failed status.
    const QString before = m.statusText();
    prompts->alertAnswers = {0, 0};
    QCoro::waitFor(m.createArchiveWithPanel(zipFormat, noPassword));
    const QString target = out + "/a.zip";
    const std::optional<QString> none;
    const CompressionFormat zip = CompressionFormat::zip;
    QCoro::waitFor(m.createArchive(target, zip, none));
    // The third call with nothing listed stays silent, which is why two answers are queued and two
    // alerts expected for three calls.
    QCoro::waitFor(m.createArchiveAt(target, zip, none));

    EXPECT_TRUE(prompts->panels.isEmpty());
    ASSERT_EQ(prompts->alerts.size(), 2);
    for (const auto& alert : prompts->alerts) {
        EXPECT_EQ(alert.style, AlertStyle::warning);
        EXPECT_EQ(alert.message, L10n::s("status.compressFailed"));
        EXPECT_EQ(alert.informative, ArchiveEngineError::noCompressionSources().errorDescription());
    }
    EXPECT_EQ(m.statusText(), before);
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(CompressionTest, DuplicateNamesFailBeforeAnythingIsWritten) {
    Model& m = makeModel();
    // Two different files with one name. Sources are stored by their last name, so both would
    // become same.txt at the top of the archive.
    testsupport::writeFile(source + "/a/same.txt", "one");
    testsupport::writeFile(source + "/b/same.txt", "two");
    m.addCompressionSources({source + "/a/same.txt", source + "/b/same.txt"});
    int revealed = 0;
    platform::WindowHooks::installMainAppRevealer([&] { ++revealed; });
    prompts->alertAnswers = {0};

    create(out + "/dup.zip", CompressionFormat::zip);
    platform::WindowHooks::installMainAppRevealer({});

    EXPECT_FALSE(QFileInfo::exists(out + "/dup.zip"));
    ASSERT_EQ(prompts->alerts.size(), 1);
    EXPECT_TRUE(prompts->alerts[0].informative.contains("same.txt"));
    EXPECT_EQ(m.statusText(), L10n::s("status.compressFailed"));
    EXPECT_FALSE(m.errorMessage()); // only the file-manager road sets it
    // A lower bound: the failure has to bring the main window forward, but how often it does so is
    // left open.
    EXPECT_GE(revealed, 1);
    EXPECT_TRUE(m.historyStore()->records().isEmpty());
    ASSERT_TRUE(m.lastOperationOutcome());
    EXPECT_EQ(m.lastOperationOutcome()->result, OpOutcome::Result::failed);
}

// A run whose sources vanished names every one of them: the alert gets a few lines, not
// megabytes that would take the window a minute to lay out.
TEST_F(CompressionTest, AToolThatSaysMegabytesGivesAShortAlert) {
    // Stands in for the archiver: 60000 warnings of about 66 characters on the error stream,
    // nearly 4 million in all, then exit code 2. The alert must stay under 2000 characters and
    // still name folder-0, so it keeps the start of the output.
    const QString root = archivetest::resourceRootWithTool(
        "#!/bin/sh\n"
        "i=0; while [ $i -lt 60000 ]; do\n"
        "  echo \"WARNING: No such file or directory : /data/vanished/folder-$i/\" >&2\n"
        "  i=$((i+1)); done\n"
        "exit 2\n");
    // The program's own string tables beside the tool.
    const QDir tables(QStringLiteral(BRIMVALE_SOURCE_DIR "/resources"));
    for (const QString& table : tables.entryList({QStringLiteral("*.lproj")}, QDir::Dirs))
        ASSERT_TRUE(QFile::link(tables.filePath(table), root + "/" + table));
    // Switched after the string tables are linked, because the texts compared below are looked up
    // while this root is in force.
    archivetest::ScopedResources resources(root);
    Model& m = makeModel();
    m.addCompressionSources(sources);
    prompts->alertAnswers = {0};

    create(out + "/set.zip", CompressionFormat::zip);

    ASSERT_EQ(prompts->alerts.size(), 1);
    EXPECT_EQ(prompts->alerts[0].message, L10n::s("status.compressFailed"));
    const QString informative = prompts->alerts[0].informative;
    EXPECT_TRUE(informative.contains("/data/vanished/folder-0/")) << informative.toStdString();
    EXPECT_LT(informative.size(), 2000);
    EXPECT_FALSE(QFileInfo::exists(out + "/set.zip"));
}

TEST_F(CompressionTest, RarWithoutTheRarProgramFailsClearly) {
    if (!QStandardPaths::findExecutable("rar").isEmpty())
        GTEST_SKIP() << "a rar program is installed here";
    Model& m = makeModel();
    // Saving is on and a password is passed, so the empty list at the end shows that a failed run
    // keeps no password.
    m.settings()->setSaveCompressionPasswords(true);
    m.addCompressionSources(sources);
    prompts->alertAnswers = {0};

    create(out + "/set.rar", CompressionFormat::rar, QString("pw"));

    ASSERT_EQ(prompts->alerts.size(), 1);
    EXPECT_EQ(prompts->alerts[0].message, L10n::s("status.compressFailed"));
    EXPECT_TRUE(prompts->alerts[0].informative.contains(L10n::s("compress.error.rarNotInstalled")));
    EXPECT_FALSE(QFileInfo::exists(out + "/set.rar"));
    EXPECT_TRUE(m.historyStore()->records().isEmpty());
    EXPECT_TRUE(m.savedPasswordEntries().isEmpty());
}

// Adds a folder that refuses new files. Tests using it see the real refusal of the file system,
// not a simulated error.
class PermissionRetryTest : public CompressionTest {
protected:
    void SetUp() override {
        CompressionTest::SetUp();
        lockedFolder = std::make_unique<LockedFolder>(testsupport::makeTempDir("locked"));
        // A skip during SetUp keeps the test body from running, while TearDown still runs and
        // releases the folder.
        if (!lockedFolder->locked)
            GTEST_SKIP() << "no folder can be made unwritable here";
        locked = lockedFolder->path;
    }
    void TearDown() override {
        CompressionTest::TearDown();
        // Runs the LockedFolder destructor, which makes the folder writable again. The folder
        // stays locked until the base class has finished its own teardown.
        lockedFolder.reset();
    }
    std::unique_ptr<LockedFolder> lockedFolder;
    // The path of the folder, not to be mixed up with LockedFolder::locked, which is the flag
    // telling whether the lock worked.
    QString locked;
};

TEST_F(PermissionRetryTest, ARefusedPlaceIsRetriedOnceAtTheChosenOne) {
    Model& m = makeModel();
    m.settings()->setSaveCompressionPasswords(true);
    m.addCompressionSources(sources);
    QStringList statuses;
    // Status and progress are recorded as they change, because both have moved on by the time
    // create() returns.
    QObject::connect(&m, &Model::statusTextChanged, [&] { statuses << m.statusText(); });
    std::optional<WorkProgressState> retried;
    QObject::connect(&m, &Model::workProgressChanged, [&] {
        if (m.workProgress() && m.workProgress()->subject.contains("retry.zip"))
            retried = m.workProgress();
    });
    const QString elsewhere = out + "/retry.zip";
    prompts->alertAnswers = {0, 1}; // choose another place; close the success alert
    prompts->savePanelAnswers = {elsewhere};

    create(locked + "/first.zip", CompressionFormat::zip, QString("pw"));

    ASSERT_EQ(prompts->alerts.size(), 2);
    EXPECT_EQ(prompts->alerts[0].message, L10n::s("alert.authorizeSave.title"));
    EXPECT_EQ(prompts->alerts[0].buttons,
              QStringList({L10n::s("alert.authorizeSave.rechoose"), L10n::s("common.cancel")}));
    ASSERT_EQ(prompts->panels.size(), 1);
    // The second chance starts from what was refused: the panel opens in the same folder with
    // first.zip as its name.
    EXPECT_EQ(prompts->panels[0].startFolder, locked);
    EXPECT_EQ(prompts->panels[0].defaultName, "first.zip");
    EXPECT_EQ(prompts->panels[0].message, L10n::s("panel.authorizeSave"));
    EXPECT_TRUE(statuses.contains(L10n::format("status.creating", QString("retry.zip"))));
    ASSERT_TRUE(retried);
    EXPECT_EQ(retried->kind, WorkProgressState::Kind::compressing);

    EXPECT_EQ(prompts->alerts[1].informative,
              L10n::format("alert.compressSuccess.message", elsewhere));
    // value(0) gives an empty record when the list is empty, so a missing record fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(m.historyStore()->records().value(0).archivePath, elsewhere);
    // One entry, under the path that was written. The refused first.zip must leave no password
    // behind.
    ASSERT_EQ(m.savedPasswordEntries().size(), 1);
    EXPECT_EQ(m.savedPasswordEntries()[0].archivePath, elsewhere);
    EXPECT_EQ(extractedFrom(elsewhere, QString("pw")), sourcesSnapshot(sources));
}

TEST_F(PermissionRetryTest, ASecondRefusalIsReportedAndNotRetriedAgain) {
    Model& m = makeModel();
    m.addCompressionSources(sources);
    // The first 0 picks another place; the second closes the failure alert. The new place lies in
    // the same locked folder, so it is refused as well, and the panel count of one shows that the
    // question is not repeated.
    prompts->alertAnswers = {0, 0};
    prompts->savePanelAnswers = {locked + "/again.zip"};

    create(locked + "/first.zip", CompressionFormat::zip);

    ASSERT_EQ(prompts->alerts.size(), 2);
    EXPECT_EQ(prompts->alerts[1].message, L10n::s("status.compressFailed"));
    EXPECT_EQ(prompts->panels.size(), 1);
    EXPECT_EQ(m.statusText(), L10n::s("status.compressFailed"));
    EXPECT_TRUE(m.historyStore()->records().isEmpty());
    // No half-written or temporary file may remain in the refused folder either.
    EXPECT_TRUE(treeSnapshot(locked).isEmpty());
}

TEST_F(PermissionRetryTest, DecliningTheRetryReportsTheFirstFailure) {
    Model& m = makeModel();
    m.addCompressionSources(sources);
    // Button 1 declines the other place, so no panel opens, and 0 then closes the report of the
    // original failure.
    prompts->alertAnswers = {1, 0};

    create(locked + "/first.zip", CompressionFormat::zip);

    ASSERT_EQ(prompts->alerts.size(), 2);
    EXPECT_EQ(prompts->alerts[1].message, L10n::s("status.compressFailed"));
    EXPECT_FALSE(prompts->alerts[1].informative.isEmpty());
    EXPECT_TRUE(prompts->panels.isEmpty());
}

TEST_F(CompressionTest, PermissionIsJudgedByCodesAndTheToolsOwnWords) {
    namespace fs = std::filesystem;
    // The generic category makes these codes plain errno values, as a failed file operation would
    // report them.
    auto fsError = [](int code) {
        return std::make_exception_ptr(fs::filesystem_error(
            "cannot place the archive", std::error_code(code, std::generic_category())));
    };
    auto toolError = [](const QString& text) {
        return std::make_exception_ptr(ArchiveEngineError::compressionFailed(text));
    };
    // A legal path that contains the telling words itself. It is passed to isPermissionError with
    // the error, so a message that merely quotes the path is not taken for a refusal.
    const QString odd = "/home/u/permission denied";
    const struct {
        std::exception_ptr error;
        bool expected;
        // Printed when a case fails, as an exception_ptr has no readable form of its own.
        const char* what;
    } cases[] = {
        {fsError(EACCES), true, "EACCES"},
        {fsError(EPERM), true, "EPERM"},
        {fsError(ENOENT), false, "ENOENT"},
        {fsError(ENOSPC), false, "ENOSPC"},
        {toolError("./docs/x.txt : errno=13 : Permission denied"), true, "7-Zip errno 13"},
        {toolError("System ERROR:\nerrno=1 : Operation not permitted"), true, "7-Zip errno 1"},
        {toolError("tar: docs/x: Cannot open: Permission denied"), true, "tar"},
        {toolError(odd + "/x.txt : errno=2 : No such file or directory"), false, "path words"},
        {toolError("./permission/notes.txt : errno=2 : No such file or directory"), false,
         "inner name"},
        {toolError("Permission.zip is not an archive"), false, "archive name"},
        {std::make_exception_ptr(ArchiveEngineError::passwordRequired("Permission denied")), false,
         "not a tool failure"},
    };
    // The kind of error counts besides the words: passwordRequired carries "Permission denied" and
    // is still no permission error, while compressionFailed with those words from the tool is one.
    for (const auto& c : cases) {
        EXPECT_EQ(Model::isPermissionError(c.error, {odd + "/x.txt", odd}), c.expected) << c.what;
    }
}

TEST_F(CompressionTest, CommonParentFolder) {
    // The answer has to be the parent of one of the paths and contain the others. "/a/b/x" and
    // "/a/b/c/y" give "/a/b" in either order; "/a/b/x" and "/a/c/y" share "/a" but give nothing.
    // "/a/bc" does not lie inside "/a/b", although the text begins alike.
    const struct {
        QStringList paths;
        std::optional<QString> expected;
    } cases[] = {
        {{"/a/b/x", "/a/b/c/y"}, QString("/a/b")},
        {{"/a/b/c/y", "/a/b/x"}, QString("/a/b")},
        {{"/a/b/x", "/a/bc/y"}, std::nullopt},
        {{"/a/b/x", "/a/c/y"}, std::nullopt},
        {{"/a/b/x", "/a/b/y"}, QString("/a/b")},
        {{"/a/b/x"}, QString("/a/b")},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Model::commonParentDirectory(c.paths), c.expected)
            << c.paths.join(" ").toStdString();
}

TEST_F(CompressionTest, FileManagerRoadWritesAFreeNameAndReportsFailuresInTheFooter) {
    Model& m = makeModel();
    m.settings()->setSaveCompressionPasswords(true);
    const QString d = testsupport::makeTempDir("d");
    testsupport::writeFile(d + "/Photos/a.jpg", "jpeg");
    // Photos.zip and Photos 2.zip are both taken, so the search for a free name has to go on to
    // Photos 3.zip. No number 1 is tried.
    testsupport::writeFile(d + "/Photos.zip", "old");
    testsupport::writeFile(d + "/Photos 2.zip", "old");
    m.addCompressionSources({source + "/notes.txt"});
    prompts->alertAnswers = {1};

    const QStringList photos = {d + "/Photos"};
    QCoro::waitFor(m.compressSources(photos, d));

    EXPECT_EQ(m.compressionSources(), photos); // replaced, not extended
    EXPECT_EQ(testsupport::readFile(d + "/Photos.zip"), "old");
    EXPECT_EQ(listed(d + "/Photos 3.zip"), QStringList({"Photos", "Photos/a.jpg"}));
    EXPECT_EQ(m.historyStore()->records().value(0).archivePath, d + "/Photos 3.zip");

    // Only the last extension goes.
    testsupport::writeFile(d + "/notes.tar.gz", "x");
    // This road gives notes.tar.zip, whereas defaultArchiveName turns backup.tar.gz into
    // backup.7z. The two naming rules differ and are tested separately.
    const QStringList notes = {d + "/notes.tar.gz"};
    prompts->alertAnswers = {1};
    QCoro::waitFor(m.compressSources(notes, d));
    EXPECT_TRUE(QFileInfo::exists(d + "/notes.tar.zip"));

    // Nothing to compress: nothing happens.
    const auto before = treeSnapshot(d);
    prompts->alerts.clear();
    const QStringList nothing;
    QCoro::waitFor(m.compressSources(nothing, d));
    // An empty call still replaces the source list, so the notes of the previous run are gone from
    // it.
    EXPECT_TRUE(m.compressionSources().isEmpty());
    EXPECT_EQ(treeSnapshot(d), before);
    EXPECT_TRUE(prompts->alerts.isEmpty());

    // A failure: the footer shows it too, and there is no retry.
    const QStringList missing = {d + "/gone"};
    prompts->alertAnswers = {0};
    QCoro::waitFor(m.compressSources(missing, d));
    ASSERT_EQ(prompts->alerts.size(), 1);
    EXPECT_EQ(prompts->alerts[0].message, L10n::s("status.compressFailed"));
    // The error message is set here and left empty by create(), so this is what tells the two
    // roads apart after a failure.
    ASSERT_TRUE(m.errorMessage());
    EXPECT_EQ(prompts->alerts[0].informative, *m.errorMessage());
    EXPECT_TRUE(m.savedPasswordEntries().isEmpty());
}

TEST_F(CompressionTest, SilentSuccessLeavesTheArchiveForTheNoticeAndShowsNoAlert) {
    Model& m = makeModel();
    Access::setSilentContextCommand(m, true);
    m.addCompressionSources(sources);
    std::optional<QString> silentAtEnd;
    std::optional<OpOutcome> outcomeAtEnd;
    // Reads the results at the moment the busy flag falls. Whoever reacts to that signal needs
    // them already in place; checking after create() would miss a value that was set too late. The
    // second condition keeps the first such moment.
    QObject::connect(&m, &Model::isWorkingChanged, [&] {
        if (!m.isWorking() && !outcomeAtEnd) {
            silentAtEnd = m.fileManagerCommands()->lastSilentCompressionArchive();
            outcomeAtEnd = m.lastOperationOutcome();
        }
    });
    const QString archive = out + "/quiet.7z";

    create(archive, CompressionFormat::sevenZip);

    EXPECT_TRUE(prompts->alerts.isEmpty());
    EXPECT_EQ(silentAtEnd, archive);
    ASSERT_TRUE(outcomeAtEnd);
    EXPECT_EQ(outcomeAtEnd->result, OpOutcome::Result::succeeded);
    EXPECT_EQ(m.statusText(), L10n::s("alert.compressSuccess"));
}

} // namespace
