// The file manager's "compress to a zip here" into the user's own folder inside a folder her
// group shares: the free name is picked in the folder as it stood when the job started, the zip
// lands there whatever is moved or put in its place meanwhile, and nothing is ever replaced.
#include "ModelTestSupport.h"

#include "engines/QuorvinEngine.h"
#include "support/OtherMember.h"

#include <QScopeGuard>

#include <unistd.h>

using namespace modeltest;
using namespace othermember;

namespace {

using Model = ArchiveWorkspaceModel;

class SharedPlacementModelTest : public ModelTest {};

} // namespace

TEST_F(SharedPlacementModelTest, ZipHereLandsInTheFolderOfTheStartUnderAFreeName) {
    enum class Meanwhile { swappedForLink, nameTaken };
    struct Row {
        const char* label;
        Meanwhile meanwhile;
        QString placedAt; // below the shared folder
    };
    const Row rows[] = {
        // The other member moves "proj" aside and links her private folder in its place.
        {"swapped for a link", Meanwhile::swappedForLink, "proj.moved/docs.zip"},
        // Something of hers appears at the free name while the zip is written.
        {"the free name taken", Meanwhile::nameTaken, "proj/docs 2.zip"},
    };
    const QString src = makeSourceTree();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.meanwhile == Meanwhile::swappedForLink && ::geteuid() != 0) {
            std::printf("%s: passed over, acting as a second user needs root\n", row.label);
            continue;
        }
        Model& m = makeModel();
        const SharedFolder shared;
        const QString privateFolder = privateFolderWithSecret();
        testsupport::writeFile(privateFolder + "/docs.zip", "older");
        const auto privateBefore = tree(privateFolder);
        ASSERT_TRUE(QDir().mkpath(shared.path + "/proj"));

        int status = -1;
        QuorvinEngine::setToolRunHook(
            [&](const ToolRunRequest& request, QuorvinEngine::ToolRunMoment moment) {
                if (request.arguments.value(0) != "a" ||
                    moment != QuorvinEngine::ToolRunMoment::starting)
                    return;
                if (row.meanwhile == Meanwhile::nameTaken) {
                    testsupport::writeFile(shared.path + "/proj/docs.zip", "mine");
                    status = 0;
                    return;
                }
                status = replaceWithLink(shared.fd, "proj", "proj.moved", privateFolder);
            });
        const auto unhook = qScopeGuard([] { QuorvinEngine::setToolRunHook({}); });
        prompts->alertAnswers = {1};

        QCoro::waitFor(m.compressSources({src + "/docs"}, shared.path + "/proj"));

        ASSERT_EQ(status, 0);
        ASSERT_TRUE(m.lastOperationOutcome());
        EXPECT_EQ(m.lastOperationOutcome()->result, Model::OperationOutcome::Result::succeeded)
            << m.lastOperationOutcome()->errorText.toStdString();
        // Where it went is what the model reports and keeps.
        const QString placed = shared.path + "/" + row.placedAt;
        EXPECT_EQ(m.historyStore()->records().value(0).archivePath, placed);
        EXPECT_EQ(m.lastOperationOutcome()->archivePath, placed);
        open(placed);
        EXPECT_EQ(entryPaths(), QStringList({"docs", "docs/readme.md"}));
        if (row.meanwhile == Meanwhile::nameTaken) {
            EXPECT_EQ(testsupport::readFile(shared.path + "/proj/docs.zip"), "mine");
        }
        EXPECT_EQ(tree(privateFolder), privateBefore);
    }
}
