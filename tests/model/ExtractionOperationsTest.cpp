/*
 * Drives the model's extraction from an archive or a picked volume to files in a folder, and
 * checks the files, prompts, status, history and saved passwords it leaves. The fixture builds a
 * source tree and packs it with a test helper, so the results do not depend on the model's own
 * compression. Tests queue their prompt answers first, run the coroutine to its end, and compare
 * snapshots of source and destination. Entry maps, which tie a path in the archive to a path below
 * the destination, carry a selection from the browser to the extraction. A derived fixture covers
 * copying from a mounted volume.
 */
#include "ModelTestSupport.h"

#include "TreeSnapshot.h"
#include "text/L10n.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace modeltest;
using platform::AlertStyle;
using OpOutcome = Model::OperationOutcome;

namespace {

// Keeps sources, archives and destination in three separate folders, so a snapshot of the
// destination holds nothing but what was extracted.
class ExtractionTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        source = testsupport::makeTempDir("src");
        testsupport::writeFile(source + "/top.txt", "top level\n");
        testsupport::writeFile(source + "/docs/readme.md", "# read me\n");
        QByteArray image(70000, '\0');
        // The shifted term changes the pattern every 128 bytes; the product alone would repeat
        // after 256. At i = 128 the product ends in byte 128 and the term is 1, which gives 129. A
        // block put in the wrong place therefore shows up.
        for (int i = 0; i < image.size(); ++i)
            image[i] = char((i * 131) ^ (i >> 7));
        testsupport::writeFile(source + "/docs/img/a.png", image);
        // A different length from a.png, so that a byte count tells which of the two was included.
        testsupport::writeFile(source + "/docs/img/b.png", image.left(1234));
        // An empty folder arrives only if the folder itself is stored and extracted, as no file
        // inside it would bring it along.
        QDir().mkpath(source + "/empty");
        folder = testsupport::makeTempDir("archives");
        dest = testsupport::makeTempDir("dest");
    }

    // Packs the contents of `source`, not the folder itself, so top.txt lies at the root of the
    // archive. The switches choose the format and may turn on encrypted names.
    QString archiveOf(const QString& name, const QStringList& switches = {"-tzip"},
                      const std::optional<QString>& password = std::nullopt) {
        const QString path = folder + "/" + name;
        makeArchive(path, source, switches, password);
        return path;
    }

    // Acts on the fixture's current `model`, so makeModel() comes first. Leaving out `only`
    // extracts the whole archive. The references stay valid because waitFor blocks until the
    // coroutine has ended.
    void extract(const QString& archive, const QString& into,
                 const std::optional<Model::EntryMap>& only = std::nullopt) {
        QCoro::Task<> task = model->extractArchive(archive, into, only);
        QCoro::waitFor(std::move(task));
        ASSERT_FALSE(model->isWorking());
    }

    // A file that is an archive by its name alone: 4096 equal bytes. The refusal has to come from
    // reading it, not from its extension.
    QString garbage(const QString& name) {
        const QString path = folder + "/" + name;
        testsupport::writeFile(path, QByteArray(4096, '\x5a'));
        return path;
    }

    QString source, folder, dest;
};

TEST_F(ExtractionTest, WholeArchiveArrivesByteForByteAndIsReported) {
    Model& m = makeModel();
    const QString zip = archiveOf("photos.zip");
    QStringList statuses;
    QObject::connect(&m, &Model::statusTextChanged, [&] { statuses << m.statusText(); });
    std::optional<WorkProgressState> progress;
    QObject::connect(&m, &Model::workProgressChanged, [&] {
        // Keeps the first state, because the progress is cleared when the run ends and could not
        // be read afterwards.
        if (m.workProgress() && !progress)
            progress = m.workProgress();
    });
    prompts->alertAnswers = {0}; // show the folder

    extract(zip, dest);

    EXPECT_EQ(treeSnapshot(dest), treeSnapshot(source));
    ASSERT_GE(statuses.size(), 2);
    // The running text names the last part of the destination, while the final one gives the full
    // path.
    EXPECT_EQ(statuses.first(), L10n::format("status.extracting", QFileInfo(dest).fileName()));
    EXPECT_EQ(m.statusText(), L10n::format("status.extractDone", dest));
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->kind, WorkProgressState::Kind::extracting);
    EXPECT_EQ(progress->subject, L10n::format("progress.subject.extractTo", dest));
    EXPECT_FALSE(m.workProgress());
    EXPECT_FALSE(m.errorMessage());

    ASSERT_EQ(prompts->alerts.size(), 1);
    const auto& alert = prompts->alerts.first();
    EXPECT_EQ(alert.style, AlertStyle::informational);
    EXPECT_EQ(alert.message, L10n::s("alert.extractSuccess"));
    EXPECT_EQ(alert.informative, L10n::format("alert.extractSuccess.message", dest));
    EXPECT_EQ(alert.buttons, QStringList({L10n::s("alert.openFolder"), L10n::s("common.close")}));
    EXPECT_EQ(desktop->opened, QStringList{dest});

    ASSERT_EQ(m.historyStore()->records().size(), 1);
    EXPECT_EQ(m.historyStore()->records().first().action, HistoryStore::Action::extraction);
    EXPECT_EQ(m.historyStore()->records().first().archivePath, zip);
    ASSERT_TRUE(m.lastOperationOutcome());
    EXPECT_EQ(m.lastOperationOutcome()->result, OpOutcome::Result::succeeded);
}

TEST_F(ExtractionTest, ExtractingIntoAFolderThatHoldsTheSameNamesKeepsTheOldFiles) {
    Model& m = makeModel();
    const QString zip = archiveOf("photos.zip");
    testsupport::writeFile(dest + "/top.txt", "mine\n");
    prompts->alertAnswers = {1};

    extract(zip, dest);

    EXPECT_EQ(testsupport::readFile(dest + "/top.txt"), "mine\n");
    // A clash is solved by numbering the arriving file, starting at 1. New folders made for an
    // archive start at 2 instead, so the two rules should not be merged.
    EXPECT_EQ(testsupport::readFile(dest + "/top 1.txt"), "top level\n");
    EXPECT_TRUE(desktop->opened.isEmpty()); // "Close" does nothing more
    EXPECT_FALSE(m.errorMessage());
}

TEST_F(ExtractionTest, SelectionMapFollowsTheShownFolder) {
    Model& m = makeModel();
    open(archiveOf("photos.zip"));
    ASSERT_FALSE(m.entries().isEmpty());
    using Map = Model::EntryMap;
    // Each key is a path in the archive and each value the path below the destination. With docs
    // shown, its prefix falls away, so docs/img/a.png arrives as img/a.png.
    const Map docsImg = {
        {"docs/img", "img"}, {"docs/img/a.png", "img/a.png"}, {"docs/img/b.png", "img/b.png"}};
    const Map docsImgAtRoot = {{"docs/img", "docs/img"},
                               {"docs/img/a.png", "docs/img/a.png"},
                               {"docs/img/b.png", "docs/img/b.png"}};
    const struct {
        QSet<QString> selection;
        QString shown;
        // The cases cover slashes around a path, which change nothing, and an entry outside the
        // shown folder, which keeps its whole path. They also cover a folder selected together
        // with its parent, which adds no second entry, and "..", "" and "/", which select nothing.
        Map expected;
    } cases[] = {
        {{"docs/img"}, "docs", docsImg},
        {{"/docs/img/"}, "/docs/", docsImg},
        {{"docs/img"}, "", docsImgAtRoot},
        {{"docs/img/a.png"}, "docs/img", {{"docs/img/a.png", "a.png"}}},
        {{"docs/img/a.png"}, "", {{"docs/img/a.png", "docs/img/a.png"}}},
        {{"top.txt"}, "docs", {{"top.txt", "top.txt"}}},
        {{"docs", "docs/img"},
         "",
         {{"docs", "docs"},
          {"docs/readme.md", "docs/readme.md"},
          {"docs/img", "docs/img"},
          {"docs/img/a.png", "docs/img/a.png"},
          {"docs/img/b.png", "docs/img/b.png"}}},
        {{"..", "", "/"}, "docs", {}},
        {{}, "", {}},
    };
    for (const auto& c : cases) {
        m.setBrowserSelection(c.selection);
        EXPECT_EQ(m.expandedSelectedEntryMap(c.shown), c.expected)
            << QStringList(c.selection.begin(), c.selection.end()).join(",").toStdString() << " in "
            << c.shown.toStdString();
    }
}

// Folders are matched by their components, as the browser lists them: a member listed with a
// doubled slash lies in the folder the table shows it in, and a folder's name is no prefix of
// its neighbour's.
TEST_F(ExtractionTest, SelectionMapMatchesFoldersByComponents) {
    Model& m = makeModel();
    // The name is the last part that is not empty, so "/a/b/" is named b in spite of its final
    // slash.
    auto entry = [](const QString& path, bool folder = false) {
        return ArchiveEntry::make(path.section('/', -1, -1, QString::SectionSkipEmpty), path, 1,
                                  folder, std::nullopt);
    };
    // The listing is set directly, which allows spellings an ordinary archiver would not write.
    // The archive it names is not opened.
    Access::setListing(m, "/x/odd.zip",
                       {entry("/a/b/", true), entry("a//b/c.txt"), entry("a/b/d.txt"),
                        entry("a/./b/e.txt"), entry("ab/c"), entry("a/bc.txt")});
    m.setBrowserSelection({"a/b/", "a/bc.txt"});
    // The keys of the files keep the listed spelling, such as a//b/c.txt, while the values are
    // tidied to b/c.txt. ab/c is absent since it lies outside a/b, and a/bc.txt is there because
    // it was selected itself.
    EXPECT_EQ(m.expandedSelectedEntryMap("a/"), (Model::EntryMap{{"a/b", "b"},
                                                                 {"a//b/c.txt", "b/c.txt"},
                                                                 {"a/b/d.txt", "b/d.txt"},
                                                                 {"a/./b/e.txt", "b/e.txt"},
                                                                 {"a/bc.txt", "bc.txt"}}));
}

TEST_F(ExtractionTest, SelectedEntriesArriveUnderTheirFolderRelativePaths) {
    Model& m = makeModel();
    const QString zip = archiveOf("photos.zip");
    open(zip);
    m.settings()->setDefaultExtractionPath(dest);
    // The folder comes with slashes and the parent row is selected too, as a browser might pass
    // them. The row adds nothing and the folder brings its two images.
    m.setBrowserSelection({"/docs/img/", "..", "docs/readme.md"});
    prompts->alertAnswers = {1};

    // Named so that it lives until the task has finished.
    const QString shown = "docs";
    QCoro::Task<> task = m.extractSelectedWithPanel(shown);
    QCoro::waitFor(std::move(task));

    EXPECT_TRUE(prompts->panels.isEmpty()); // the default folder is used
    const auto all = treeSnapshot(source);
    // "<dir>" is how a snapshot marks a folder. No docs folder appears, because the paths are
    // relative to the folder shown.
    EXPECT_EQ(treeSnapshot(dest), (QMap<QString, QByteArray>{
                                      {"img", "<dir>"},
                                      {"img/a.png", all.value("docs/img/a.png")},
                                      {"img/b.png", all.value("docs/img/b.png")},
                                      {"readme.md", all.value("docs/readme.md")},
                                  }));
    EXPECT_EQ(m.statusText(), L10n::format("status.extractDone", dest));
}

TEST_F(ExtractionTest, ASelectionWithNothingToExtractShowsTheInfoAlertOnly) {
    Model& m = makeModel();
    // Something is selected but no archive is open, so the call ends before it looks at the
    // selection and leaves no message.
    m.setBrowserSelection({"top.txt"});
    const QString root;
    QCoro::waitFor(m.extractSelectedWithPanel(root)); // no archive: nothing at all
    EXPECT_FALSE(m.infoAlertMessage());

    open(archiveOf("photos.zip"));
    m.setBrowserSelection({"..", "/"});
    const QString docs = "docs";
    QCoro::waitFor(m.extractSelectedWithPanel(docs));

    // This hint goes to the info message and not to the error message, since nothing has failed.
    EXPECT_EQ(m.infoAlertMessage(), L10n::s("error.extractSelectionRequired"));
    EXPECT_FALSE(m.errorMessage());
    EXPECT_TRUE(prompts->panels.isEmpty());
    EXPECT_TRUE(prompts->alerts.isEmpty());
    EXPECT_TRUE(treeSnapshot(dest).isEmpty());
}

TEST_F(ExtractionTest, NoDestinationMeansNothingHappens) {
    Model& m = makeModel();
    open(archiveOf("photos.zip"));
    const QString statusBefore = m.statusText();
    prompts->openPanelAnswers = {{}}; // the folder panel is cancelled
    QCoro::waitFor(m.extractArchiveWithPanel());
    EXPECT_EQ(prompts->panels.size(), 1);
    // The cancel comes before the work starts, so not even the status text may have changed.
    EXPECT_EQ(m.statusText(), statusBefore);
    EXPECT_TRUE(m.historyStore()->records().isEmpty());
}

TEST_F(ExtractionTest, NewFolderNextToTheArchiveTakesTheFirstFreeNumber) {
    Model& m = makeModel();
    const QString zip = archiveOf("photos.zip");
    // Empty folders count as taken as well. With photos and photos 2 present, the archive goes to
    // photos 3, and the other two have to stay empty.
    QDir().mkpath(folder + "/photos");
    QDir().mkpath(folder + "/photos 2");
    prompts->alertAnswers = {1, 1};

    QCoro::waitFor(m.extractIntoSubfolder(zip, folder));
    EXPECT_EQ(treeSnapshot(folder + "/photos 3"), treeSnapshot(source));
    EXPECT_TRUE(treeSnapshot(folder + "/photos").isEmpty());
    EXPECT_TRUE(treeSnapshot(folder + "/photos 2").isEmpty());

    // Without an extension the first candidate is the archive itself.
    const QString bare = folder + "/backup";
    // A copy named just backup. A folder of that name cannot be made beside it, so the search
    // moves on to backup 2.
    QFile::copy(zip, bare);
    QCoro::waitFor(m.extractIntoSubfolder(bare, folder));
    EXPECT_EQ(treeSnapshot(folder + "/backup 2"), treeSnapshot(source));
}

TEST_F(ExtractionTest, RepeatingAnExtractionMovesItsHistoryLineToTheTop) {
    Model& m = makeModel();
    const QString a = archiveOf("a.zip");
    const QString b = archiveOf("b.7z", {"-t7z"});
    prompts->alertAnswers = {1, 1, 1};
    extract(a, testsupport::makeTempDir("d1"));
    extract(b, testsupport::makeTempDir("d2"));
    // The same archive into another folder: its record moves up instead of being added, which
    // leaves two records for three runs. The destination plays no part in telling records apart.
    extract(a, testsupport::makeTempDir("d3"));

    const auto records = m.historyStore()->records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].archivePath, a);
    EXPECT_EQ(records[1].archivePath, b);
}

TEST_F(ExtractionTest, PasswordIsAskedUntilItIsRightAndThenSaved) {
    Model& m = makeModel();
    m.settings()->setSaveExtractionPasswords(true);
    const QString zip = archiveOf("locked.zip", {"-tzip"}, QString("s3cret"));
    // The wrong password makes the model ask again instead of failing. The second request is a
    // warning, which tells the user that the first try was refused.
    prompts->passwordAnswers = {QString("wrong"), QString("s3cret")};
    prompts->alertAnswers = {1};

    extract(zip, dest);

    ASSERT_EQ(prompts->passwordRequests.size(), 2);
    EXPECT_EQ(prompts->passwordRequests[0].style, AlertStyle::informational);
    EXPECT_EQ(prompts->passwordRequests[1].style, AlertStyle::warning);
    EXPECT_TRUE(prompts->passwordRequests[0].informative.contains(L10n::s("purpose.extract")));
    EXPECT_EQ(treeSnapshot(dest), treeSnapshot(source));
    // One entry with the right password: the rejected one must not have been stored on the way.
    ASSERT_EQ(m.savedPasswordEntries().size(), 1);
    EXPECT_EQ(m.savedPasswordEntries().first().purpose,
              Model::SavedPasswordEntry::Purpose::extraction);
    EXPECT_EQ(m.savedPasswordEntries().first().password, "s3cret");
}

TEST_F(ExtractionTest, CancelledPasswordPromptIsNeitherSuccessNorFailure) {
    Model& m = makeModel();
    m.settings()->setSaveExtractionPasswords(true);
    Access::setSilentContextCommand(m, true);
    // With -mhe=on 7-Zip encrypts the file names too, so without the password not even the listing
    // can be read.
    const QString archive = archiveOf("locked.7z", {"-t7z", "-mhe=on"}, QString("s3cret"));
    // An empty answer is a cancelled prompt, which differs from an empty password.
    prompts->passwordAnswers = {std::nullopt};
    std::optional<OpOutcome> atEnd;
    QObject::connect(&m, &Model::isWorkingChanged, [&] {
        if (!m.isWorking() && !atEnd)
            atEnd = m.lastOperationOutcome();
    });

    extract(archive, dest);

    EXPECT_EQ(m.statusText(), L10n::s("status.cancelled"));
    EXPECT_TRUE(prompts->alerts.isEmpty());
    EXPECT_TRUE(m.historyStore()->records().isEmpty());
    EXPECT_TRUE(m.savedPasswordEntries().isEmpty());
    EXPECT_FALSE(m.fileManagerCommands()->lastSilentExtractionDestination());
    ASSERT_TRUE(atEnd); // the verdict is there when the busy flag goes
    EXPECT_EQ(atEnd->result, OpOutcome::Result::cancelled);
}

TEST_F(ExtractionTest, SilentSuccessHasNoAlertAndSilentFailureHasOne) {
    Model& m = makeModel();
    Access::setSilentContextCommand(m, true);
    std::optional<OpOutcome> atEnd;
    std::optional<QString> silentAtEnd;
    // Takes the outcome and the silent destination when the busy flag falls, because a listener
    // that reacts to that signal reads them right then.
    QObject::connect(&m, &Model::isWorkingChanged, [&] {
        if (!m.isWorking() && !atEnd) {
            atEnd = m.lastOperationOutcome();
            silentAtEnd = m.fileManagerCommands()->lastSilentExtractionDestination();
        }
    });

    extract(archiveOf("photos.zip"), dest);
    EXPECT_TRUE(prompts->alerts.isEmpty());
    EXPECT_EQ(treeSnapshot(dest), treeSnapshot(source));
    ASSERT_TRUE(atEnd);
    EXPECT_EQ(atEnd->result, OpOutcome::Result::succeeded);
    EXPECT_EQ(atEnd->destination, dest);
    EXPECT_EQ(silentAtEnd, dest);

    // A failure is shown even while silent, and never recorded as the silent destination.
    Model& fresh = makeModel();
    Access::setSilentContextCommand(fresh, true);
    prompts->alertAnswers = {0};
    const QString other = testsupport::makeTempDir("other");
    const QString broken = garbage("broken.zip");
    const std::optional<Model::EntryMap> whole;
    QCoro::waitFor(fresh.extractArchive(broken, other, whole));
    ASSERT_EQ(prompts->alerts.size(), 1);
    EXPECT_EQ(prompts->alerts.first().style, AlertStyle::warning);
    EXPECT_EQ(prompts->alerts.first().message, L10n::s("status.extractFailed"));
    // Checked on a new model, because the first one still holds the destination of its success and
    // could not show that the failure left none.
    EXPECT_FALSE(fresh.fileManagerCommands()->lastSilentExtractionDestination());
    ASSERT_TRUE(fresh.lastOperationOutcome());
    EXPECT_EQ(fresh.lastOperationOutcome()->result, OpOutcome::Result::failed);
}

// "Extract here" on a pipe named like an archive once left the worker waiting for a writer for
// good: it is refused as no archive, and the model is free again.
TEST_F(ExtractionTest, APipeNamedLikeAnArchiveIsRefusedOnTheSilentRoad) {
    Model& m = makeModel();
    Access::setSilentContextCommand(m, true);
    prompts->alertAnswers = {0};
    const QString pipe = testsupport::makeTempDir("pipes") + "/pipe.zip";
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does here. The file type has to be checked before the open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString other = testsupport::makeTempDir("other");
    QCoro::Task<> extraction = m.extractArchive(pipe, other, std::optional<Model::EntryMap>());
    // Waits with a limit of 30 seconds, since waitFor would hang along with a blocked worker and
    // take the whole test run with it.
    if (!waitUntil([&] { return !m.isWorking(); }, 30000)) {
        ADD_FAILURE() << "blocked on a pipe";
        // Let the stuck reader see an end so the test can finish.
        while (!waitUntil([&] { return !m.isWorking(); }, 100)) {
            // With O_NONBLOCK the open fails at once when nobody is reading, instead of blocking
            // this thread too. If it succeeds, closing it gives the reader its end of file. The
            // loop repeats this in case the worker opens the pipe again.
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    }
    // Finishes the task itself; the busy flag falling does not yet mean that the coroutine has
    // returned.
    QCoro::waitFor(extraction);
    ASSERT_EQ(prompts->alerts.size(), 1);
    EXPECT_EQ(prompts->alerts.first().informative,
              ArchiveEngineError::extractionFailed(L10n::format("engine.notAFile", "pipe.zip"))
                  .errorDescription());
    EXPECT_TRUE(treeSnapshot(other).isEmpty());
}

TEST_F(ExtractionTest, FailureShowsTheEnginesTextAndRecordsNothing) {
    Model& m = makeModel();
    prompts->alertAnswers = {0};
    extract(garbage("broken.zip"), dest);

    ASSERT_TRUE(m.errorMessage());
    EXPECT_FALSE(m.errorMessage()->isEmpty());
    EXPECT_EQ(m.statusText(), L10n::s("status.extractFailed"));
    ASSERT_EQ(prompts->alerts.size(), 1);
    // Alert and footer show the same text, so a reader of either learns the engine's reason.
    EXPECT_EQ(prompts->alerts.first().informative, *m.errorMessage());
    EXPECT_EQ(prompts->alerts.first().buttons, QStringList{L10n::s("common.ok")});
    EXPECT_TRUE(m.historyStore()->records().isEmpty());
    EXPECT_TRUE(treeSnapshot(dest).isEmpty());
}

// A tar read past damage, with a member that could not be made, is a failure that says so,
// with what could be read placed: a partial result is never announced as a full one.
TEST_F(ExtractionTest, ATarWithMembersLeftOutAndDamageReadPastIsAPartialFailure) {
    Model& m = makeModel();
    const QString tar = folder + "/worn.tar";
    // Tar works in blocks of 512 bytes. The header and data of a.txt fill the first two, so the
    // header of b.txt starts at 1024, and its checksum field lies 148 bytes further on. Changing a
    // bit there hides b.txt, and the reader has to find c.txt beyond it. The hard link h points to
    // a member that does not exist and cannot be made.
    const auto made = testsupport::run(
        "python3", {"-c", QStringLiteral(R"(
import io, tarfile
with tarfile.open('%1', 'w', format=tarfile.GNU_FORMAT) as t:
    for name, data in (('a.txt', b'a'), ('b.txt', b'b'), ('c.txt', b'c')):
        info = tarfile.TarInfo(name); info.size = len(data); t.addfile(info, io.BytesIO(data))
    link = tarfile.TarInfo('h'); link.type = tarfile.LNKTYPE; link.linkname = 'gone.txt'
    t.addfile(link)
data = bytearray(open('%1', 'rb').read())
data[1024 + 148] ^= 7  # the header of b.txt
open('%1', 'wb').write(bytes(data))
)")
                                      .arg(tar)});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    prompts->alertAnswers = {0};

    extract(tar, dest);

    // What could be read is kept although the run counts as failed. The keys of a QMap are sorted,
    // so the order is fixed.
    EXPECT_EQ(treeSnapshot(dest).keys(), (QStringList{"a.txt", "c.txt"}));
    ASSERT_TRUE(m.errorMessage());
    EXPECT_TRUE(m.errorMessage()->contains("worn.tar")) << m.errorMessage()->toStdString();
    EXPECT_TRUE(m.errorMessage()->contains(L10n::format("extract.error.notPlaced", "h")))
        << m.errorMessage()->toStdString();
    EXPECT_EQ(m.statusText(), L10n::s("status.extractFailed"));
    ASSERT_TRUE(m.lastOperationOutcome());
    EXPECT_EQ(m.lastOperationOutcome()->result, OpOutcome::Result::failed);
}

TEST_F(ExtractionTest, ByteFromTheListingOnlyForTheArchiveItBelongsTo) {
    Model& m = makeModel();
    const QString listed = archiveOf("listed.zip");
    const QString other = archiveOf("other.zip");
    open(listed);
    const qint64 all = 10 + 10 + 70000 + 1234; // top.txt, readme.md and the two images
    EXPECT_EQ(m.plannedExtractionBytes(listed, std::nullopt), all);
    // An empty map counts as no selection and gives the full 71254 bytes, not 0.
    EXPECT_EQ(m.plannedExtractionBytes(listed, Model::EntryMap{}), all);
    // The folder itself adds nothing and does not draw in its contents: a.png is not in the map,
    // so only the 1234 bytes of b.png count.
    EXPECT_EQ(m.plannedExtractionBytes(
                  listed, Model::EntryMap{{"docs/img", "img"}, {"docs/img/b.png", "img/b.png"}}),
              1234);
    // The sizes come from the listing, so another archive gives 0, even one with the same
    // contents.
    EXPECT_EQ(m.plannedExtractionBytes(other, std::nullopt), 0);

    // Extracting another archive than the listed one runs without a byte monitor.
    prompts->alertAnswers = {1, 1};
    const QString intoOther = testsupport::makeTempDir("o");
    const QString intoListed = testsupport::makeTempDir("l");
    const std::optional<Model::EntryMap> whole;
    // The archive that is not listed goes first. The recorded events add up, and after the other
    // run the list could no longer be empty.
    QCoro::waitFor(m.extractArchive(other, intoOther, whole));
    EXPECT_TRUE(diagnosticEvents("progress.monitor").isEmpty());
    QCoro::waitFor(m.extractArchive(listed, intoListed, whole));
    EXPECT_EQ(diagnosticEvents("progress.monitor"), QStringList{"planned=" + QString::number(all)});
}

// An ordinary folder plays the mounted volume, so the copying can be tested without mounting
// anything.
class MountedCopyTest : public ExtractionTest {
protected:
    void SetUp() override {
        ExtractionTest::SetUp();
        volume = testsupport::makeTempDir("volume");
        testsupport::writeFile(volume + "/notes.txt", "from the volume\n");
        testsupport::writeFile(volume + "/Photos/2024/a.jpg", "jpeg bytes");
        // A dot file at the top of the volume, which a whole copy has to leave out.
        testsupport::writeFile(volume + "/.hidden", "not for copying");
    }
    QString volume;
};

TEST_F(MountedCopyTest, CopyNeverReplacesWhatIsThere) {
    testsupport::writeFile(dest + "/notes.txt", "mine\n");
    // A file where the volume has a folder of the same name. The folder can neither be merged with
    // it nor replace it, so it becomes Photos 1 with its contents below.
    testsupport::writeFile(dest + "/Photos", "a file named Photos");
    const auto volumeBefore = treeSnapshot(volume);

    Model::copyMountedImageContents(volume, dest, std::nullopt);

    EXPECT_EQ(treeSnapshot(dest), (QMap<QString, QByteArray>{
                                      {"notes.txt", "mine\n"},
                                      {"notes 1.txt", "from the volume\n"},
                                      {"Photos", "a file named Photos"},
                                      {"Photos 1", "<dir>"},
                                      {"Photos 1/2024", "<dir>"},
                                      {"Photos 1/2024/a.jpg", "jpeg bytes"},
                                  }));
    // The volume is read and not changed: the files are copied, not moved.
    EXPECT_EQ(treeSnapshot(volume), volumeBefore);
}

TEST_F(MountedCopyTest, SelectionInsideAFolderCopiesJustThatPart) {
    Model::copyMountedImageContents(volume, dest, Model::EntryMap{{"Photos/2024/a.jpg", "a.jpg"}});
    EXPECT_EQ(treeSnapshot(dest), (QMap<QString, QByteArray>{{"a.jpg", "jpeg bytes"}}));

    const QString second = testsupport::makeTempDir("second");
    // The map names two nested folders but not the file inside. The file comes with its folder,
    // and 2024, reached through both entries, arrives once and without a numbered double.
    Model::copyMountedImageContents(
        volume, second, Model::EntryMap{{"Photos", "Photos"}, {"Photos/2024", "Photos/2024"}});
    EXPECT_EQ(treeSnapshot(second).keys(),
              QStringList({"Photos", "Photos/2024", "Photos/2024/a.jpg"}));
}

TEST_F(MountedCopyTest, DiskImageFallsBackToThePickedVolumeAndRemembersIt) {
    Model& m = makeModel();
    // The extension is in capitals and still has to be recognised as a disk image. The contents
    // cannot be read as an archive, which leads to the question for a volume.
    const QString image = garbage("Backup.DMG");
    prompts->alertAnswers = {0, 1}; // choose the volume; close the success alert
    prompts->openPanelAnswers = {{volume}};

    extract(image, dest);
    EXPECT_EQ(desktop->opened, QStringList{image}); // handed to the desktop to mount
    EXPECT_EQ(treeSnapshot(dest).value("notes.txt"), "from the volume\n");
    EXPECT_FALSE(treeSnapshot(dest).contains(".hidden"));
    EXPECT_EQ(m.statusText(), L10n::format("status.extractDone", dest));

    // The same image again: the remembered volume, no question.
    prompts->alerts.clear();
    // A single answer, for the success alert. A second question for the volume would raise the
    // alert count above one.
    prompts->alertAnswers = {1};
    const QString again = testsupport::makeTempDir("again");
    extract(image, again);
    EXPECT_EQ(prompts->alerts.size(), 1);
    EXPECT_EQ(treeSnapshot(again).value("Photos/2024/a.jpg"), "jpeg bytes");

    // The volume is gone: asked again; declining reports the failure.
    QDir(volume).removeRecursively();
    prompts->alerts.clear();
    // Button 1 declines to choose a volume, then 0 closes the failure alert.
    prompts->alertAnswers = {1, 0};
    extract(image, testsupport::makeTempDir("gone"));
    ASSERT_EQ(prompts->alerts.size(), 2);
    EXPECT_EQ(prompts->alerts[0].message, L10n::s("alert.dmgVolume.title"));
    EXPECT_EQ(prompts->alerts[1].message, L10n::s("status.extractFailed"));
    EXPECT_TRUE(m.errorMessage());
}

} // namespace
