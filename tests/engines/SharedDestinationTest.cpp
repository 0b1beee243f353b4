// A destination given by its path in a folder the user shares with a group (mode 2775, no sticky
// bit): another member can put a link of theirs at the name the extraction is to make, or on the
// way to it, or rename a link of the user's own there. The way is walked as it stands when the
// job starts and a link in the shared folder is never followed, whoever made it: the job fails in
// the program's words and nothing lands where the link leads, on every road an archive takes.
#include "engines/QuorvinEngine.h"
#include "text/L10n.h"

#include "ArchiveTestTools.h"
#include "support/OtherMember.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

using archivetest::errorOf;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

using namespace othermember;

enum class Road { zip, rarLibrary, stubInFront };

// An archive holding docs/readme.txt, read on `road`.
QString archiveFor(Road road) {
    const QString dir = makeTempDir("archives");
    if (road == Road::rarLibrary)
        return sampleRar(dir);
    const QString src = makeTempDir("src");
    writeFile(src + "/docs/readme.txt", "read me\n");
    const QString archive = dir + "/proj.zip";
    archivetest::mustRun("7zz", {"a", "-tzip", archive, "docs"}, src);
    if (road == Road::stubInFront) {
        // A program in front of the zip, as a self-extracting archive has.
        writeFile(archive, archivetest::noise(5000, 7) + readFile(archive));
    }
    return archive;
}

} // namespace

TEST(SharedDestination, AWayThroughALinkInTheSharedFolderIsRefusedWhoeverMadeIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as a second user needs root (CI runs the tests as root)";
    enum class Way {
        theirLinkAtTheNewName, // "S/out" is their link to the user's private folder
        theirLinkOnTheWay,     // "S/in" is their link to it, and "S/in/out" is asked for
        ownLinkOnTheWay, // "S/in" is the user's own link to a folder of hers, which another member
                         // may have renamed there from anywhere in the shared folder
    };
    struct Row {
        const char* label;
        Road road;
        Way way;
    } rows[] = {
        {"a zip into a new folder at their link", Road::zip, Way::theirLinkAtTheNewName},
        {"a rar by the library into a new folder at their link", Road::rarLibrary,
         Way::theirLinkAtTheNewName},
        {"a zip with a stub in front into a new folder at their link", Road::stubInFront,
         Way::theirLinkAtTheNewName},
        {"a zip through their link on the way", Road::zip, Way::theirLinkOnTheWay},
        {"a zip through the user's own link on the way", Road::zip, Way::ownLinkOnTheWay},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SharedFolder shared;
        const QString privateFolder = privateFolderWithSecret();
        const QString ownFolder = makeTempDir("own");
        const auto privateBefore = tree(privateFolder);
        const QByteArray linkName = row.way == Way::theirLinkAtTheNewName ? "out" : "in";
        const QByteArray linkTarget =
            native(row.way == Way::ownLinkOnTheWay ? ownFolder : privateFolder);
        if (row.way == Way::ownLinkOnTheWay) {
            ASSERT_EQ(::symlinkat(linkTarget.constData(), shared.fd, linkName.constData()), 0);
        } else {
            ASSERT_EQ(asOtherUser([&] {
                          return ::symlinkat(linkTarget.constData(), shared.fd,
                                             linkName.constData());
                      }),
                      0);
        }
        const auto sharedBefore = tree(shared.path);
        const QString destination =
            shared.path + (row.way == Way::theirLinkAtTheNewName ? "/out" : "/in/out");

        const auto failed = errorOf(
            [&] { QuorvinEngine().extract(archiveFor(row.road), destination, std::nullopt); });

        EXPECT_EQ(tree(privateFolder), privateBefore);
        EXPECT_FALSE(QFileInfo::exists(ownFolder + "/out"));
        if (!failed) {
            ADD_FAILURE() << "the extraction went where their link leads";
            continue;
        }
        EXPECT_EQ(failed->kind(), ArchiveEngineError::Kind::extractionFailed);
        EXPECT_EQ(failed->detail(), L10n::format(QStringLiteral("extract.error.destinationLink"),
                                                 shared.path + "/" + QString(linkName)));
        // Nothing was made or left in the shared folder either.
        EXPECT_EQ(tree(shared.path), sharedBefore);
    }
}
