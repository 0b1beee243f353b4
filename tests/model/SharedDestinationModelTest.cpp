// The model's extraction roads into a folder the user shares with a group (mode 2775, no sticky
// bit), where another member may rename the destination and put a link to the user's private
// folder at its name while the job waits for a password. The destination opened or made when
// the job started is the one the items go into, wherever it was moved; what stands at its name
// by then is never followed.
#include "ModelTestSupport.h"
#include "SilentModeFakes.h"

#include "engines/QuorvinEngine.h"
#include "support/OtherMember.h"

#include <QScopeGuard>

#include <mutex>

#include <fcntl.h>
#include <unistd.h>

using namespace modeltest;
using namespace othermember;

namespace {

class SharedDestinationModelTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        window.install();
        home = testsupport::makeTempDir(QStringLiteral("home"));
        qputenv("HOME", QFile::encodeName(home));
    }
    void TearDown() override {
        QuorvinEngine::setToolRunHook({});
        ModelTest::TearDown();
        FakeWindowState::uninstall();
    }

    // Runs a file-manager command as the poll does, to its end.
    void perform(const FileManagerCommands::ContextCommand& command) {
        model->fileManagerCommands()->setContextCommandConsumedAt(clock->current);
        model->fileManagerCommands()->performContextCommand(command);
        ASSERT_TRUE(waitUntil([&] {
            return !model->fileManagerCommands()->silentContextCommand() && !model->isWorking();
        }));
    }

    FakeWindowState window;
    QString home;
};

} // namespace

TEST_F(SharedDestinationModelTest, TheFolderHeldFromTheStartTakesTheItemsWhateverStandsAtItsName) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as a second user needs root (CI runs the tests as root)";
    enum class Road { extractHere, desktop, chosen };
    struct Row {
        const char* label;
        Road road;
        // What the user has in the shared folder beforehand.
        const char* existing;
        // The folder the job makes or is given, which the other member moves aside.
        const char* destination;
    } rows[] = {
        {"extract here", Road::extractHere, nullptr, "proj"},
        {"extract here beside the user's proj", Road::extractHere, "proj", "proj 2"},
        {"extract to the Desktop", Road::desktop, nullptr, "proj"},
        {"a chosen folder that exists", Road::chosen, "dest", "dest"},
        {"a chosen folder that is made", Road::chosen, nullptr, "out"},
    };
    const QString source = makeSourceTree();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SharedFolder shared;
        const QString privateFolder = privateFolderWithSecret();
        const auto privateBefore = tree(privateFolder);
        if (row.existing)
            testsupport::writeFile(shared.path + "/" + row.existing + "/mine.txt", "mine");
        const QString archive = shared.path + "/proj.zip";
        makeArchive(archive, source, {"-tzip"}, QString("pw"));
        // The Desktop is the shared folder, reached through a link of the system's.
        QFile::remove(home + "/Desktop");
        ASSERT_TRUE(QFile::link(shared.path, home + "/Desktop"));

        // As the first run ends for want of a password, the other member moves the folder
        // aside and puts a link to the user's private folder at its name.
        const QByteArray name = row.destination;
        std::once_flag swapping;
        int swapStatus = -1;
        QuorvinEngine::setToolRunHook([&](const ToolRunRequest& request,
                                          QuorvinEngine::ToolRunMoment moment) {
            if (request.arguments.value(0) != "x" || moment != QuorvinEngine::ToolRunMoment::ended)
                return;
            std::call_once(swapping, [&] {
                swapStatus = asOtherUser([&] {
                    return ::renameat(shared.fd, name.constData(), shared.fd,
                                      (name + "-aside").constData()) == 0 &&
                                   ::symlinkat(native(privateFolder).constData(), shared.fd,
                                               name.constData()) == 0
                               ? 0
                               : 1;
                });
            });
        });
        const auto unhook = qScopeGuard([] { QuorvinEngine::setToolRunHook({}); });

        Model& m = makeModel();
        prompts->passwordAnswers = {QString("pw")};
        prompts->alertAnswers = {1};
        switch (row.road) {
        case Road::extractHere:
            perform({3, {archive}, false});
            break;
        case Road::desktop:
            perform({2, {archive}, false});
            break;
        case Road::chosen:
            QCoro::waitFor(m.extractArchive(archive, shared.path + "/" + row.destination));
            break;
        }

        ASSERT_EQ(swapStatus, 0);
        EXPECT_EQ(tree(privateFolder), privateBefore);
        ASSERT_TRUE(m.lastOperationOutcome());
        EXPECT_EQ(m.lastOperationOutcome()->result, Model::OperationOutcome::Result::succeeded)
            << m.errorMessage().value_or(QString()).toStdString();
        const QString moved = shared.path + "/" + row.destination + "-aside";
        EXPECT_EQ(testsupport::readFile(moved + "/docs/readme.md"), "# read me\n");
        EXPECT_TRUE(QFileInfo(shared.path + "/" + row.destination).isSymLink());
        if (row.existing && QString(row.existing) != row.destination) {
            EXPECT_EQ(tree(shared.path + "/" + row.existing).keys(), QStringList{"mine.txt"});
        }
    }
}
