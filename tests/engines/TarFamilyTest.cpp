// Archives the engine reads through the archive library: the tar family (plain and compressed)
// in the first place, and RAR, which the tool cannot open. What comes out is checked against
// bsdtar, which reads the same files with the same library through a road of its own, and for
// links against where they really lead.

#include "engines/ArchiveLibraryFallback.h"
#include "engines/QuorvinEngine.h"

#include "ArchiveTestTools.h"
#include "support/Rar5Writer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

using archivetest::mustRun;
using archivetest::pythonArchive;
using testsupport::makeTempDir;
using testsupport::patternBytes;
using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

namespace {

// Every item under `root`: "D" for a folder, "F:<bytes>" for a file, "L:<target>" for a link
// with its target as it is stored (never followed).
QMap<QString, QByteArray> treeOf(const QString& root) {
    QMap<QString, QByteArray> tree = archivetest::snapshot(root);
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        if (!it.value().startsWith("L:"))
            continue;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(QFile::encodeName(root + "/" + it.key()).constData(),
                                     target.data(), target.size());
        it.value() = "L:" + target.left(std::max<ssize_t>(n, 0));
    }
    return tree;
}

// The permission bits of every item under `root` but links (whose own bits mean nothing).
QMap<QString, unsigned> modesOf(const QString& root) {
    QMap<QString, unsigned> modes;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISLNK(st.st_mode))
            modes.insert(QDir(root).relativeFilePath(path), unsigned(st.st_mode) & 07777);
    }
    return modes;
}

// A small source tree with what tarballs carry: nested folders, a script, a read-only file, a
// set-user-ID program, a private folder, a link that goes up but stays inside, a hard link.
QString makeTree(const QString& dir) {
    const QString tree = dir + "/tree";
    writeFile(tree + "/share/x", "shared data\n");
    writeFile(tree + "/share/big.bin", patternBytes(300000, 4));
    writeFile(tree + "/bin/run.sh", "#!/bin/sh\necho hi\n");
    writeFile(tree + "/bin/setuid", "pretend program\n");
    writeFile(tree + "/doc/readonly.txt", "do not touch\n");
    QDir().mkpath(tree + "/private");
    writeFile(tree + "/private/key", "mine\n");
    QDir().mkpath(tree + "/lib");
    EXPECT_EQ(::symlink("../share/x", QFile::encodeName(tree + "/lib/x")), 0);
    EXPECT_EQ(::link(QFile::encodeName(tree + "/share/x"), QFile::encodeName(tree + "/doc/x.hard")),
              0);
    ::chmod(QFile::encodeName(tree + "/bin/run.sh"), 0755);
    ::chmod(QFile::encodeName(tree + "/bin/setuid"), 04755);
    ::chmod(QFile::encodeName(tree + "/doc/readonly.txt"), 0444);
    ::chmod(QFile::encodeName(tree + "/private"), 02750);
    ::chmod(QFile::encodeName(tree + "/private/key"), 0600);
    return tree;
}

// The tree as a tar in each form the engine must open in one step.
QStringList makeTarFamily(const QString& dir, const QString& tree) {
    mustRun("tar", {"-cf", dir + "/t.tar", "-C", tree, "bin", "doc", "lib", "private", "share"});
    mustRun("sh",
            {"-c", "gzip -c t.tar > t.tar.gz && cp t.tar.gz t.tgz && "
                   "bzip2 -c t.tar > t.tar.bz2 && xz -c t.tar > t.tar.xz && "
                   "zstd -q -c t.tar > t.tar.zst && lz4 -q -c t.tar > t.tar.lz4"},
            dir);
    QStringList archives;
    for (const char* kind : {"tar", "tar.gz", "tgz", "tar.bz2", "tar.xz", "tar.zst", "tar.lz4"})
        archives << dir + "/t." + kind;
    return archives;
}

// What bsdtar makes of the archive: permissions without set-ID bits, under the umask.
QString bsdtarExtract(const QString& archive) {
    const QString out = makeTempDir("bsdtar");
    const auto r =
        run("bsdtar", {"--no-same-owner", "--no-same-permissions", "-xf", archive, "-C", out});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return out;
}

QSet<QString> listedPaths(const QList<ArchiveEntry>& entries) {
    QSet<QString> paths;
    for (const ArchiveEntry& e : entries)
        paths.insert(e.path + (e.isDirectory ? "/" : ""));
    return paths;
}

// Every link under `root` that really leads outside it (or nowhere that can be resolved inside).
QStringList linksLeadingOut(const QString& root) {
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink())
            continue;
        char resolved[PATH_MAX];
        if (::realpath(QFile::encodeName(path).constData(), resolved) == nullptr)
            continue; // dangling: leads nowhere
        const QString target = QFile::decodeName(resolved);
        if (target != canonicalRoot && !target.startsWith(canonicalRoot + "/"))
            out << QDir(root).relativeFilePath(path) + " -> " + target;
    }
    return out;
}

} // namespace

// A compressed tar lists and extracts as the files of its tar, the same tree bsdtar makes:
// names, bytes, links, hard links and permission bits.
TEST(TarFamily, CompressedTarsOpenAsTheFilesOfTheTarInOneStep) {
    const QString dir = makeTempDir("family");
    const QString tree = makeTree(dir);
    const QSet<QString> expectedPaths{
        "bin/",  "bin/run.sh", "bin/setuid",  "doc/",   "doc/readonly.txt", "doc/x.hard",   "lib/",
        "lib/x", "private/",   "private/key", "share/", "share/x",          "share/big.bin"};
    QuorvinEngine engine;
    const int readsBefore = ArchiveLibraryFallback::libraryReadCount();
    for (const QString& archive : makeTarFamily(dir, tree)) {
        SCOPED_TRACE(QFileInfo(archive).fileName().toStdString());
        const QList<ArchiveEntry> entries = engine.listContents(archive, std::nullopt);
        EXPECT_EQ(listedPaths(entries), expectedPaths);
        for (const ArchiveEntry& e : entries) {
            if (e.path == "share/big.bin") {
                EXPECT_EQ(e.byteCount, 300000);
            }
            EXPECT_TRUE(e.modifiedAt.has_value()) << e.path.toStdString();
        }

        const QString dest = makeTempDir("dest") + "/out";
        engine.extract(archive, dest, std::nullopt);
        const QString expected = bsdtarExtract(archive);
        EXPECT_EQ(treeOf(dest), treeOf(expected));
        EXPECT_EQ(modesOf(dest), modesOf(expected));
        EXPECT_EQ(treeOf(dest).value("lib/x"), "L:../share/x");
        struct stat original, hard;
        ASSERT_EQ(::stat(QFile::encodeName(dest + "/share/x"), &original), 0);
        ASSERT_EQ(::stat(QFile::encodeName(dest + "/doc/x.hard"), &hard), 0);
        EXPECT_EQ(original.st_ino, hard.st_ino);
    }
    // One listing and one extraction each, all through the library.
    EXPECT_EQ(ArchiveLibraryFallback::libraryReadCount(), readsBefore + 2 * 7);
}

// Stored permission bits apply without set-user-ID, set-group-ID and sticky bits, under the
// umask; a folder stays open to its owner. The same for a RAR, which the library reads too.
TEST(TarFamily, StoredPermissionsApplyUnderTheUmaskWithoutSetIdBits) {
    const QString dir = makeTempDir("modes");
    const QString tree = makeTree(dir);
    const QString tarGz = makeTarFamily(dir, tree).at(1);
    const QString rar = dir + "/modes.rar";
    ASSERT_TRUE(testsupport::Rar5Writer()
                    .addDirectory("bin", std::nullopt, 0755)
                    .addFile("bin/run.sh", "#!/bin/sh\n", std::nullopt, 0755)
                    .addFile("bin/setuid", "pretend program\n", std::nullopt, 04755)
                    .addDirectory("doc", std::nullopt, 01777)
                    .addFile("doc/readonly.txt", "do not touch\n", std::nullopt, 0444)
                    .addDirectory("private", std::nullopt, 02750)
                    .addFile("private/key", "mine\n", std::nullopt, 0600)
                    .addDirectory("sealed", std::nullopt, 0555)
                    .write(rar));

    // The RAR also has a folder stored without write permission for its owner.
    struct Case {
        mode_t umask;
        QMap<QString, unsigned> modes;
        unsigned sealed;
    };
    const Case cases[] = {
        {022,
         {{"bin", 0755},
          {"bin/run.sh", 0755},
          {"bin/setuid", 0755},
          {"doc", 0755},
          {"doc/readonly.txt", 0444},
          {"private", 0750},
          {"private/key", 0600}},
         0755},
        {077,
         {{"bin", 0700},
          {"bin/run.sh", 0700},
          {"bin/setuid", 0700},
          {"doc", 0700},
          {"doc/readonly.txt", 0400},
          {"private", 0700},
          {"private/key", 0600}},
         0700},
    };
    QuorvinEngine engine;
    for (const Case& c : cases) {
        const mode_t previous = ::umask(c.umask);
        QMap<QString, unsigned> rarModes = c.modes;
        rarModes.insert("sealed", c.sealed);
        for (const auto& [archive, expected] :
             {std::pair(tarGz, c.modes), std::pair(rar, rarModes)}) {
            SCOPED_TRACE(QFileInfo(archive).fileName().toStdString() + " umask 0" +
                         QString::number(c.umask, 8).toStdString());
            const QString dest = makeTempDir("dest") + "/out";
            engine.extract(archive, dest, std::nullopt);
            const QMap<QString, unsigned> modes = modesOf(dest);
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                EXPECT_EQ(modes.value(it.key()), it.value()) << it.key().toStdString();
        }
        ::umask(previous);
    }
}

// A pax tar with a sparse file gives the file, not its sparse map, with its holes.
TEST(TarFamily, APaxSparseFileComesOutWhole) {
    const QString dir = makeTempDir("sparse");
    QByteArray content(3000000, '\0');
    content.replace(0, 4, "head");
    content.replace(2500000, 4, "tail");
    const QString file = dir + "/src/sparse.bin";
    writeFile(file, content.left(4));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(2500000));
    f.write("tail");
    ASSERT_TRUE(f.resize(3000000));
    f.close();
    mustRun("tar", {"--sparse", "--format=pax", "--sparse-version=1.0", "-cf", dir + "/s.tar", "-C",
                    dir + "/src", "sparse.bin"});
    mustRun("xz", {"-k", dir + "/s.tar"});

    QuorvinEngine engine;
    for (const QString& archive : {dir + "/s.tar", dir + "/s.tar.xz"}) {
        SCOPED_TRACE(archive.toStdString());
        const QList<ArchiveEntry> entries = engine.listContents(archive, std::nullopt);
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].path, "sparse.bin");
        EXPECT_EQ(entries[0].byteCount, 3000000);
        const QString dest = makeTempDir("dest") + "/out";
        engine.extract(archive, dest, std::nullopt);
        EXPECT_EQ(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"sparse.bin"});
        EXPECT_EQ(readFile(dest + "/sparse.bin"), content);
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(dest + "/sparse.bin"), &st), 0);
        EXPECT_LT(st.st_blocks * 512, 3000000); // the holes stay holes
    }
}

// A selection lands where onlyEntries says, and nothing in the destination is replaced.
TEST(TarFamily, SelectionAndTheNeverOverwriteMergeWorkAsForAnyArchive) {
    const QString dir = makeTempDir("merge");
    const QString archive = makeTarFamily(dir, makeTree(dir)).at(4); // t.tar.xz
    QuorvinEngine engine;

    const QString picked = dir + "/picked";
    engine.extract(archive, picked, std::nullopt,
                   QMap<QString, QString>{{"share/x", "x.txt"}, {"bin", "tools/bin"}});
    EXPECT_EQ(treeOf(picked),
              (QMap<QString, QByteArray>{{"x.txt", "F:shared data\n"},
                                         {"tools", "D"},
                                         {"tools/bin", "D"},
                                         {"tools/bin/run.sh", "F:#!/bin/sh\necho hi\n"},
                                         {"tools/bin/setuid", "F:pretend program\n"}}));

    const QString dest = dir + "/dest";
    writeFile(dest + "/share/x", "mine\n");
    writeFile(dest + "/lib", "a file where the archive has a folder\n");
    engine.extract(archive, dest, std::nullopt);
    const auto got = treeOf(dest);
    EXPECT_EQ(got.value("share/x"), "F:mine\n");
    EXPECT_EQ(got.value("share/x 1"), "F:shared data\n");
    EXPECT_EQ(got.value("lib"), "F:a file where the archive has a folder\n");
    EXPECT_EQ(got.value("lib 1/x"), "L:../share/x");
}

// Links that go up but stay inside are made as they are; a link that would lead out is never
// placed, judged by where it really resolves through the finished tree: chained through a link
// made earlier, or through a name a later link takes. Those left out are named; everything else
// is placed.
TEST(TarFamily, LinksAreMadeOnlyWhereTheyReallyStayInside) {
    const QString dir = makeTempDir("links");
    const QString outside = dir + "/outside";
    writeFile(outside + "/victim.txt", "secret\n");
    const QString tarPath = dir + "/links.tar.gz";
    pythonArchive(QStringLiteral(R"(
import io, tarfile
def add(t, name, link=None, data=b'data', dir=False):
    ti = tarfile.TarInfo(name)
    if dir:
        ti.type = tarfile.DIRTYPE; ti.mode = 0o755; t.addfile(ti)
    elif link is not None:
        ti.type = tarfile.SYMTYPE; ti.linkname = link; t.addfile(ti)
    else:
        ti.size = len(data); t.addfile(ti, io.BytesIO(data))
with tarfile.open('%1', 'w:gz', format=tarfile.PAX_FORMAT) as t:
    add(t, 'share/x', data=b'shared')
    add(t, 'lib/x', link='../share/x')
    add(t, 'lib/deep/y', link='../../share/x')
    add(t, 'a', dir=True)
    add(t, 'a/l1', link='..')
    add(t, 'l2', link='a/l1/../../outside/victim.txt')
    add(t, 'l3', link='b/l1/../../outside/victim.txt')
    add(t, 'b', dir=True)
    add(t, 'b/l1', link='..')
    add(t, 'up', link='../..')
    add(t, 'lib/far', link='../../outside/victim.txt')
)")
                      .arg(tarPath));
    const QString rarPath = dir + "/links.rar";
    ASSERT_TRUE(testsupport::Rar5Writer()
                    .addFile("share/x", "shared")
                    .addSymlink("lib/x", "../share/x")
                    .addSymlink("lib/deep/y", "../../share/x")
                    .addDirectory("a")
                    .addSymlink("a/l1", "..")
                    .addSymlink("l2", "a/l1/../../outside/victim.txt")
                    .addSymlink("l3", "b/l1/../../outside/victim.txt")
                    .addDirectory("b")
                    .addSymlink("b/l1", "..")
                    .addSymlink("up", "../..")
                    .addSymlink("lib/far", "../../outside/victim.txt")
                    .write(rarPath));

    QuorvinEngine engine;
    for (const QString& archive : {tarPath, rarPath}) {
        SCOPED_TRACE(QFileInfo(archive).fileName().toStdString());
        const QString dest = dir + "/dest-" + QFileInfo(archive).suffix();
        const auto error =
            archivetest::errorOf([&] { engine.extract(archive, dest, std::nullopt); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->detail(), L10n::format(QStringLiteral("extract.error.notPlaced"),
                                                QStringLiteral("l2, l3, lib/far, …")));
        const auto got = treeOf(dest);
        EXPECT_EQ(got.value("lib/x"), "L:../share/x");
        EXPECT_EQ(got.value("lib/deep/y"), "L:../../share/x");
        EXPECT_EQ(readFile(dest + "/lib/deep/y"), "shared");
        EXPECT_EQ(got.value("a/l1"), "L:..");
        EXPECT_EQ(got.value("b/l1"), "L:..");
        for (const QString refused : {"l2", "l3", "up", "lib/far"})
            EXPECT_FALSE(got.contains(refused)) << refused.toStdString();
        EXPECT_EQ(linksLeadingOut(dest), QStringList{});
    }
    EXPECT_EQ(readFile(outside + "/victim.txt"), "secret\n");
}
