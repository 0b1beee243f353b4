// Every member arrives as the archive holds it, whichever road reads the archive: the tool (zip,
// 7z) or the archive library (tar, RAR). Links are judged by one rule in the finished staged tree,
// names other systems treat as metadata are ordinary files, and folders and links keep their
// stored times.

#include "engines/EntryNames.h"
#include "engines/QuorvinEngine.h"

#include "ArchiveTestTools.h"
#include "support/Rar5Writer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using archivetest::errorOf;
using archivetest::mustRun;
using archivetest::pythonArchive;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// A path's bytes; a name in it may stand for bytes that are not UTF-8 (EntryNames).
QByteArray native(const QString& path) {
    return EntryNames::toBytes(path);
}

QByteArray linkTarget(const QString& path) {
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(native(path).constData(), target.data(), target.size());
    return n < 0 ? QByteArray() : target.left(n);
}

bool isLink(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The modification time of the item itself, a link's own included, in whole seconds.
qint64 ownTime(const QString& path) {
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec);
}

void setOwnTime(const QString& path, qint64 seconds) {
    const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

void makeLink(const QString& target, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_EQ(::symlink(native(target).constData(), native(path).constData()), 0);
}

// One archive of each road's formats from the tree `root` (its items "nm", "x", "l", "out", "abs"
// and whatever else is at the top): zip and 7z for the tool, tar for the library. `rar` adds the
// same members written by the test's own RAR writer.
QStringList archivesOf(const QString& root, const QString& dir, const QStringList& items) {
    QStringList archives;
    mustRun("7zz", QStringList{"a", "-tzip", "-snl", dir + "/a.zip"} + items, root);
    mustRun("7zz", QStringList{"a", "-t7z", "-snl", dir + "/a.7z"} + items, root);
    mustRun("tar", QStringList{"-cf", dir + "/a.tar"} + items, root);
    for (const char* kind : {"zip", "7z", "tar"})
        archives << dir + "/a." + kind;
    return archives;
}

} // namespace

// node_modules' links, a virtual environment's: links that go up but stay inside are made as
// stored on every road; an absolute target points at its place below the destination; a link
// that would lead out (by its names, or only through another link) is left out and named,
// and everything else is placed.
TEST(MembersAsStored, LinksThatStayInsideAreMadeAndOnlyTheOnesLeadingOutAreLeftOut) {
    const QString dir = makeTempDir("links");
    const QString root = dir + "/tree";
    writeFile(root + "/nm/ts/bin/tsc", "hello");
    makeLink("../ts/bin/tsc", root + "/nm/.bin/tsc");
    makeLink("..", root + "/nm/self");
    makeLink(".", root + "/x");
    makeLink("x/x/..", root + "/l");      // stays inside by its names, leads out through x
    makeLink("../../etc", root + "/out"); // leads out by its names
    makeLink("/etc/hostname", root + "/abs");
    QStringList archives = archivesOf(root, dir, {"nm", "x", "l", "out", "abs"});
    const QString rar = dir + "/a.rar";
    ASSERT_TRUE(testsupport::Rar5Writer()
                    .addFile("nm/ts/bin/tsc", "hello")
                    .addSymlink("nm/.bin/tsc", "../ts/bin/tsc")
                    .addSymlink("nm/self", "..")
                    .addSymlink("x", ".")
                    .addSymlink("l", "x/x/..")
                    .addSymlink("out", "../../etc")
                    .addSymlink("abs", "/etc/hostname")
                    .write(rar));
    archives << rar;

    QuorvinEngine engine;
    for (const QString& archive : archives) {
        SCOPED_TRACE(QFileInfo(archive).fileName().toStdString());
        const QString dest = dir + "/dest-" + QFileInfo(archive).suffix();
        const auto error = errorOf([&] { engine.extract(archive, dest, std::nullopt); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ArchiveEngineError::Kind::extractionFailed);
        EXPECT_EQ(error->detail(),
                  L10n::format(QStringLiteral("extract.error.notPlaced"), QString("l, out")));

        EXPECT_EQ(linkTarget(dest + "/nm/.bin/tsc"), "../ts/bin/tsc");
        EXPECT_EQ(readFile(dest + "/nm/.bin/tsc"), "hello");
        EXPECT_EQ(linkTarget(dest + "/nm/self"), "..");
        EXPECT_EQ(linkTarget(dest + "/x"), ".");
        EXPECT_EQ(QFileInfo(dest + "/abs").symLinkTarget(), dest + "/etc/hostname");
        EXPECT_FALSE(isLink(dest + "/l") || QFileInfo::exists(dest + "/l"));
        EXPECT_FALSE(isLink(dest + "/out") || QFileInfo::exists(dest + "/out"));
        EXPECT_TRUE(archivetest::leftovers(dest, ".brimvale-").isEmpty());
    }
}

// A selection of a link that leads out only from its new, shallower place is named as not
// placed, like any other, and a map naming a folder and its own members places them once.
TEST(MembersAsStored, SelectionsOfLinksAndOfFoldersWithTheirMembers) {
    const QString dir = makeTempDir("select");
    const QString root = dir + "/tree";
    writeFile(root + "/dir/a.txt", "a");
    writeFile(root + "/dir/sub/b.txt", "b");
    makeLink("/etc/hostname", root + "/dir/abs");
    const QStringList archives = archivesOf(root, dir, {"dir"});

    QuorvinEngine engine;
    for (const QString& archive : archives) {
        SCOPED_TRACE(QFileInfo(archive).fileName().toStdString());
        const QString suffix = QFileInfo(archive).suffix();
        const QString shallow = dir + "/shallow-" + suffix;
        const auto error = errorOf([&] {
            engine.extract(archive, shallow, std::nullopt,
                           QuorvinEngine::EntryMap{{"dir/abs", "abs"}});
        });
        if (suffix == "tar") {
            // The library writes an absolute target relative to the link's folder.
            ASSERT_TRUE(error);
            EXPECT_EQ(error->detail(),
                      L10n::format(QStringLiteral("extract.error.notPlaced"), QString("dir/abs")));
        } else {
            // The tool's absolute target names its place below the destination from anywhere.
            EXPECT_FALSE(error) << error->detail().toStdString();
            EXPECT_EQ(QFileInfo(shallow + "/abs").symLinkTarget(), shallow + "/etc/hostname");
        }

        const QString both = dir + "/both-" + suffix;
        engine.extract(archive, both, std::nullopt,
                       QuorvinEngine::EntryMap{{"dir", "copy"},
                                               {"dir/a.txt", "copy/a.txt"},
                                               {"dir/sub", "copy/sub"},
                                               {"dir/sub/b.txt", "elsewhere/b.txt"}});
        EXPECT_EQ(readFile(both + "/copy/a.txt"), "a");
        EXPECT_EQ(readFile(both + "/elsewhere/b.txt"), "b");
        EXPECT_TRUE(QFileInfo(both + "/copy/sub").isDir());
        EXPECT_FALSE(QFileInfo::exists(both + "/copy/sub/b.txt"));
        EXPECT_TRUE(isLink(both + "/copy/abs"));
    }
}

// "._name" files and "__MACOSX" folders are ordinary members of a tar or a RAR on this system.
TEST(MembersAsStored, NamesOtherSystemsUseForMetadataAreOrdinaryMembers) {
    const QString dir = makeTempDir("forks");
    const QString root = dir + "/tree";
    writeFile(root + "/__MACOSX/._top.bin", "fork");
    writeFile(root + "/docs/._readme.txt", "dot underscore");
    writeFile(root + "/docs/readme.txt", "readme");
    mustRun("tar", {"-cf", dir + "/a.tar", "__MACOSX", "docs"}, root);
    const QString rar = dir + "/a.rar";
    ASSERT_TRUE(testsupport::Rar5Writer()
                    .addFile("__MACOSX/._top.bin", "fork")
                    .addFile("docs/._readme.txt", "dot underscore")
                    .addFile("docs/readme.txt", "readme")
                    .write(rar));

    QuorvinEngine engine;
    for (const QString& archive : {dir + "/a.tar", rar}) {
        SCOPED_TRACE(QFileInfo(archive).fileName().toStdString());
        QStringList paths;
        for (const ArchiveEntry& e : engine.listContents(archive, std::nullopt))
            paths << e.path;
        EXPECT_TRUE(paths.contains("__MACOSX/._top.bin")) << paths.join(',').toStdString();
        EXPECT_TRUE(paths.contains("docs/._readme.txt")) << paths.join(',').toStdString();
        const QString dest = dir + "/dest-" + QFileInfo(archive).suffix();
        engine.extract(archive, dest, std::nullopt);
        EXPECT_EQ(readFile(dest + "/__MACOSX/._top.bin"), "fork");
        EXPECT_EQ(readFile(dest + "/docs/._readme.txt"), "dot underscore");
        EXPECT_EQ(readFile(dest + "/docs/readme.txt"), "readme");
    }
}

// Folders get their stored times once their contents are in, links their own; a folder holding
// an absolute link keeps its time when the link is aimed below the destination.
TEST(MembersAsStored, FoldersAndLinksKeepTheirStoredTimes) {
    const QString dir = makeTempDir("times");
    const QString root = dir + "/tree";
    writeFile(root + "/d/f.txt", "f");
    writeFile(root + "/d/sub/g.txt", "g");
    makeLink("f.txt", root + "/d/rel");
    makeLink("/etc/hostname", root + "/d/abs");
    // Made by the tool under -snld; one without that switch refuses it and the engine makes it.
    makeLink(".", root + "/d/here");
    // One the tool refuses, named in bytes that are not UTF-8.
    const QString latin1 = "/d/" + EntryNames::fromBytes("h\xE9re");
    makeLink("..", root + latin1);
    const qint64 folderTime = 1'500'000'000, subTime = 1'400'000'000, linkTime = 1'300'000'000;
    setOwnTime(root + "/d/rel", linkTime);
    setOwnTime(root + "/d/abs", linkTime);
    setOwnTime(root + "/d/here", linkTime);
    setOwnTime(root + latin1, linkTime);
    setOwnTime(root + "/d/sub", subTime);
    setOwnTime(root + "/d", folderTime);
    QStringList archives = archivesOf(root, dir, {"d"});
    archives.removeFirst(); // zip keeps no time of a link; the tool's road is the 7z
    mustRun("sh", {"-c", "gzip -c a.tar > a.tar.gz"}, dir);
    archives << dir + "/a.tar.gz";

    QuorvinEngine engine;
    for (const QString& archive : archives) {
        SCOPED_TRACE(QFileInfo(archive).fileName().toStdString());
        const QString dest = dir + "/dest-" + QFileInfo(archive).completeSuffix();
        engine.extract(archive, dest, std::nullopt);
        EXPECT_EQ(readFile(dest + "/d/rel"), "f");
        EXPECT_EQ(QFileInfo(dest + "/d/abs").symLinkTarget(), dest + "/etc/hostname");
        EXPECT_EQ(ownTime(dest + "/d"), folderTime);
        EXPECT_EQ(ownTime(dest + "/d/sub"), subTime);
        EXPECT_EQ(ownTime(dest + "/d/rel"), linkTime);
        EXPECT_EQ(ownTime(dest + "/d/abs"), linkTime);
        EXPECT_EQ(ownTime(dest + "/d/here"), linkTime);
        EXPECT_EQ(linkTarget(dest + latin1), "..");
        EXPECT_EQ(ownTime(dest + latin1), linkTime);
    }
}

// GNU tar stores a second name of a symbolic link as a hard link to it: both names arrive as
// the link, whether the whole archive or only the second name is extracted.
TEST(MembersAsStored, AHardLinkToASymbolicLinkIsMade) {
    const QString dir = makeTempDir("hardsym");
    const QString root = dir + "/tree";
    writeFile(root + "/f.txt", "data");
    makeLink("f.txt", root + "/sym");
    ASSERT_EQ(::link(QFile::encodeName(root + "/sym").constData(),
                     QFile::encodeName(root + "/other").constData()),
              0);
    const QString archive = dir + "/a.tar";
    mustRun("tar", {"-cf", archive, "f.txt", "sym", "other"}, root);

    QuorvinEngine engine;
    const QString whole = dir + "/whole";
    engine.extract(archive, whole, std::nullopt);
    EXPECT_EQ(linkTarget(whole + "/sym"), "f.txt");
    EXPECT_EQ(linkTarget(whole + "/other"), "f.txt");
    EXPECT_EQ(readFile(whole + "/other"), "data");

    const QString picked = dir + "/picked";
    engine.extract(archive, picked, std::nullopt, QuorvinEngine::EntryMap{{"other", "other"}});
    EXPECT_EQ(linkTarget(picked + "/other"), "f.txt");
}

// A pipe and a device stored in a tar are never made, but they are named as not placed, so the
// extraction that places everything else is not reported as complete; a selection of one alone
// says the same.
TEST(MembersAsStored, PipesAndDevicesAreNamedNotPassedOver) {
    const QString dir = makeTempDir("special");
    const QString archive = dir + "/a.tar";
    pythonArchive(QStringLiteral(R"(
import io, tarfile
with tarfile.open('%1', 'w') as t:
    data = tarfile.TarInfo('docs/notes.txt'); data.size = 5
    t.addfile(data, io.BytesIO(b'notes'))
    pipe = tarfile.TarInfo('docs/pipe'); pipe.type = tarfile.FIFOTYPE
    t.addfile(pipe)
    disk = tarfile.TarInfo('disk'); disk.type = tarfile.BLKTYPE; disk.devmajor = 8
    t.addfile(disk)
)")
                      .arg(archive));

    QuorvinEngine engine;
    const QString whole = dir + "/whole";
    auto error = errorOf([&] { engine.extract(archive, whole, std::nullopt); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail(),
              L10n::format(QStringLiteral("extract.error.notPlaced"), QString("docs/pipe, disk")));
    EXPECT_EQ(readFile(whole + "/docs/notes.txt"), "notes");
    EXPECT_FALSE(QFileInfo::exists(whole + "/docs/pipe") || isLink(whole + "/docs/pipe"));
    EXPECT_FALSE(QFileInfo::exists(whole + "/disk"));

    const QString picked = dir + "/picked";
    error = errorOf([&] {
        engine.extract(archive, picked, std::nullopt, QuorvinEngine::EntryMap{{"disk", "disk"}});
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail(),
              L10n::format(QStringLiteral("extract.error.notPlaced"), QString("disk")));
    EXPECT_FALSE(QFileInfo::exists(picked + "/disk"));
}

// A tool from before the switch that makes links which go up refuses the switch: the extraction
// runs without it.
TEST(MembersAsStored, AToolWithoutTheLinkSwitchStillExtracts) {
    const QString dir = makeTempDir("oldtool");
    writeFile(dir + "/tree/a.txt", "a");
    mustRun("7zz", {"a", "-tzip", dir + "/a.zip", "a.txt"}, dir + "/tree");
    archivetest::ScopedResources resources(archivetest::resourceRootWithTool(
        "#!/bin/sh\n"
        "for a in \"$@\"; do\n"
        "  if [ \"$a\" = -snld ]; then\n"
        "    printf 'Command Line Error:\\nIncorrect switch postfix:\\n-snld\\n' >&2; exit 7\n"
        "  fi\n"
        "done\n"
        "exec /usr/bin/7zz \"$@\"\n"));
    QuorvinEngine().extract(dir + "/a.zip", dir + "/dest", std::nullopt);
    EXPECT_EQ(readFile(dir + "/dest/a.txt"), "a");
}
