#include "ModelTestSupport.h"

#include "engines/WorkFolder.h"
#include "model/PreviewFolders.h"
#include "model/PreviewPanel.h"
#include "model/PreviewedFile.h"
#include "text/L10n.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <condition_variable>
#include <mutex>

using namespace modeltest;

namespace {

// Stands in for the window side: holds what the model hands over, as the panel does.
class RecordingPanel final : public PreviewPanel {
public:
    QList<std::shared_ptr<PreviewedFile>> shown;

    void show(std::shared_ptr<PreviewedFile> file) override { shown.append(std::move(file)); }
};

// A Word document made the way an office program stores one: a zip package.
void makeDocx(const QString& path, const QByteArray& body) {
    const QString staging = testsupport::makeTempDir(QStringLiteral("docx"));
    testsupport::writeFile(
        staging + QStringLiteral("/word/document.xml"),
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
            body + "</w:body></w:document>");
    QDir().mkpath(QFileInfo(path).absolutePath());
    const auto result = testsupport::run(
        QStringLiteral("zip"), {QStringLiteral("-q"), path, QStringLiteral("word/document.xml")},
        staging);
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
}

void makePng(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(QSize(32, 24), QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(path, "PNG"));
}

QStringList previewFoldersOnDisk() {
    // Each test process has a temporary folder of its own, so these are this test's.
    return QDir(QDir::tempPath())
        .entryList({QLatin1String(PreviewPanel::folderPrefix) + QLatin1Char('*')},
                   QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

QString notFoundText() {
    return ArchiveEngineError::extractionFailed(L10n::s("error.previewFileNotFound"))
        .errorDescription();
}

class PreviewTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        PreviewPanel::install(panel);
        source = makeSourceTree();
        makeDocx(source + "/docs/report.docx",
                 "<w:p><w:r><w:t>&lt;i&gt;first&lt;/i&gt;</w:t></w:r></w:p>"
                 "<w:p><w:r><w:t>second</w:t></w:r></w:p>");
        makePng(source + "/pictures/photo.png");
        folder = testsupport::makeTempDir("archives");
    }
    void TearDown() override {
        ModelTest::TearDown();
        PreviewPanel::install(nullptr);
    }

    Model& openArchiveOf(const QStringList& switches = {"-t7z"},
                         const std::optional<QString>& password = std::nullopt) {
        Model& m = makeModel();
        const QString archive = folder + "/bundle.7z";
        makeArchive(archive, source, switches, password);
        open(archive);
        EXPECT_FALSE(m.entries().isEmpty());
        return m;
    }

    void preview(const QString& path) { QCoro::waitFor(model->previewEntry(path)); }

    std::shared_ptr<RecordingPanel> panel = std::make_shared<RecordingPanel>();
    QString source, folder;
};

} // namespace

TEST_F(PreviewTest, ADocumentReachesThePanelAsTextFromAFreshPrivateFolder) {
    Model& m = openArchiveOf();
    QList<WorkProgressState> begun;
    QList<bool> working;
    QObject::connect(&m, &Model::workProgressChanged, [&] {
        if (m.workProgress())
            begun << *m.workProgress();
    });
    QObject::connect(&m, &Model::isWorkingChanged, [&] { working << m.isWorking(); });

    preview("docs/report.docx");

    ASSERT_EQ(panel->shown.size(), 1);
    const PreviewedFile& shown = *panel->shown[0];
    // Markup in a document is text, never interpreted.
    EXPECT_EQ(shown.text(), QStringLiteral("<i>first</i>\nsecond"));
    EXPECT_EQ(shown.name(), QStringLiteral("report.docx"));
    const QStringList folders = previewFoldersOnDisk();
    ASSERT_EQ(folders.size(), 1);
    static const QRegularExpression name(
        "^brimvale-preview-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    EXPECT_TRUE(name.match(folders[0]).hasMatch()) << folders[0].toStdString();
    const QString folder = QDir::tempPath() + "/" + folders[0];
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
    // Only the member was extracted, and the panel reads that very file.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"docs"});
    EXPECT_EQ(QDir(folder + "/docs").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"report.docx"});
    EXPECT_TRUE(shown.path().startsWith("/proc/self/fd/")) << shown.path().toStdString();
    EXPECT_EQ(testsupport::readFile(shown.path()),
              testsupport::readFile(source + "/docs/report.docx"));

    EXPECT_EQ(m.statusText(), L10n::format("status.previewing", QStringLiteral("report.docx")));
    EXPECT_EQ(m.errorMessage(), std::nullopt);
    EXPECT_EQ(working, (QList<bool>{true, false}));
    ASSERT_EQ(begun.size(), 1);
    EXPECT_EQ(begun[0].kind, WorkProgressState::Kind::preview);
    EXPECT_EQ(begun[0].subject, QStringLiteral("docs/report.docx"));
    EXPECT_EQ(m.workProgress(), std::nullopt);
    EXPECT_TRUE(prompts->passwordRequests.isEmpty());
}

// The panel is told the date the archive holds for the member, not the copy's, which is only
// as old as the preview.
TEST_F(PreviewTest, ThePanelIsToldTheDateTheArchiveHoldsForTheMember) {
    const QDateTime stored = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    QFile member(source + "/docs/report.docx");
    ASSERT_TRUE(member.open(QIODevice::ReadWrite));
    ASSERT_TRUE(member.setFileTime(stored, QFileDevice::FileModificationTime));
    member.close();
    openArchiveOf();
    preview("docs/report.docx");
    ASSERT_EQ(panel->shown.size(), 1);
    ASSERT_TRUE(panel->shown[0]->modifiedAt());
    EXPECT_EQ(panel->shown[0]->modifiedAt()->toSecsSinceEpoch(), stored.toSecsSinceEpoch());
}

TEST_F(PreviewTest, AnImageOrAFolderIsShownItselfAndSlashesAtTheEndsNameTheSameMember) {
    Model& m = openArchiveOf();
    struct Case {
        QString path;
        QString shownRelative;
        bool isImage;
    };
    const QList<Case> cases = {
        {"pictures/photo.png", "pictures/photo.png", true},
        {"/pictures/photo.png", "pictures/photo.png", true},
        {"//pictures/photo.png/", "pictures/photo.png", true},
        {"docs/", "docs", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const qsizetype before = panel->shown.size();
        preview(c.path);
        ASSERT_EQ(panel->shown.size(), before + 1) << m.errorMessage().value_or("").toStdString();
        const PreviewedFile& shown = *panel->shown.last();
        EXPECT_EQ(shown.text(), std::nullopt);
        EXPECT_EQ(shown.name(), QFileInfo(c.shownRelative).fileName());
        EXPECT_EQ(shown.isFolder(), !c.isImage);
        if (c.isImage)
            EXPECT_EQ(QImageReader(shown.path()).size(), QSize(32, 24));
        else
            EXPECT_TRUE(QFileInfo(shown.path()).isDir());
        EXPECT_EQ(m.statusText(),
                  L10n::format("status.previewing", QFileInfo(c.shownRelative).fileName()));
        EXPECT_FALSE(m.isWorking());
    }
    // Every request extracts afresh into a folder of its own, which goes with its file.
    EXPECT_EQ(previewFoldersOnDisk().size(), cases.size());
    panel->shown.first()->close();
    EXPECT_EQ(previewFoldersOnDisk().size(), cases.size() - 1);
}

TEST_F(PreviewTest, AMemberThatIsNotThereFailsQuietlyAndLeavesNoFolder) {
    Model& m = openArchiveOf();
    // Each one would lead out of the preview folder, names nothing, or is not in the archive.
    const QStringList paths = {"../notes.txt", "docs/../../notes.txt", "docs/readme.md/..", "/", "",
                               "missing.txt"};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        preview(path);
        EXPECT_TRUE(panel->shown.isEmpty());
        EXPECT_EQ(m.statusText(), L10n::s("status.previewFailed"));
        ASSERT_TRUE(m.errorMessage());
        if (path != "missing.txt") {
            EXPECT_EQ(*m.errorMessage(), notFoundText());
        }
        EXPECT_FALSE(m.isWorking());
        EXPECT_EQ(m.workProgress(), std::nullopt);
        EXPECT_TRUE(previewFoldersOnDisk().isEmpty());
    }
    EXPECT_TRUE(prompts->alerts.isEmpty());
}

// Links stored in the archive arrive as links; one that leads out of the preview folder (here
// to an endless device) is never read or shown, and its folder goes.
TEST_F(PreviewTest, ALinkMemberLeadingOutIsNotFollowed) {
    ASSERT_TRUE(QFile::link("/dev/zero", source + "/zero.txt"));
    Model& m = openArchiveOf({"-t7z", "-snl"});
    preview("zero.txt");
    EXPECT_TRUE(panel->shown.isEmpty());
    EXPECT_EQ(m.statusText(), L10n::s("status.previewFailed"));
    EXPECT_EQ(m.errorMessage(), notFoundText());
    EXPECT_TRUE(previewFoldersOnDisk().isEmpty());
}

TEST_F(PreviewTest, WithoutAnArchiveNothingHappens) {
    Model& m = makeModel();
    QSignalSpy status(&m, &Model::statusTextChanged);
    QSignalSpy working(&m, &Model::isWorkingChanged);
    preview("notes.txt");
    EXPECT_TRUE(status.isEmpty());
    EXPECT_TRUE(working.isEmpty());
    EXPECT_TRUE(previewFoldersOnDisk().isEmpty());
}

// A preview asked for while an operation runs is refused: taking the busy flag would let one
// of the two end the other's busy state.
TEST_F(PreviewTest, APreviewWhileAnOperationRunsIsRefusedWithAStatusText) {
    Model& m = makeModel();
    const QString archive = folder + "/hidden.7z";
    makeArchive(archive, source, {"-t7z", "-mhe=on"}, QStringLiteral("pw"));
    bool sawRefusal = false;
    prompts->whilePrompting = [&] {
        if (prompts->passwordRequests.size() != 1)
            return;
        // Opening (listing needs the password) is under way.
        QCoro::waitFor(m.previewEntry("notes.txt"));
        sawRefusal = m.statusText() == L10n::s("status.previewBusy") && m.isWorking() &&
                     m.workProgress() && m.workProgress()->kind == WorkProgressState::Kind::loading;
    };
    prompts->passwordAnswers = {QStringLiteral("pw")};
    open(archive);
    EXPECT_TRUE(sawRefusal);
    EXPECT_TRUE(panel->shown.isEmpty());
    EXPECT_TRUE(previewFoldersOnDisk().isEmpty());
    // The open kept its busy state to its end, and the listing arrived.
    EXPECT_FALSE(m.isWorking());
    EXPECT_FALSE(m.entries().isEmpty());

    // Afterwards the same request goes through, with the password that listed the archive.
    prompts->whilePrompting = nullptr;
    preview("notes.txt");
    ASSERT_EQ(panel->shown.size(), 1);
    EXPECT_EQ(panel->shown[0]->text(), QStringLiteral("hello\n"));
    EXPECT_EQ(prompts->passwordRequests.size(), 1);
}

TEST_F(PreviewTest, APasswordIsAskedForThePreviewAndSavedWhenSavingIsOn) {
    Model& m = openArchiveOf({"-t7z"}, QStringLiteral("s3cret"));
    m.settings()->setSaveExtractionPasswords(true);
    bool refused = false;
    prompts->whilePrompting = [&] {
        QCoro::waitFor(m.previewEntry("docs/readme.md"));
        refused = m.statusText() == L10n::s("status.previewBusy") && m.isWorking();
    };
    prompts->passwordAnswers = {QStringLiteral("wrong"), QStringLiteral("s3cret")};
    preview("notes.txt");

    EXPECT_TRUE(refused);
    ASSERT_EQ(prompts->passwordRequests.size(), 2);
    EXPECT_TRUE(prompts->passwordRequests[0].informative.contains(
        L10n::format("alert.password.message", L10n::s("purpose.preview"))));
    ASSERT_EQ(panel->shown.size(), 1);
    EXPECT_EQ(panel->shown[0]->text(), QStringLiteral("hello\n"));
    EXPECT_EQ(m.statusText(), L10n::format("status.previewing", QStringLiteral("notes.txt")));
    ASSERT_EQ(m.savedPasswordEntries().size(), 1);
    EXPECT_EQ(m.savedPasswordEntries()[0].password, QStringLiteral("s3cret"));
    EXPECT_EQ(m.savedPasswordEntries()[0].purpose, Entry::Purpose::extraction);
}

TEST_F(PreviewTest, ACancelledPromptEndsReadyWithoutAnErrorOrAFolder) {
    Model& m = openArchiveOf({"-t7z"}, QStringLiteral("s3cret"));
    prompts->passwordAnswers = {std::nullopt};
    preview("notes.txt");
    EXPECT_TRUE(panel->shown.isEmpty());
    EXPECT_EQ(m.statusText(), L10n::s("status.ready"));
    EXPECT_EQ(m.errorMessage(), std::nullopt);
    EXPECT_FALSE(m.isWorking());
    EXPECT_TRUE(previewFoldersOnDisk().isEmpty());
}

TEST_F(PreviewTest, WithNoPanelInstalledTheFolderIsNotLeftBehind) {
    PreviewPanel::install(nullptr);
    Model& m = openArchiveOf();
    preview("docs/report.docx");
    EXPECT_EQ(m.statusText(), L10n::format("status.previewing", QStringLiteral("report.docx")));
    EXPECT_TRUE(previewFoldersOnDisk().isEmpty());
}

// A mounted disk-image volume is read in place: no folder, no password. Only regular files and
// folders whose real place is inside the volume are read or shown; a pipe would block the
// reader and a link could lead to an endless device or another folder.
TEST_F(PreviewTest, AMountedVolumeIsReadInPlaceAndOnlyItsOwnFilesAreRead) {
    const QString volume = testsupport::makeTempDir("volume");
    const QString outside = testsupport::makeTempDir("outside");
    testsupport::writeFile(volume + "/readme.txt", "in place\n");
    testsupport::writeFile(volume + "/inner/deep.txt", "deep\n");
    testsupport::writeFile(outside + "/secret.txt", "secret\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(volume + "/pipe.txt").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", volume + "/zero.txt"));
    ASSERT_TRUE(QFile::link(outside + "/secret.txt", volume + "/secret.txt"));
    ASSERT_TRUE(QFile::link(outside, volume + "/away"));
    ASSERT_TRUE(QFile::link("inner/deep.txt", volume + "/near.txt"));
    volumeLister = [](const QString&) {
        return QList<ArchiveEntry>{
            ArchiveEntry::make("readme.txt", "readme.txt", 9, false, std::nullopt)};
    };
    Model& m = makeModel();
    const QString image = folder + "/disk.dmg";
    testsupport::writeFile(image, QByteArray(4096, '\x5a'));
    prompts->alertAnswers = {0};
    prompts->openPanelAnswers = {{volume}};
    open(image);
    ASSERT_EQ(m.mountedImageRoots().value(image), volume);

    struct Case {
        QString path;
        QString shown; // the name shown; empty: not found
        std::optional<QString> text;
    };
    const QList<Case> cases = {
        {"readme.txt", "readme.txt", "in place\n"},
        {"/inner/", "inner", std::nullopt},
        {"near.txt", "near.txt", "deep\n"},
        {"pipe.txt", {}, std::nullopt},
        {"zero.txt", {}, std::nullopt},
        {"secret.txt", {}, std::nullopt},
        {"away/secret.txt", {}, std::nullopt},
        {"inner/../../outside", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        panel->shown.clear();
        preview(c.path);
        EXPECT_FALSE(m.isWorking());
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(panel->shown.isEmpty());
            EXPECT_EQ(m.errorMessage(), notFoundText());
            EXPECT_EQ(m.statusText(), L10n::s("status.previewFailed"));
            continue;
        }
        ASSERT_EQ(panel->shown.size(), 1);
        EXPECT_EQ(panel->shown[0]->name(), c.shown);
        EXPECT_EQ(panel->shown[0]->text(), c.text);
        EXPECT_EQ(panel->shown[0]->isFolder(), !c.text);
        EXPECT_EQ(m.errorMessage(), std::nullopt);
    }
    EXPECT_TRUE(previewFoldersOnDisk().isEmpty());
    EXPECT_TRUE(prompts->passwordRequests.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(volume + "/readme.txt"));
}

namespace {

// Holds the extraction until the test lets it end, and writes into the destination on both
// sides of the wait, as the real engine's merge does after its tool has run. No real run can be
// held at that point on demand.
class HeldEngine final : public ArchiveEngineProtocol {
public:
    QList<ArchiveEntry> listContents(const QString&, const std::optional<QString>&) override {
        return {ArchiveEntry::make("a.txt", "a.txt", 6, false, std::nullopt)};
    }
    void extract(const QString&, const QString& destination, const std::optional<QString>&,
                 const std::optional<EntryMap>&) override {
        QDir().mkpath(destination);
        QFile(destination + "/early.txt").open(QIODevice::WriteOnly);
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
        QDir().mkpath(destination);
        QFile late(destination + "/a.txt");
        late.open(QIODevice::WriteOnly);
        late.write("late\n");
        m_finished = true;
    }
    QString createArchive(const QStringList&, const QString& destination, CompressionFormat,
                          const std::optional<QString>&, const ArchiveProgressCallback&,
                          const ArchiveCreationOptions&) override {
        return destination;
    }

    bool entered() {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }
    bool finished() {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
    bool m_finished = false;
};

} // namespace

// The model going and the program quitting both give up a folder the engine is still filling.
TEST_F(PreviewTest, AFolderStillBeingFilledGoesWithTheModelOrAtQuit) {
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "model destroyed");
        const auto engine = std::make_shared<HeldEngine>();
        // Let go however the case ends, or the held work keeps the program from exiting.
        const auto letGo = qScopeGuard([&] { engine->release(); });
        Model& m = makeModel(engine);
        const QString archive = folder + "/held.zip";
        testsupport::writeFile(archive, "not read");
        open(archive);
        m.previewEntry("a.txt");
        ASSERT_TRUE(waitUntil([&] { return engine->entered(); }));
        ASSERT_EQ(previewFoldersOnDisk().size(), 1);

        if (quit) {
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
        } else {
            model.reset();
        }
        EXPECT_TRUE(previewFoldersOnDisk().isEmpty());
        engine->release();
        ASSERT_TRUE(waitUntil([&] { return engine->finished(); }));
        // What the engine wrote after the folder was given up is cleared up by the work itself.
        EXPECT_TRUE(waitUntil([&] { return previewFoldersOnDisk().isEmpty(); }));
        if (model) {
            EXPECT_TRUE(waitUntil([&] { return !model->isWorking(); }));
            EXPECT_EQ(model->statusText(), L10n::s("status.previewFailed"));
        }
        EXPECT_TRUE(panel->shown.isEmpty());
    }
}

// A member whose name is not UTF-8 (a Latin-1 tar) is previewed under the name a person reads,
// which the viewers can open; its folder, raw names and all, goes when nobody keeps it.
TEST_F(PreviewTest, ANameThatIsNotUtf8IsPreviewedAndItsFolderRemoved) {
    const QString archive = folder + "/latin1.tar";
    const auto made = testsupport::run(
        "python3", {"-c",
                    "import io, os, sys, tarfile\n"
                    "with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT,\n"
                    "                  errors='surrogateescape') as t:\n"
                    "    for name in (b'dir/caf\\xe9.txt', b'dir/caf\\xe8.txt'):\n"
                    "        info = tarfile.TarInfo(os.fsdecode(name)); info.size = 5\n"
                    "        t.addfile(info, io.BytesIO(name[-8:-3]))\n",
                    archive});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    Model& m = makeModel();
    open(archive);
    ASSERT_EQ(m.entries().size(), 2);

    preview(QStringLiteral("dir/caf\uEFE9.txt"));
    ASSERT_EQ(panel->shown.size(), 1) << m.errorMessage().value_or("").toStdString();
    EXPECT_EQ(panel->shown[0]->name(), QStringLiteral("café.txt"));
    EXPECT_EQ(testsupport::readFile(panel->shown[0]->path()), "caf\xe9.");
    EXPECT_EQ(m.statusText(), L10n::format("status.previewing", QStringLiteral("café.txt")));

    PreviewPanel::install(nullptr);
    preview(QStringLiteral("dir/"));
    EXPECT_EQ(m.statusText(), L10n::format("status.previewing", QStringLiteral("dir")));
    EXPECT_EQ(previewFoldersOnDisk().size(), 1); // the one the panel was handed
}

// ---------------------------------------------------------------------------------------------
// A process that dies with a decrypted copy on disk

namespace {

// Kills its own process as soon as the model hands it a file: nothing removes the copy.
class DyingPanel final : public PreviewPanel {
public:
    void show(std::shared_ptr<PreviewedFile>) override { ::kill(::getpid(), SIGKILL); }
};

} // namespace

// Run only by the test below, in a process of its own, with the temporary and state folders
// of that test.
TEST_F(PreviewTest, DISABLED_DiesWhileShowingAnEncryptedMember) {
    if (qEnvironmentVariableIsEmpty("BRIMVALE_TEST_TMP"))
        GTEST_SKIP();
    qputenv("TMPDIR", qgetenv("BRIMVALE_TEST_TMP"));
    qputenv("XDG_STATE_HOME", qgetenv("BRIMVALE_TEST_STATE"));
    PreviewPanel::install(std::make_shared<DyingPanel>());
    openArchiveOf({"-t7z", "-mhe=on"}, QStringLiteral("s3cret"));
    prompts->passwordAnswers = {QStringLiteral("s3cret")};
    preview("notes.txt");
    ADD_FAILURE() << "the panel did not end the process";
}

TEST_F(PreviewTest, TheDecryptedCopyOfAProcessThatDiedGoesAtTheNextStartOrPreview) {
    for (const char* road : {"start", "preview"}) {
        {
            testsupport::ScopedEnv tmp("BRIMVALE_TEST_TMP", QFile::encodeName(QDir::tempPath()));
            testsupport::ScopedEnv state("BRIMVALE_TEST_STATE", qgetenv("XDG_STATE_HOME"));
            testsupport::run(
                QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=PreviewTest.DISABLED_DiesWhileShowingAnEncryptedMember"});
        }
        const QStringList left = previewFoldersOnDisk();
        ASSERT_EQ(left.size(), 1) << road;
        EXPECT_EQ(testsupport::readFile(QDir::tempPath() + "/" + left.first() + "/notes.txt"),
                  "hello\n");

        // The copy of a preview that is still shown (this process's) is left alone.
        PreviewFolders live;
        const QString shown = live.create()->shownPath();
        if (QByteArray(road) == "start") {
            FolderRecord::removeAbandoned();
        } else {
            PreviewFolders other;
            other.remove(other.create());
        }
        EXPECT_TRUE(waitUntil([&] {
            return previewFoldersOnDisk() == QStringList{QFileInfo(shown).fileName()};
        })) << road
            << previewFoldersOnDisk().join(' ').toStdString();
        live.removeAll();
        EXPECT_TRUE(previewFoldersOnDisk().isEmpty()) << road;
    }
}

// The window's preview road seen from outside: brimvale-bench prints the bytes of the file the
// viewer is handed, and a preview that cannot be made ends with the program's own message. The
// closed preview leaves nothing in the temporary folder.
TEST_F(PreviewTest, TheBenchPrintsWhatTheViewerReads) {
    const QString bench = QCoreApplication::applicationDirPath() + "/brimvale-bench";
    if (!QFileInfo(bench).isExecutable())
        GTEST_SKIP() << "built without the benchmarks";
    const QString archive = folder + "/hidden.7z";
    makeArchive(archive, source, {"-t7z", "-mhe=on"}, QStringLiteral("s3cret"));
    // What the window says of each failure.
    Model& m = makeModel();
    prompts->passwordAnswers = {"wrong", "wrong", "wrong"};
    open(archive);
    ASSERT_TRUE(m.errorMessage());
    const QString wrongPassword = *m.errorMessage();

    struct Case {
        const char* label;
        QByteArray password; // empty: none given
        QString member;
        QByteArray printed; // on standard output; empty: the run fails
        QString message;
    };
    const QList<Case> cases = {
        {"a text member", "s3cret", "notes.txt", "hello\n", {}},
        {"an image",
         "s3cret",
         "/pictures/photo.png",
         testsupport::readFile(source + "/pictures/photo.png"),
         {}},
        {"a wrong password", "wrong", "notes.txt", {}, wrongPassword},
        {"no password",
         {},
         "notes.txt",
         {},
         ArchiveEngineError::passwordRequired().errorDescription()},
        {"a member that is not there", "s3cret", "../notes.txt", {}, notFoundText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString temp = testsupport::makeTempDir("bench-tmp");
        const testsupport::ScopedEnv tmpdir("TMPDIR", QFile::encodeName(temp));
        const QStringList options =
            c.password.isEmpty() ? QStringList() : QStringList{"--password-stdin"};
        const auto result = testsupport::run(
            bench, QStringList{"preview"} + options + QStringList{archive, c.member}, {},
            c.password.isEmpty() ? QByteArray() : c.password + "\n");
        EXPECT_EQ(result.out, c.printed);
        if (c.printed.isEmpty()) {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_TRUE(QString::fromUtf8(result.err).contains("error: " + c.message))
                << result.err.toStdString();
        } else {
            EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        }
        EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
    }
}
