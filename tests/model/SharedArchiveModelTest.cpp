// An archive the user reads from a folder she shares with a group (mode 2775, no sticky bit),
// where another member may put a link to her private archive at its name, or something else may
// stand there by the time a later step of the job looks again. The job reads what it opened at
// its one look, on every road an archive takes: a link in the shared folder is never followed,
// and nothing of what is put there afterwards is ever read.
#include "ModelTestSupport.h"
#include "SilentModeFakes.h"

#include "engines/ArchiveTestTools.h"
#include "engines/HeldArchive.h"
#include "model/PreviewPanel.h"
#include "model/PreviewedFile.h"
#include "support/OtherMember.h"
#include "support/Rar5Writer.h"

#include <QScopeGuard>

#include <mutex>

#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

using namespace modeltest;
using namespace othermember;

namespace {

// What the user's private archive holds in place of the shared one's text.
const QByteArray kPrivateText = "her private notes\n";
const QByteArray kSharedText = "read me\n";

enum class Road {
    zip,
    tarGz,
    sevenZipWithPassword, // its second pass, after the password, reads the same file
    rarByLibrary,
    stubInFront,
    disguisedZip,   // read from a repaired copy
    splitZip,       // two volumes, found by name
    preview,        // of the archive shown, after its listing
    fileManagerHere // the file manager's "extract here"
};

class RecordingPanel final : public PreviewPanel {
public:
    QList<std::shared_ptr<PreviewedFile>> shown;
    void show(std::shared_ptr<PreviewedFile> file) override { shown.append(std::move(file)); }
};

// The archive's file names for `road`: the one the job is given first.
QStringList archiveNames(Road road) {
    switch (road) {
    case Road::tarGz:
        return {"team.tar.gz"};
    case Road::sevenZipWithPassword:
        return {"team.7z"};
    case Road::rarByLibrary:
        return {"team.rar"};
    case Road::splitZip:
        return {"team.zip.001", "team.zip.002"};
    default:
        return {"team.zip"};
    }
}

// Writes the archive of `road` into `folder`, holding docs/readme.txt with `text`. The volumes of
// a split zip begin with the same bytes whatever `text` is, so that one set's second volume
// completes the other's first into an archive that reads well.
void makeArchiveFor(Road road, const QString& folder, const QByteArray& text) {
    const QString source = testsupport::makeTempDir("source");
    testsupport::writeFile(source + "/docs/readme.txt", text);
    const QString archive = folder + "/" + archiveNames(road).constFirst();
    switch (road) {
    case Road::tarGz:
        archivetest::mustRun("tar", {"czf", archive, "docs"}, source);
        break;
    case Road::sevenZipWithPassword:
        makeArchive(archive, source, {"-t7z"}, QString("pw"));
        break;
    case Road::rarByLibrary: {
        testsupport::Rar5Writer w;
        const QDateTime time(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC);
        w.addDirectory("docs", time).addFile("docs/readme.txt", text, time);
        ASSERT_TRUE(w.write(archive));
        break;
    }
    case Road::stubInFront:
    case Road::disguisedZip: {
        archivetest::mustRun("7zz", {"a", "-tzip", "-mx0", archive, "docs"}, source);
        QByteArray bytes = testsupport::readFile(archive);
        if (road == Road::stubInFront)
            bytes.prepend(archivetest::noise(5000, 7)); // a program in front, as a self-extractor
        else
            ASSERT_FALSE(archivetest::disguise(bytes).isEmpty());
        testsupport::writeFile(archive, bytes);
        break;
    }
    case Road::splitZip: {
        testsupport::writeFile(source + "/a-pad.bin", archivetest::noise(200000, 3));
        const utimbuf fixed{1600000000, 1600000000};
        ASSERT_EQ(::utime(native(source + "/a-pad.bin").constData(), &fixed), 0);
        archivetest::mustRun("7zz",
                             {"a", "-tzip", "-mx0", "-v150000b", folder + "/team.zip", "a-pad.bin",
                              "docs/readme.txt"},
                             source);
        break;
    }
    default:
        archivetest::mustRun("7zz", {"a", "-tzip", archive, "docs"}, source);
        break;
    }
}

class SharedArchiveModelTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        window.install();
        home = testsupport::makeTempDir(QStringLiteral("home"));
        qputenv("HOME", QFile::encodeName(home));
        PreviewPanel::install(panel);
    }
    void TearDown() override {
        HeldArchive::setOpenedHook({});
        ModelTest::TearDown();
        PreviewPanel::install(nullptr);
        FakeWindowState::uninstall();
    }

    struct Ran {
        bool succeeded = false;
        QByteArray readme; // what the job gave of docs/readme.txt
    };

    // Runs the job of `road` on the archive `archive` in the shared folder, to its end.
    Ran runJob(Road road, const QString& archive, const QString& sharedPath) {
        Model& m = makeModel();
        prompts->alertAnswers = {1, 1};
        if (road == Road::sevenZipWithPassword)
            prompts->passwordAnswers = {QString("pw")};
        Ran ran;
        switch (road) {
        case Road::preview:
            open(archive);
            QCoro::waitFor(m.previewEntry("docs/readme.txt"));
            if (!panel->shown.isEmpty()) {
                ran.succeeded = true;
                ran.readme = panel->shown.constFirst()->text().value_or(QString()).toUtf8();
            }
            return ran;
        case Road::fileManagerHere:
            m.fileManagerCommands()->setContextCommandConsumedAt(clock->current);
            m.fileManagerCommands()->performContextCommand({3, {archive}, false});
            EXPECT_TRUE(waitUntil([&] {
                return !m.fileManagerCommands()->silentContextCommand() && !m.isWorking();
            }));
            ran.readme = testsupport::readFile(sharedPath + "/team/docs/readme.txt");
            break;
        default:
            QCoro::waitFor(m.extractArchive(archive, sharedPath + "/out"));
            ran.readme = testsupport::readFile(sharedPath + "/out/docs/readme.txt");
            break;
        }
        ran.succeeded = m.lastOperationOutcome() && m.lastOperationOutcome()->result ==
                                                        Model::OperationOutcome::Result::succeeded;
        return ran;
    }

    // Whether anything in the shared folder but the archives themselves holds the private text.
    static QStringList privateTextIn(const QString& sharedPath) {
        QStringList found;
        const auto items = tree(sharedPath);
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            if (!it.key().startsWith("team.") && it.value().contains(kPrivateText))
                found << it.key();
        }
        return found;
    }

    static constexpr Road kRoads[] = {
        Road::zip,          Road::tarGz,       Road::sevenZipWithPassword,
        Road::rarByLibrary, Road::stubInFront, Road::disguisedZip,
        Road::splitZip,     Road::preview,     Road::fileManagerHere};

    static const char* label(Road road) {
        static const char* const labels[] = {"zip",
                                             "tar.gz",
                                             "7z with a password, second pass",
                                             "rar by the library",
                                             "zip with a stub in front",
                                             "disguised zip, repaired",
                                             "split zip, second volume",
                                             "preview after the listing",
                                             "file manager's extract here"};
        return labels[int(road)];
    }

    FakeWindowState window;
    QString home;
    std::shared_ptr<RecordingPanel> panel = std::make_shared<RecordingPanel>();
};

} // namespace

TEST_F(SharedArchiveModelTest, AnotherMembersLinkAtTheArchivesNameIsRefusedOnEveryRoad) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as a second user needs root (CI runs the tests as root)";
    for (const Road road : kRoads) {
        SCOPED_TRACE(label(road));
        SharedFolder shared;
        const QString privateFolder = privateFolderWithSecret();
        makeArchiveFor(road, shared.path, kSharedText);
        makeArchiveFor(road, privateFolder, kPrivateText);
        const auto privateBefore = tree(privateFolder);
        // Before the job starts he moves the user's archive (of a split set, its last volume)
        // aside and links its name to her private one.
        const QByteArray name = native(archiveNames(road).constLast());
        ASSERT_EQ(replaceWithLink(shared.fd, name, name + "-aside", privateFolder + "/" + name), 0);

        const Ran ran =
            runJob(road, shared.path + "/" + archiveNames(road).constFirst(), shared.path);

        EXPECT_EQ(tree(privateFolder), privateBefore);
        EXPECT_EQ(privateTextIn(shared.path), QStringList());
        EXPECT_NE(ran.readme, kPrivateText);
        EXPECT_FALSE(ran.succeeded) << "read through a link he put there";
        const QString said = model->errorMessage().value_or(QString());
        EXPECT_TRUE(said.contains(
            L10n::format("open.error.archiveLink", shared.path + "/" + QFile::decodeName(name))))
            << said.toStdString();
        model.reset();
    }
}

TEST_F(SharedArchiveModelTest, WhatIsPutAtTheArchivesNameAfterTheJobOpenedItIsNeverRead) {
    for (const Road road : kRoads) {
        SCOPED_TRACE(label(road));
        SharedFolder shared;
        const QString privateFolder = privateFolderWithSecret();
        makeArchiveFor(road, shared.path, kSharedText);
        makeArchiveFor(road, privateFolder, kPrivateText);
        // Once the job has opened the archive, it (of a split set, its last volume) is renamed
        // aside and another archive put at its name.
        const QString name = archiveNames(road).constLast();
        std::once_flag swapping;
        bool swapped = false;
        HeldArchive::setOpenedHook([&](const HeldArchive&) {
            std::call_once(swapping, [&] {
                swapped =
                    QFile::rename(shared.path + "/" + name, shared.path + "/" + name + "-aside") &&
                    QFile::copy(privateFolder + "/" + name, shared.path + "/" + name);
            });
        });
        const auto unhook = qScopeGuard([] { HeldArchive::setOpenedHook({}); });

        const Ran ran =
            runJob(road, shared.path + "/" + archiveNames(road).constFirst(), shared.path);

        ASSERT_TRUE(swapped);
        EXPECT_EQ(privateTextIn(shared.path), QStringList());
        EXPECT_TRUE(ran.succeeded) << model->errorMessage().value_or(QString()).toStdString();
        EXPECT_EQ(ran.readme, kSharedText);
        model.reset();
    }
}
