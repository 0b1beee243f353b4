#include "platform/PrivateFiles.h"

#include "support/TestSupport.h"

#include <QFile>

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
