#pragma once
// Another member of the user's group, for tests of work in a folder the group shares (mode
// 2775, no sticky bit, as teams use): a member who has no rights on the user's own files but may
// rename anything in the shared folder and put something else in its place. Acting as them needs
// root; a test without it skips.

#include "support/Rar5Writer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace othermember {

// Ids no account here has.
constexpr uid_t kOtherUser = 47001;
constexpr gid_t kTeam = 47002;

inline QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

inline QMap<QString, QByteArray> tree(const QString& root) {
    return testsupport::snapshotTree(root, {.folder = "D", .filePrefix = "F:", .linkPrefix = "L:"});
}

// Runs `act` (system calls on names made beforehand) in a process of the other member, who
// belongs to the team and to nothing else; gives its exit status.
inline int asOtherUser(const std::function<int()>& act) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const gid_t groups[] = {kTeam};
        if (::setgroups(1, groups) != 0 || ::setresgid(kTeam, kTeam, kTeam) != 0 ||
            ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            ::_exit(100);
        ::_exit(act());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The other member takes the user's folder `name` out of the shared folder open at `shared`
// (renamed to `aside`; removed when that is empty, as anyone may do while it is empty) and puts a
// link to `target` in its place. 0 when both were done.
inline int replaceWithLink(int shared, const QByteArray& name, const QByteArray& aside,
                           const QString& target) {
    const QByteArray link = native(target);
    return asOtherUser([&] {
        const int away = aside.isEmpty()
                             ? ::unlinkat(shared, name.constData(), AT_REMOVEDIR)
                             : ::renameat(shared, name.constData(), shared, aside.constData());
        if (away != 0)
            return 1;
        return ::symlinkat(link.constData(), shared, name.constData()) == 0 ? 0 : 2;
    });
}

// The user's folder shared with the team. The other member reaches it through `fd`, whatever
// the folders above it let them do.
struct SharedFolder {
    QString path;
    int fd = -1;
    SharedFolder() : SharedFolder(testsupport::makeTempDir("shared")) {}
    // At `at`, made if missing.
    explicit SharedFolder(const QString& at) : path(at) {
        QDir().mkpath(path);
        EXPECT_EQ(::chown(native(path).constData(), ::geteuid(), kTeam), 0);
        EXPECT_EQ(::chmod(native(path).constData(), 02775), 0);
        fd = ::open(native(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    ~SharedFolder() { ::close(fd); }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;
};

// The user's private folder (0700) with a private file in it, which nothing may ever touch.
inline QString privateFolderWithSecret() {
    const QString folder = testsupport::makeTempDir("private");
    testsupport::writeFile(folder + "/secret.txt", "secret");
    ::chmod(native(folder + "/secret.txt").constData(), 0600);
    ::chmod(native(folder).constData(), 0700);
    return folder;
}

// The entry of `folder` whose name starts with `prefix`, if one is there.
inline QString entryStartingWith(const QString& folder, const QString& prefix) {
    const QStringList found = QDir(folder).entryList(
        {prefix + "*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    return found.value(0);
}

// A RAR in `folder` holding docs/readme.txt ("read me\n") and top.txt: the tool reads no RAR, so
// it takes the library road.
inline QString sampleRar(const QString& folder) {
    const QString archive = folder + "/sample.rar";
    testsupport::Rar5Writer w;
    const QDateTime time(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC);
    w.addDirectory("docs", time)
        .addFile("docs/readme.txt", "read me\n", time)
        .addFile("top.txt", "top\n", time);
    EXPECT_TRUE(w.write(archive));
    return archive;
}

inline std::optional<timespec> changedAt(const QString& path) {
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0)
        return std::nullopt;
    return st.st_mtim;
}

inline bool sameTime(const std::optional<timespec>& a, const std::optional<timespec>& b) {
    return a && b && a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

} // namespace othermember
