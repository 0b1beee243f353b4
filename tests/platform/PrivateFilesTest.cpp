#include "platform/PrivateFiles.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

// The check-then-rename step is what file systems without the no-replace rename get (NFS,
// CIFS); it is tried here directly, as those cannot be made in a test.
TEST(PrivateFiles, RenamesNeverReplaceWhatIsThere) {
    using Rename = int (*)(int, const QByteArray&, int, const QByteArray&);
    const std::pair<const char*, Rename> ways[] = {
        {"no-replace rename", &PrivateFiles::renameNoReplace},
        {"check, then rename", &PrivateFiles::renameCheckingFirst},
    };
    for (const auto& [way, rename] : ways) {
        const QString folder = testsupport::makeTempDir("rename");
        const auto at = [&](const char* name) { return QFile::encodeName(folder + '/' + name); };
        testsupport::writeFile(folder + "/a", "a");
        testsupport::writeFile(folder + "/taken", "taken");
        ASSERT_TRUE(QFile::link("nowhere", folder + "/link"));

        EXPECT_EQ(rename(AT_FDCWD, at("a"), AT_FDCWD, at("taken")), EEXIST) << way;
        EXPECT_EQ(rename(AT_FDCWD, at("a"), AT_FDCWD, at("link")), EEXIST) << way;
        EXPECT_EQ(testsupport::readFile(folder + "/taken"), "taken") << way;
        EXPECT_EQ(rename(AT_FDCWD, at("missing"), AT_FDCWD, at("b")), ENOENT) << way;

        EXPECT_EQ(rename(AT_FDCWD, at("a"), AT_FDCWD, at("b")), 0) << way;
        EXPECT_FALSE(QFile::exists(folder + "/a")) << way;
        EXPECT_EQ(testsupport::readFile(folder + "/b"), "a") << way;
    }
}

// A root that is a link that cannot be removed (here one the system keeps) is left as it is:
// the folders it leads to are not opened up on the way.
TEST(PrivateFiles, RemoveTreeDoesNotGoThroughALinkAtTheRoot) {
    const QString target = testsupport::makeTempDir("target");
    const QByteArray locked = QFile::encodeName(target + "/locked");
    ASSERT_EQ(::mkdir(locked.constData(), 0500), 0);
    const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    PrivateFiles::removeTree("/proc/self/fd/" + QByteArray::number(fd));
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::lstat(locked.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0500u);
}

// A link on the way to a folder the program keeps its things in is followed only where nobody
// but the user (or the administrator) can have put it: in a folder others may write in, a link
// of hers is no way of hers, as another could have renamed his onto it. A sticky folder keeps
// others from renaming what is hers.
TEST(PrivateFiles, ALinkOnTheWayToAnOwnFolderIsFollowedOnlyWhereOnlySheCanHavePutIt) {
    const QString target = testsupport::makeTempDir("target");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0700), 0);
    const struct {
        const char* label;
        mode_t mode; // of the folder the link sits in
        bool followed;
    } rows[] = {
        {"in a folder of hers nobody else may write in", 0700, true},
        {"in a folder of hers others may write in", 0777, false},
        {"in such a folder with the sticky bit", 01777, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const QString way = testsupport::makeTempDir("way");
        ASSERT_EQ(::chmod(QFile::encodeName(way).constData(), row.mode), 0);
        ASSERT_TRUE(QFile::link(target, way + "/link"));
        QString problem;
        const std::optional<QString> own =
            PrivateFiles::ownFolder(way + "/link/brimvale", true, true, &problem);
        const std::optional<QString> parent = PrivateFiles::sharedParent(way + "/link");
        if (row.followed) {
            EXPECT_EQ(own, target + "/brimvale") << problem.toStdString();
            EXPECT_EQ(parent, target);
        } else {
            EXPECT_EQ(own, std::nullopt);
            EXPECT_TRUE(problem.startsWith(way)) << problem.toStdString();
            EXPECT_EQ(parent, std::nullopt);
        }
        EXPECT_EQ(QFileInfo::exists(target + "/brimvale"), row.followed);
        QDir(target + "/brimvale").removeRecursively();
    }
}
