// The walk every chosen place is reached by: which links it follows, and what it does when a
// folder it is to make appears meanwhile.
#include "engines/HeldFolder.h"

#include "support/OtherMember.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::makeTempDir;

namespace {

using othermember::kOtherUser;
using othermember::kTeam;
using othermember::native;

// The user the walk runs as in the rule's table: no account, no group of her own.
constexpr uid_t kUser = 47003;
constexpr gid_t kUsersGroup = 47004;

enum class Outcome { followed, refused, failed };

// What the walk makes of `path` in a process of `uid`: the link followed to `target`, refused as
// a link others may have put there, or some other failure.
Outcome walkAs(uid_t uid, gid_t gid, const QString& path, HeldFolder::Identity target) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (uid != ::geteuid()) {
            const gid_t groups[] = {gid};
            if (::setgroups(1, groups) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                ::setresuid(uid, uid, uid) != 0)
                ::_exit(100);
        }
        try {
            const HeldFolder::Identity reached = HeldFolder::openChosen(path).identity();
            ::_exit(reached.device == target.device && reached.inode == target.inode ? 0 : 3);
        } catch (const HeldFolder::Refusal& refusal) {
            ::_exit(refusal.reason() == HeldFolder::Refusal::Reason::othersLink ? 1 : 2);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return Outcome::failed;
    switch (WEXITSTATUS(status)) {
    case 0:
        return Outcome::followed;
    case 1:
        return Outcome::refused;
    default:
        return Outcome::failed;
    }
}

struct Place {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
};

} // namespace

// A link is followed only where nobody but the walking user or the administrator can have put
// it: who owns a link says nothing where others may rename theirs onto its name.
TEST(HeldFolderWalk, ALinkIsTrustedByWhereItSitsNotByWhoOwnsIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "links and folders of several users need root (CI runs the tests as root)";
    const Place places[] = {
        {"shared", kUser, kTeam, 02775}, // a folder her group shares, no sticky bit
        {"open", kUser, kUsersGroup, 0777},
        {"own", kUser, kUsersGroup, 0755},
        {"root", 0, 0, 0755},
        {"sticky", 0, 0, 01777}, // as /tmp
        {"theirs", kOtherUser, kTeam, 0755},
    };
    struct Row {
        const char* place;
        uid_t linkOwner;
        Outcome forUser; // walked by the user kUser
        Outcome forRoot; // walked by the administrator
    } rows[] = {
        {"shared", kUser, Outcome::refused, Outcome::refused},
        {"shared", 0, Outcome::refused, Outcome::refused},
        {"shared", kOtherUser, Outcome::refused, Outcome::refused},
        {"open", kUser, Outcome::refused, Outcome::refused},
        {"own", kUser, Outcome::followed, Outcome::refused},
        // Only she or the administrator can have put it in her own folder (an archive extracted
        // as root keeps its links' owners).
        {"own", kOtherUser, Outcome::followed, Outcome::refused},
        {"root", 0, Outcome::followed, Outcome::followed},
        {"root", kOtherUser, Outcome::followed, Outcome::followed},
        {"sticky", kUser, Outcome::followed, Outcome::refused},
        {"sticky", 0, Outcome::followed, Outcome::followed},
        {"sticky", kOtherUser, Outcome::refused, Outcome::refused},
        {"theirs", kOtherUser, Outcome::refused, Outcome::refused},
    };

    const QString base = makeTempDir("walk");
    ASSERT_EQ(::chmod(native(base).constData(), 0755), 0);
    const HeldFolder held = HeldFolder::openExisting(base);
    ASSERT_EQ(::mkdir(native(base + "/target").constData(), 0755), 0);
    const HeldFolder::Identity target = HeldFolder::openExisting(base + "/target").identity();
    for (const Place& place : places) {
        const QByteArray path = native(base + "/" + place.name);
        ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
        ASSERT_EQ(::chown(path.constData(), place.owner, place.group), 0);
        ASSERT_EQ(::chmod(path.constData(), place.mode), 0);
    }
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.place) + ", link of uid " + std::to_string(row.linkOwner));
        const QString name = QStringLiteral("link%1").arg(++n);
        const QByteArray link = native(base + "/" + row.place + "/" + name);
        ASSERT_EQ(::symlink("../target", link.constData()), 0);
        ASSERT_EQ(::lchown(link.constData(), row.linkOwner, row.linkOwner), 0);
        // Walked from the held base, so that the test's own private folders above it are no
        // part of the way.
        const QString path = held.path() + "/" + row.place + "/" + name;
        EXPECT_EQ(walkAs(kUser, kUsersGroup, path, target), row.forUser) << "as the user";
        EXPECT_EQ(walkAs(0, 0, path, target), row.forRoot) << "as the administrator";
    }
}

// Two jobs of the user's on their way to the same missing folders: the one that finds a folder
// made by the other meanwhile takes it, as it would had it been there first.
TEST(HeldFolderWalk, AFolderOfTheUsersOwnMadeMeanwhileIsTakenAsFound) {
    const QString base = makeTempDir("race");
    const QString deep = base + "/out/x/y";
    bool nestedWalked = false;
    std::vector<HeldFolder> nested;
    // The second job goes the whole way while the first has made only "out".
    const std::vector<HeldFolder> first =
        HeldFolder::openWalking(deep, [&](const HeldFolder& made) {
            if (nestedWalked)
                return;
            nestedWalked = true;
            EXPECT_TRUE(made.madeHere());
            nested = HeldFolder::openWalking(deep);
        });
    ASSERT_TRUE(nestedWalked);
    EXPECT_EQ(first.back().identity().inode, nested.back().identity().inode);
    EXPECT_TRUE(first.at(1).madeHere());   // "out", made by the first
    EXPECT_FALSE(first.back().madeHere()); // "y", made by the second, only taken
    EXPECT_TRUE(QFileInfo(deep).isDir());

    // A link, or a folder that is not hers, appearing at such a name is refused.
    const QString linkCase = base + "/link/a";
    EXPECT_THROW(
        HeldFolder::openWalking(
            linkCase, [&](const HeldFolder& made) { ::symlinkat("/", made.descriptor(), "a"); }),
        HeldFolder::Refusal);
    if (::geteuid() == 0) {
        EXPECT_THROW(HeldFolder::openWalking(base + "/theirs/a",
                                             [&](const HeldFolder& made) {
                                                 ::mkdirat(made.descriptor(), "a", 0755);
                                                 ::fchownat(made.descriptor(), "a", kOtherUser,
                                                            kTeam, 0);
                                             }),
                     HeldFolder::Refusal);
    }
}
