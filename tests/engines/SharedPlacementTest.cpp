// A new archive is placed into the folder the user chose as it stood when the job started. In a
// folder she shares with a group (mode 2775, no sticky bit) another member can move her own
// folder aside while the archive is written and put a link to her private folder in its place:
// the archive still goes into the folder she chose, and nothing behind the link is touched.
#include "engines/ArchiveDestination.h"
#include "engines/HeldFolder.h"
#include "engines/QuorvinEngine.h"
#include "engines/WorkFolder.h"
#include "text/L10n.h"

#include "ArchiveTestTools.h"
#include "support/OtherMember.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using archivetest::errorOf;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::ScopedEnv;
using testsupport::writeFile;

namespace {

using namespace othermember;

// What `folder` holds (names starting with `prefix`), by name, one string.
std::string entries(const QString& folder, const QString& prefix = {}) {
    return QDir(folder)
        .entryList({prefix + "*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                   QDir::Name)
        .join(' ')
        .toStdString();
}

// A rar on PATH that writes what the real one would not be here to write.
QString rarStandIn() {
    const QString bin = makeTempDir("bin");
    archivetest::makeExecutable(bin + "/rar", "#!/bin/sh\nnext=0\nfor a; do\n"
                                              "  if [ $next = 1 ]; then printf 'RAR!' > \"$a\"; "
                                              "break; fi\n"
                                              "  [ \"$a\" = -- ] && next=1\ndone\n");
    return bin;
}

// What `archive` holds of the sample tree's docs/readme.txt.
QByteArray readmeIn(const QString& archive, CompressionFormat format) {
    if (format == CompressionFormat::rar)
        return readFile(archive);
    const QString check = makeTempDir("check");
    archivetest::mustRun("7zz", {"x", "-o" + check, archive});
    if (format == CompressionFormat::xz)
        archivetest::mustRun(
            "7zz", {"x", "-o" + check, check + "/" + QFileInfo(archive).completeBaseName()});
    return readFile(check + "/docs/readme.txt");
}

// A folder on a file system of its own (/dev/shm), removed again; none where there is no such.
struct MemoryFolder {
    QString path;
    explicit MemoryFolder(const QString& besides) {
        const QString shm = QStringLiteral("/dev/shm");
        if (!QFileInfo(shm).isDir() || WorkFolder::sameFileSystem(shm, besides))
            return;
        path = shm + "/brimvale-test-" + QFileInfo(makeTempDir("m")).fileName();
        QDir().mkpath(path);
    }
    ~MemoryFolder() {
        if (!path.isEmpty())
            WorkFolder::removeTree(path);
    }
};

enum class Meanwhile {
    swappedForLink, // the other member moves "proj" aside and links the private folder in
    removed,        // the other member removes the empty "proj" and links the private folder in
    nameTaken,      // something of the user's appears at the free name she chose
    linkedBefore,   // before the job starts, "proj" is moved aside and the private folder linked in
};
enum class Temp {
    sameFileSystem,  // the work folder in the temporary folder, a rename away
    otherFileSystem, // the work folder beside the archive, in the chosen folder
    sharedInMemory,  // the shared folder and the temporary folder on one memory file system, the
                     // private folder on another
};
struct Row {
    const char* label;
    CompressionFormat format;
    Meanwhile meanwhile;
    Temp temp;
};

// Creates S/proj/backup.<extension> of `src`'s docs while `row.meanwhile` happens as writing
// starts; `memory`: a folder on another file system than the test's own.
void createWhileSomethingHappens(const Row& row, const QString& src, const QString& memory) {
    QString temp = makeTempDir("temp");
    if (row.temp != Temp::sameFileSystem) {
        temp = memory + "/" + QFileInfo(temp).fileName();
        QDir().mkpath(temp);
    }
    std::optional<SharedFolder> sharedHolder;
    if (row.temp == Temp::sharedInMemory)
        sharedHolder.emplace(temp + "/shared");
    else
        sharedHolder.emplace();
    const SharedFolder& shared = *sharedHolder;
    const ScopedEnv tmpdir("TMPDIR", native(temp));
    std::optional<ScopedEnv> path;
    if (row.format == CompressionFormat::rar)
        path.emplace("PATH", native(rarStandIn()) + ":/usr/bin:/bin");

    const QString name = "backup." + CompressionFormats::fileExtension(row.format);
    const QString privateFolder = privateFolderWithSecret();
    writeFile(privateFolder + "/" + name, "older");
    const auto privateBefore = tree(privateFolder);
    ASSERT_TRUE(QDir().mkpath(shared.path + "/proj"));
    const QString archive = shared.path + "/proj/" + name;

    bool happened = false;
    int otherMemberStatus = -1;
    if (row.meanwhile == Meanwhile::linkedBefore) {
        happened = true;
        otherMemberStatus = replaceWithLink(shared.fd, "proj", "proj.moved", privateFolder);
    }
    const auto progress = [&](ArchiveProgressPhase phase, std::optional<double>) {
        if (phase != ArchiveProgressPhase::writing || happened)
            return;
        happened = true;
        switch (row.meanwhile) {
        case Meanwhile::swappedForLink:
        case Meanwhile::removed:
            otherMemberStatus = replaceWithLink(
                shared.fd, "proj", row.meanwhile == Meanwhile::removed ? "" : "proj.moved",
                privateFolder);
            break;
        case Meanwhile::nameTaken:
            writeFile(archive, "mine");
            break;
        case Meanwhile::linkedBefore:
            break;
        }
    };
    const std::optional<ArchiveEngineError> failed = errorOf([&] {
        QuorvinEngine().createArchive({src + "/docs"}, archive, row.format, std::nullopt, progress,
                                      {});
    });
    ASSERT_TRUE(happened);

    switch (row.meanwhile) {
    case Meanwhile::swappedForLink:
        ASSERT_FALSE(failed) << failed->detail().toStdString();
        ASSERT_EQ(otherMemberStatus, 0);
        // In the folder she chose, wherever it was moved to, and nothing else there.
        EXPECT_EQ(entries(shared.path + "/proj.moved"), name.toStdString());
        EXPECT_EQ(readmeIn(shared.path + "/proj.moved/" + name, row.format),
                  row.format == CompressionFormat::rar ? "RAR!" : "read me\n");
        break;
    case Meanwhile::removed:
        ASSERT_EQ(otherMemberStatus, 0);
        ASSERT_TRUE(failed);
        EXPECT_EQ(*failed, ArchiveEngineError::compressionFailed(
                               L10n::format(QStringLiteral("compress.error.destinationFolderGone"),
                                            shared.path + "/proj")));
        break;
    case Meanwhile::linkedBefore:
        // Another user's link is no choice of hers: nothing is written, and she is told why.
        ASSERT_EQ(otherMemberStatus, 0);
        ASSERT_TRUE(failed);
        EXPECT_EQ(*failed,
                  ArchiveEngineError::compressionFailed(L10n::format(
                      QStringLiteral("compress.error.destinationLink"), shared.path + "/proj")));
        EXPECT_EQ(entries(shared.path + "/proj.moved"), "");
        break;
    case Meanwhile::nameTaken:
        // A name she chose herself is never given to anything else: nothing is replaced, and
        // nothing is left behind.
        ASSERT_TRUE(failed);
        EXPECT_EQ(*failed, ArchiveEngineError::compressionFailed(L10n::format(
                               QStringLiteral("compress.error.destinationTaken"), archive)));
        EXPECT_EQ(readFile(archive), "mine");
        EXPECT_EQ(entries(shared.path + "/proj"), name.toStdString());
        break;
    }
    if (row.meanwhile != Meanwhile::nameTaken) {
        // The other member's link is as they left it, and nothing else is in the shared folder.
        EXPECT_EQ(QFileInfo(shared.path + "/proj").symLinkTarget(), privateFolder);
        EXPECT_EQ(entries(shared.path),
                  row.meanwhile == Meanwhile::removed ? "proj" : "proj proj.moved");
    }
    // Nothing behind the link, nor the older archive there, was touched.
    EXPECT_EQ(tree(privateFolder), privateBefore);
    EXPECT_EQ(entries(temp, "brimvale-"), "");
}

} // namespace

TEST(SharedPlacement, TheArchiveGoesIntoTheFolderChosenAtTheStartWhateverIsDoneThereMeanwhile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as a second user needs root (CI runs the tests as root)";
    const Row rows[] = {
        {"zip", CompressionFormat::zip, Meanwhile::swappedForLink, Temp::sameFileSystem},
        {"7z", CompressionFormat::sevenZip, Meanwhile::swappedForLink, Temp::sameFileSystem},
        {"tar", CompressionFormat::tar, Meanwhile::swappedForLink, Temp::sameFileSystem},
        {"tar.xz", CompressionFormat::xz, Meanwhile::swappedForLink, Temp::sameFileSystem},
        {"rar", CompressionFormat::rar, Meanwhile::swappedForLink, Temp::sameFileSystem},
        {"7z, work folder beside", CompressionFormat::sevenZip, Meanwhile::swappedForLink,
         Temp::otherFileSystem},
        {"tar.xz, work folder beside", CompressionFormat::xz, Meanwhile::swappedForLink,
         Temp::otherFileSystem},
        {"7z, link across file systems", CompressionFormat::sevenZip, Meanwhile::swappedForLink,
         Temp::sharedInMemory},
        {"zip, folder removed", CompressionFormat::zip, Meanwhile::removed, Temp::sameFileSystem},
        {"7z, the name taken", CompressionFormat::sevenZip, Meanwhile::nameTaken,
         Temp::sameFileSystem},
        {"tar.xz, the name taken", CompressionFormat::xz, Meanwhile::nameTaken,
         Temp::sameFileSystem},
        {"7z, their link there before the start", CompressionFormat::sevenZip,
         Meanwhile::linkedBefore, Temp::sameFileSystem},
        {"tar.xz, their link there before the start", CompressionFormat::xz,
         Meanwhile::linkedBefore, Temp::sameFileSystem},
    };
    const QString src = makeTempDir("src");
    archivetest::makeSampleTree(src);
    const MemoryFolder memory(src);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.temp != Temp::sameFileSystem && memory.path.isEmpty()) {
            std::printf("%s: passed over, no second file system\n", row.label);
            continue;
        }
        createWhileSomethingHappens(row, src, memory.path);
    }
}

// Where the work folder could not be made beside the archive (a file system that keeps no
// private folders), the archive crosses file systems as a copy: made under a hidden name in the
// folder held from the start, then renamed there, by the same rules as a rename.
TEST(SharedPlacement, ACopyAcrossFileSystemsIsMadeAndNamedInTheHeldFolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as a second user needs root (CI runs the tests as root)";
    const MemoryFolder memory(makeTempDir("work"));
    if (memory.path.isEmpty())
        GTEST_SKIP() << "no second file system";
    struct CopyRow {
        const char* label;
        Meanwhile meanwhile;
        QString freeNameStem;
        QString placedAt; // below the shared folder; empty: the job fails
    };
    const CopyRow rows[] = {
        {"swapped for a link", Meanwhile::swappedForLink, {}, "proj.moved/backup.7z"},
        {"the user's name taken", Meanwhile::nameTaken, {}, {}},
        {"the program's name taken", Meanwhile::nameTaken, "backup", "proj/backup 2.7z"},
    };
    for (const CopyRow& row : rows) {
        SCOPED_TRACE(row.label);
        [&] {
            const SharedFolder shared;
            const QString privateFolder = privateFolderWithSecret();
            writeFile(privateFolder + "/backup.7z", "older");
            const auto privateBefore = tree(privateFolder);
            ASSERT_TRUE(QDir().mkpath(shared.path + "/proj"));
            const QString archive = shared.path + "/proj/backup.7z";
            const HeldFolder work =
                HeldFolder::make(HeldFolder::openExisting(memory.path),
                                 QFileInfo(makeTempDir("w")).fileName().toUtf8(), 0700,
                                 HeldFolder::Access::privateToUser);
            const auto removeWork = qScopeGuard([&] { work.remove(); });
            writeFile(work.path() + "/new.7z", "new");

            ArchiveDestination destination(archive, CompressionFormat::sevenZip, row.freeNameStem);
            if (row.meanwhile == Meanwhile::swappedForLink) {
                ASSERT_EQ(replaceWithLink(shared.fd, "proj", "proj.moved", privateFolder), 0);
            } else {
                writeFile(archive, "mine");
            }
            QString placed;
            const std::optional<ArchiveEngineError> failed =
                errorOf([&] { placed = destination.place(work.descriptor(), "new.7z"); });

            if (row.placedAt.isEmpty()) {
                ASSERT_TRUE(failed);
                EXPECT_EQ(*failed,
                          ArchiveEngineError::compressionFailed(L10n::format(
                              QStringLiteral("compress.error.destinationTaken"), archive)));
                EXPECT_EQ(readFile(archive), "mine");
            } else {
                ASSERT_FALSE(failed) << failed->detail().toStdString();
                EXPECT_EQ(placed, shared.path + "/" + row.placedAt);
                EXPECT_EQ(readFile(shared.path + "/" + row.placedAt), "new");
            }
            // No hidden copy is left in either place.
            const QString folder =
                shared.path +
                (row.meanwhile == Meanwhile::swappedForLink ? "/proj.moved" : "/proj");
            EXPECT_EQ(entries(folder, "."), "");
            EXPECT_EQ(tree(privateFolder), privateBefore);
        }();
    }
}
