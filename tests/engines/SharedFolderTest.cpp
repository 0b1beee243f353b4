// Work in a folder the user shares with a group (mode 2775, no sticky bit, as teams use): another
// member, who has no rights on the user's own files, can rename anything in it while a run goes
// and put something else in the place of the program's folders. Whatever they put there, the run
// goes on in the folders it made, and nothing of the user's is written to, moved, or removed.
#include "engines/QuorvinEngine.h"
#include "engines/WorkFolder.h"

#include "ArchiveTestTools.h"
#include "support/OtherMember.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cstdio>
#include <mutex>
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

// What the other user puts in the place of the folder named `name` in the shared folder, having
// renamed it to `aside`.
enum class Swap {
    ownFolderLinkingOut, // a folder of theirs whose "out" is a link to the user's private folder
    usersOwnFolder,      // the user's folder "photos", which they cannot empty themselves
    linkOut,             // a link to the user's private folder
    ownEmptyFolder,      // an empty folder of theirs, open to all, to read what lands there
};

int swapAs(int shared, const QByteArray& name, const QByteArray& aside, Swap swap,
           const QByteArray& privateFolder) {
    const QByteArray linkInside = name + "/out";
    return asOtherUser([&] {
        if (::renameat(shared, name.constData(), shared, aside.constData()) != 0)
            return 1;
        switch (swap) {
        case Swap::ownFolderLinkingOut:
            return ::mkdirat(shared, name.constData(), 0777) == 0 &&
                           ::symlinkat(privateFolder.constData(), shared, linkInside.constData()) ==
                               0
                       ? 0
                       : 2;
        case Swap::usersOwnFolder:
            return ::renameat(shared, "photos", shared, name.constData()) == 0 ? 0 : 3;
        case Swap::linkOut:
            return ::symlinkat(privateFolder.constData(), shared, name.constData()) == 0 ? 0 : 4;
        case Swap::ownEmptyFolder:
            return ::mkdirat(shared, name.constData(), 0777) == 0 &&
                           ::fchmodat(shared, name.constData(), 0777, 0) == 0
                       ? 0
                       : 5;
        }
        return 6;
    });
}

enum class Road {
    all,
    selection,
    sideBySide,
    library,
    disguised,
    newDestination,
    creation,
    tarCreation
};
enum class When { toolStarts, toolEnded, writingStarts };

struct Row {
    const char* label;
    Road road;
    When when;
    Swap swap;
};

// The project's sample tree (docs/readme.txt among it), ready to archive.
QString sampleSource() {
    const QString src = makeTempDir("src");
    archivetest::makeSampleTree(src);
    return src;
}

QString sampleArchive(Road road) {
    const QString dir = makeTempDir("archives");
    if (road == Road::library)
        return sampleRar(dir);
    const QString src = sampleSource();
    if (road == Road::sideBySide) {
        // Large enough to be shared out among runs side by side, where there are cores for it.
        for (int i = 0; i < 3; ++i)
            writeFile(src + QStringLiteral("/big/part%1.bin").arg(i),
                      archivetest::noise(6 * 1024 * 1024, quint32(i)));
    }
    const QString archive = dir + "/sample.zip";
    QStringList items{"docs"};
    if (road == Road::sideBySide)
        items << "big";
    archivetest::mustRun("7zz", QStringList{"a", "-tzip", "-mx0", archive} + items, src);
    if (road == Road::disguised) {
        // Its signatures altered: it is read from a repaired copy.
        QByteArray bytes = readFile(archive);
        EXPECT_FALSE(archivetest::disguise(bytes).isEmpty());
        writeFile(archive, bytes);
    }
    return archive;
}

} // namespace

TEST(SharedFolder, WhatTheOtherMemberPutsInThePlaceOfTheProgramsFoldersIsNeverReached) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as a second user needs root (CI runs the tests as root)";
    const Row rows[] = {
        {"extraction, their folder linking out, as the tool starts", Road::all, When::toolStarts,
         Swap::ownFolderLinkingOut},
        {"extraction, their folder linking out, before placing", Road::all, When::toolEnded,
         Swap::ownFolderLinkingOut},
        {"extraction, the user's folder, as the tool starts", Road::all, When::toolStarts,
         Swap::usersOwnFolder},
        {"extraction, the user's folder, before placing", Road::all, When::toolEnded,
         Swap::usersOwnFolder},
        {"selection, their folder linking out", Road::selection, When::toolStarts,
         Swap::ownFolderLinkingOut},
        {"selection, the user's folder, before placing", Road::selection, When::toolEnded,
         Swap::usersOwnFolder},
        {"side-by-side runs, their folder linking out", Road::sideBySide, When::toolStarts,
         Swap::ownFolderLinkingOut},
        {"library road, their folder linking out", Road::library, When::toolEnded,
         Swap::ownFolderLinkingOut},
        {"a disguised zip, their folder linking out", Road::disguised, When::toolStarts,
         Swap::ownFolderLinkingOut},
        {"a new destination swapped for a link", Road::newDestination, When::toolStarts,
         Swap::linkOut},
        {"creation beside the archive, their empty folder", Road::creation, When::toolStarts,
         Swap::ownEmptyFolder},
        {"tar creation beside the archive, their empty folder", Road::tarCreation,
         When::writingStarts, Swap::ownEmptyFolder},
    };
    // Creation works beside the archive only when the temporary folder is on another file
    // system, as a tmpfs /tmp is.
    const QString memoryTemp = "/dev/shm/brimvale-test-" + QFileInfo(makeTempDir("t")).fileName();
    QDir().mkpath(memoryTemp);
    const auto removeTemp = qScopeGuard([&] { QDir(memoryTemp).removeRecursively(); });

    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const bool creating = row.road == Road::creation || row.road == Road::tarCreation;
        SharedFolder shared;
        if (creating && (!QFileInfo(memoryTemp).isDir() ||
                         WorkFolder::sameFileSystem(memoryTemp, shared.path))) {
            std::printf("%s: passed over, no second file system for the temporary folder\n",
                        row.label);
            continue;
        }
        std::optional<ScopedEnv> temp;
        if (creating)
            temp.emplace("TMPDIR", native(memoryTemp));

        const QString privateFolder = privateFolderWithSecret();
        writeFile(shared.path + "/photos/photo.jpg", "photo");
        const auto privateBefore = tree(privateFolder);
        const auto photosBefore = tree(shared.path + "/photos");

        // Where the program makes the folder the other member swaps, and its prefix.
        const QString destination =
            row.road == Road::newDestination ? shared.path + "/newdest" : shared.path;
        const QString swappedIn = row.road == Road::newDestination ? shared.path : destination;
        const QString prefix = row.road == Road::creation      ? ".brimvale-create-"
                               : row.road == Road::tarCreation ? ".brimvale-tar-"
                                                               : ".brimvale-extract-";
        std::mutex swapping;
        bool swapped = false;
        int swapStatus = -1;
        QString theirs;
        std::optional<timespec> theirsChangedAt;
        auto swapNow = [&] {
            const std::lock_guard guard(swapping);
            if (swapped)
                return;
            swapped = true;
            const QString name = row.road == Road::newDestination
                                     ? QStringLiteral("newdest")
                                     : entryStartingWith(swappedIn, prefix);
            if (name.isEmpty())
                return;
            swapStatus = swapAs(shared.fd, native(name), native(name) + "-aside", row.swap,
                                native(privateFolder));
            theirs = swappedIn + "/" + name;
            theirsChangedAt = changedAt(theirs);
        };
        QuorvinEngine::setToolRunHook(
            [&](const ToolRunRequest& request, QuorvinEngine::ToolRunMoment moment) {
                const QString command = request.arguments.value(0);
                if (command != (creating ? "a" : "x"))
                    return;
                if ((row.when == When::toolStarts &&
                     moment == QuorvinEngine::ToolRunMoment::starting) ||
                    (row.when == When::toolEnded && moment == QuorvinEngine::ToolRunMoment::ended))
                    swapNow();
            });
        const auto unhook = qScopeGuard([] { QuorvinEngine::setToolRunHook({}); });

        std::optional<ArchiveEngineError> failed;
        if (creating) {
            const QString src = sampleSource();
            const CompressionFormat format =
                row.road == Road::creation ? CompressionFormat::sevenZip : CompressionFormat::xz;
            const QString archive =
                shared.path + "/made." + CompressionFormats::fileExtension(format);
            failed = errorOf([&] {
                QuorvinEngine().createArchive(
                    {src + "/docs"}, archive, format, std::nullopt,
                    [&](ArchiveProgressPhase phase, std::optional<double>) {
                        if (row.when == When::writingStarts &&
                            phase == ArchiveProgressPhase::writing)
                            swapNow();
                    },
                    {});
            });
            ASSERT_FALSE(failed) << failed->detail().toStdString();
            const QString check = makeTempDir("check");
            archivetest::mustRun("7zz", {"x", "-o" + check, archive});
            if (format == CompressionFormat::xz)
                archivetest::mustRun("7zz", {"x", "-o" + check, check + "/made.tar"});
            EXPECT_EQ(readFile(check + "/docs/readme.txt"), "read me\n");
        } else {
            const QString archive = sampleArchive(row.road);
            std::optional<QuorvinEngine::EntryMap> only;
            if (row.road == Road::selection)
                only = QuorvinEngine::EntryMap{{"docs/readme.txt", "readme.txt"}};
            failed =
                errorOf([&] { QuorvinEngine().extract(archive, destination, std::nullopt, only); });
            ASSERT_FALSE(failed) << failed->detail().toStdString();
            // The items are in the folder the run made, wherever it was moved to.
            const QString placed =
                row.road == Road::newDestination ? shared.path + "/newdest-aside" : destination;
            EXPECT_EQ(readFile(placed +
                               (row.road == Road::selection ? "/readme.txt" : "/docs/readme.txt")),
                      "read me\n");
        }

        ASSERT_TRUE(swapped);
        ASSERT_EQ(swapStatus, 0);
        // Nothing of the user's was written to or taken away, and the other member's folder
        // never held anything of this run.
        EXPECT_EQ(tree(privateFolder), privateBefore);
        const QString photos = row.swap == Swap::usersOwnFolder ? theirs : shared.path + "/photos";
        EXPECT_EQ(tree(photos), photosBefore);
        if (row.swap == Swap::ownFolderLinkingOut || row.swap == Swap::ownEmptyFolder) {
            EXPECT_TRUE(sameTime(changedAt(theirs), theirsChangedAt));
            EXPECT_EQ(tree(theirs).keys().join(' ').toStdString(),
                      row.swap == Swap::ownEmptyFolder ? "" : "out");
        }
        if (row.swap == Swap::linkOut) {
            EXPECT_TRUE(QFileInfo(theirs).isSymLink());
        }
        QDir(memoryTemp).removeRecursively();
        QDir().mkpath(memoryTemp);
    }
}
