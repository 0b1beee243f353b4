// What the sweep of a dead process's work folders removes: the folders that process made and
// nothing else, whatever stands at their names by then.
#include "engines/WorkFolder.h"
#include "platform/Locations.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::ScopedEnv;
using testsupport::writeFile;

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

bool isLink(const QString& path) {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool existsAsIs(const QString& path) {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

QString recordsFolder() {
    return platform::Locations::stateFolder() + QStringLiteral("/staging");
}

QStringList recordsLeft() {
    return QDir(recordsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Has a process of its own make a work folder of `kind` ("staging": an extraction's, in
// `destination`; "work": a creation's, in the temporary folder), fill it and die with it; gives
// the folder it left. A link in it leads to `outside`.
QString leaveAbandoned(const QByteArray& kind, const QString& destination, const QString& outside) {
    ScopedEnv k("BRIMVALE_TEST_KIND", kind);
    ScopedEnv d("BRIMVALE_TEST_DEST", native(destination));
    ScopedEnv o("BRIMVALE_TEST_OUTSIDE", native(outside));
    ScopedEnv t("BRIMVALE_TEST_TMP", native(QDir::tempPath()));
    ScopedEnv s("BRIMVALE_TEST_STATE", qgetenv("XDG_STATE_HOME"));
    const testsupport::ProcessResult result =
        testsupport::run(QCoreApplication::applicationFilePath(),
                         {"--gtest_also_run_disabled_tests",
                          "--gtest_filter=AbandonedFolderSweepChild.DISABLED_DiesHoldingAFolder"});
    for (const QByteArray& line : result.out.split('\n')) {
        if (line.startsWith("FOLDER="))
            return QFile::decodeName(line.mid(7));
    }
    ADD_FAILURE() << "the child left no folder:\n" << result.out.toStdString();
    return {};
}

} // namespace

// Run only by the tests below, in a process of its own: makes a work folder as a run does,
// puts what an archive may hold in it (a read-only folder, a link out; for the administrator,
// a folder given to another user, as her mirror of items to compress keeps their owners) and
// dies holding it.
TEST(AbandonedFolderSweepChild, DISABLED_DiesHoldingAFolder) {
    const QByteArray kind = qgetenv("BRIMVALE_TEST_KIND");
    if (kind.isEmpty())
        GTEST_SKIP();
    qputenv("TMPDIR", qgetenv("BRIMVALE_TEST_TMP"));
    qputenv("XDG_STATE_HOME", qgetenv("BRIMVALE_TEST_STATE"));
    std::unique_ptr<StagingFolder> staging;
    std::unique_ptr<WorkFolder> work;
    QString folder, shown;
    if (kind == "staging") {
        staging = std::make_unique<StagingFolder>(QStringLiteral("brimvale-extract-"),
                                                  qEnvironmentVariable("BRIMVALE_TEST_DEST"));
        folder = staging->path();
        shown = staging->shownPath();
    } else {
        work = std::make_unique<WorkFolder>(QStringLiteral("brimvale-create-"));
        folder = work->path();
        shown = work->shownPath();
    }
    writeFile(folder + "/inside.txt", "inside");
    writeFile(folder + "/ro/deep.txt", "deep");
    ::chmod(native(folder + "/ro").constData(), 0500);
    ASSERT_EQ(::symlink(qgetenv("BRIMVALE_TEST_OUTSIDE").constData(),
                        native(folder + "/link-out").constData()),
              0);
    if (::geteuid() == 0) {
        writeFile(folder + "/theirs/theirs.txt", "theirs");
        ASSERT_EQ(::chown(native(folder + "/theirs").constData(), 47001, 47002), 0);
    }
    std::printf("FOLDER=%s\n", native(shown).constData());
    std::fflush(stdout);
    ::raise(SIGKILL);
}

TEST(AbandonedFolderSweep, OnlyTheFolderTheDeadRunMadeIsRemoved) {
    // What stands at the abandoned folder's name when the sweep comes.
    enum class Standing { theFolder, anotherFolder, aLink };
    const std::pair<Standing, const char*> standings[] = {
        {Standing::theFolder, "the folder"},
        {Standing::anotherFolder, "another folder renamed in"},
        {Standing::aLink, "a link to the folder moved away"}};
    for (const QByteArray kind : {"staging", "work"}) {
        for (const auto& [standing, name] : standings) {
            const std::string label = kind.toStdString() + ": " + name;
            const QString root = makeTempDir("sweep");
            const QString outside = root + "/outside";
            writeFile(outside + "/keep.txt", "keep");
            QDir().mkpath(root + "/dest");
            const QString folder = leaveAbandoned(kind, root + "/dest", outside);
            ASSERT_TRUE(QFileInfo(folder).isDir()) << label;

            // The true folder goes aside first, as someone who may rename in its folder would.
            const QString moved = root + "/moved";
            if (standing != Standing::theFolder) {
                ASSERT_EQ(::rename(native(folder).constData(), native(moved).constData()), 0);
            }
            if (standing == Standing::anotherFolder) {
                writeFile(root + "/photos/photo.jpg", "photo");
                ASSERT_EQ(
                    ::rename(native(root + "/photos").constData(), native(folder).constData()), 0);
            } else if (standing == Standing::aLink) {
                ASSERT_EQ(::symlink(native(moved).constData(), native(folder).constData()), 0);
            }

            FolderRecord::removeAbandoned();

            EXPECT_EQ(readFile(outside + "/keep.txt"), "keep") << label;
            EXPECT_TRUE(recordsLeft().isEmpty()) << label;
            switch (standing) {
            case Standing::theFolder:
                EXPECT_FALSE(existsAsIs(folder)) << label;
                break;
            case Standing::anotherFolder:
                EXPECT_EQ(readFile(folder + "/photo.jpg"), "photo") << label;
                EXPECT_EQ(readFile(moved + "/inside.txt"), "inside") << label;
                break;
            case Standing::aLink:
                EXPECT_TRUE(isLink(folder)) << label;
                EXPECT_EQ(readFile(moved + "/ro/deep.txt"), "deep") << label;
                EXPECT_EQ(readFile(moved + "/inside.txt"), "inside") << label;
                break;
            }
        }
    }
}

TEST(AbandonedFolderSweep, ARecordNamingAFolderNoRunMadeIsDroppedWithNothingRemoved) {
    const QString home = makeTempDir("home");
    writeFile(home + "/my-Documents/letter.txt", "dear");
    writeFile(recordsFolder() + "/Documents", native(home + "/my-Documents"));

    FolderRecord::removeAbandoned();

    EXPECT_EQ(readFile(home + "/my-Documents/letter.txt"), "dear");
    EXPECT_TRUE(recordsLeft().isEmpty());
}

TEST(AbandonedFolderSweep, TheEmptyDestinationFoldersADeadExtractionMadeGo) {
    // What the user put in the made folders after the run died, and what then remains.
    const struct {
        const char* added;
        const char* left;
    } cases[] = {
        {nullptr, ""},
        {"new/keep.txt", "new new/keep.txt"},
        {"new/slow4.tar/keep.txt", "new new/slow4.tar new/slow4.tar/keep.txt"},
    };
    const QString outside = makeTempDir("outside");
    for (const auto& c : cases) {
        const QString root = makeTempDir("made");
        const QString folder = leaveAbandoned("staging", root + "/new/slow4.tar", outside);
        ASSERT_TRUE(QFileInfo(folder).isDir()) << c.added;
        if (c.added)
            writeFile(root + "/" + c.added, "keep");

        FolderRecord::removeAbandoned();

        EXPECT_EQ(testsupport::snapshotTree(root, {}).keys().join(' ').toStdString(), c.left)
            << (c.added ? c.added : "nothing added");
    }
}

namespace {

// An ext4 file system of its own on a loop device, mounted for this process alone; none where
// loop devices or mounting are not allowed. On ext4 a removed folder's inode goes to the next
// folder made at once.
struct Ext4Volume {
    QString mountPoint;
    Ext4Volume() {
        static const bool privateMounts =
            ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!privateMounts)
            return;
        const QString base = makeTempDir("ext4");
        const QString image = base + "/image";
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(16 * 1024 * 1024))
            return;
        file.close();
        QDir().mkpath(base + "/mnt");
        if (testsupport::run("mkfs.ext4", {"-q", "-F", image}).exitCode != 0 ||
            testsupport::run("mount", {"-o", "loop", image, base + "/mnt"}).exitCode != 0)
            return;
        mountPoint = base + "/mnt";
    }
    ~Ext4Volume() {
        if (!mountPoint.isEmpty())
            ::umount2(native(mountPoint).constData(), MNT_DETACH);
    }
    Ext4Volume(const Ext4Volume&) = delete;
    Ext4Volume& operator=(const Ext4Volume&) = delete;
};

ino_t inodeOf(const QString& path) {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// A dead run's folder is removed by hand; the user's next folder takes its inode at once, and
// another member of a shared folder renames it to the recorded name. The sweep takes it for
// nothing the dead run made: not the work folder with its contents, not an empty folder made to
// hold one.
TEST(AbandonedFolderSweep, AFolderThatTookARecordedFoldersInodeStays) {
    const Ext4Volume volume;
    if (volume.mountPoint.isEmpty())
        GTEST_SKIP() << "no loop device or no right to mount one here";
    const QString outside = makeTempDir("outside");
    for (const bool emptyDestination : {false, true}) {
        SCOPED_TRACE(emptyDestination ? "an empty folder made for a destination"
                                      : "the work folder");
        const QString shared = volume.mountPoint + (emptyDestination ? "/b" : "/a");
        QDir().mkpath(shared);
        const QString folder = leaveAbandoned("staging", shared + "/new/dest", outside);
        ASSERT_TRUE(QFileInfo(folder).isDir());
        // The recorded folder that takes the new one's inode, and what the new one holds.
        const QString recorded = emptyDestination ? shared + "/new" : folder;
        const ino_t inode = inodeOf(recorded);

        testsupport::run("rm", {"-rf", recorded});
        const QString important = shared + "/Important";
        QDir().mkpath(important);
        if (!emptyDestination)
            writeFile(important + "/letter.txt", "dear");
        ASSERT_EQ(inodeOf(important), inode) << "the file system gave the new folder another inode";
        QDir().mkpath(QFileInfo(recorded).path());
        ASSERT_EQ(::rename(native(important).constData(), native(recorded).constData()), 0);

        FolderRecord::removeAbandoned();

        EXPECT_TRUE(QFileInfo(recorded).isDir());
        if (!emptyDestination) {
            EXPECT_EQ(readFile(recorded + "/letter.txt"), "dear");
        }
        EXPECT_TRUE(recordsLeft().isEmpty());
    }
}
