// The items a new archive is made of, when they lie in a folder the user shares with her group
// (mode 2775, no sticky bit): another member can rename anything there and put his link to her
// private folder in its place while the tool reads, or have put it on the way before she
// picked her items. Nothing behind such a link ever goes into the archive, which lands where he
// can read it.
#include "engines/QuorvinEngine.h"
#include "text/L10n.h"

#include "ArchiveTestTools.h"
#include "support/OtherMember.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

using archivetest::errorOf;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::ScopedEnv;
using testsupport::writeFile;

namespace {

using namespace othermember;

// While it lives, the first process to open `file` is held by the kernel until `act` has run
// here: a write lease, whose holder the kernel tells of the open and waits for. Whatever a tool
// listed before, it reads on only after `act` changed things.
class WhenOpened {
public:
    WhenOpened(const QString& file, std::function<void()> act) : m_act(std::move(act)) {
        m_fd = ::open(native(file).constData(), O_RDONLY | O_CLOEXEC);
        std::promise<pid_t> started;
        std::future<pid_t> watcher = started.get_future();
        m_thread = std::thread([this, &started] {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, signal());
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            started.set_value(::gettid());
            for (;;) {
                siginfo_t info;
                if (::sigwaitinfo(&set, &info) < 0)
                    continue;
                if (m_stop)
                    return;
                if (!m_happened.exchange(true))
                    m_act();
                ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
            }
        });
        // The kernel's word goes to the watcher alone, which waits for it.
        const f_owner_ex owner{F_OWNER_TID, watcher.get()};
        m_ready = m_fd >= 0 && ::fcntl(m_fd, F_SETSIG, signal()) == 0 &&
                  ::fcntl(m_fd, F_SETOWN_EX, &owner) == 0 &&
                  ::fcntl(m_fd, F_SETLEASE, F_WRLCK) == 0;
    }
    ~WhenOpened() {
        m_stop = true;
        pthread_kill(m_thread.native_handle(), signal());
        m_thread.join();
        ::close(m_fd);
    }
    WhenOpened(const WhenOpened&) = delete;
    WhenOpened& operator=(const WhenOpened&) = delete;

    bool ready() const { return m_ready; }
    bool happened() const { return m_happened; }

private:
    static int signal() { return SIGRTMIN + 7; }

    std::function<void()> m_act;
    int m_fd = -1;
    bool m_ready = false;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_happened = false;
    std::thread m_thread;
};

// A rar on PATH that, as the real one, lists every file under the items it is given first and
// reads each by its path afterwards; the archive is what it read, one path and its bytes after
// another.
QString rarStandIn() {
    const QString bin = makeTempDir("bin");
    archivetest::makeExecutable(bin + "/rar",
                                "#!/bin/sh\nwhile [ \"$1\" != -- ]; do shift; done; shift\n"
                                "archive=$1; shift\n"
                                "find \"$@\" ! -type d | LC_ALL=C sort > \"$archive.list\"\n"
                                "while read -r f; do printf '%s\\n' \"$f\"; cat \"$f\"; done "
                                "< \"$archive.list\" > \"$archive\"\n"
                                "rm \"$archive.list\"\n");
    return bin;
}

const QDateTime kStoredTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);

// Everything `archive` holds, extracted into a new folder, by relative path.
QMap<QString, QByteArray> contents(const QString& archive, CompressionFormat format,
                                   QString* extracted) {
    const QString check = makeTempDir("check");
    archivetest::mustRun("7zz", {"x", "-o" + check, archive});
    if (format == CompressionFormat::xz) {
        const QString tar = check + "/" + QFileInfo(archive).completeBaseName();
        archivetest::mustRun("7zz", {"x", "-o" + check, tar});
        QFile::remove(tar);
    }
    *extracted = check;
    return archivetest::snapshot(check);
}

enum class Swap {
    insideWhileRead, // "proj/sub" for his link, at the first read of a file of "proj"
    aboveAtStart,    // "team", the folder "proj" is in, for his link, as the tool starts
};
struct Row {
    const char* label;
    CompressionFormat format;
    Swap swap;
    bool zipHere = false; // the file manager's "compress to a zip here": a name the program picks
    bool onlyProjOpen = false; // "team" and "sub" are folders only she can change
};

void compressWhileSwapped(const Row& row) {
    const SharedFolder shared;
    const QString temp = makeTempDir("temp");
    const ScopedEnv tmpdir("TMPDIR", native(temp));
    std::optional<ScopedEnv> path;
    if (row.format == CompressionFormat::rar)
        path.emplace("PATH", native(rarStandIn()) + ":/usr/bin:/bin");

    // Her project in the shared folder, open to the group as its folder is.
    const QString team = shared.path + "/team";
    const QString proj = team + "/proj";
    writeFile(proj + "/a", "a\n");
    writeFile(proj + "/sub/notes.txt", "public notes\n");
    for (const QString& folder : {team, proj, proj + "/sub"})
        ASSERT_EQ(::chmod(native(folder).constData(), 02775), 0);
    if (row.onlyProjOpen) {
        ASSERT_EQ(::chmod(native(team).constData(), 0755), 0);
        ASSERT_EQ(::chmod(native(proj + "/sub").constData(), 0755), 0);
    }
    const timespec stored[2] = {{kStoredTime.toSecsSinceEpoch(), 0},
                                {kStoredTime.toSecsSinceEpoch(), 0}};
    for (const QString& item : {proj + "/a", proj + "/sub/notes.txt", proj + "/sub", proj})
        ASSERT_EQ(::utimensat(AT_FDCWD, native(item).constData(), stored, 0), 0);
    // Her private folder, laid out so that either swap leads a tool reading by path into it.
    const QString privateFolder = privateFolderWithSecret();
    writeFile(privateFolder + "/notes.txt", "secret notes\n");
    writeFile(privateFolder + "/proj/a", "a\n");
    writeFile(privateFolder + "/proj/sub/notes.txt", "secret notes\n");
    const auto privateBefore = tree(privateFolder);

    const QString extension = CompressionFormats::fileExtension(row.format);
    const QString archive = team + "/proj." + extension;
    ArchiveCreationOptions options;
    if (row.zipHere)
        options.freeNameStem = "proj";

    int otherMemberStatus = -1;
    const int projFd = ::open(native(proj).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::optional<WhenOpened> whenRead;
    if (row.swap == Swap::insideWhileRead) {
        whenRead.emplace(proj + "/a", [&] {
            otherMemberStatus = replaceWithLink(projFd, "sub", "sub.moved", privateFolder);
        });
        ASSERT_TRUE(whenRead->ready());
    }
    const auto progress = [&](ArchiveProgressPhase phase, std::optional<double>) {
        if (row.swap == Swap::aboveAtStart && phase == ArchiveProgressPhase::writing &&
            otherMemberStatus == -1)
            otherMemberStatus = replaceWithLink(shared.fd, "team", "team.moved", privateFolder);
    };
    const std::optional<ArchiveEngineError> failed = errorOf([&] {
        QuorvinEngine().createArchive({proj}, archive, row.format, std::nullopt, progress, options);
    });
    whenRead.reset();
    ::close(projFd);
    ASSERT_EQ(otherMemberStatus, 0) << "the other member's swap did not happen";

    // She gets exactly what she chose, as it was, in the folder she chose.
    ASSERT_FALSE(failed) << failed->detail().toStdString();
    const QString placed = (row.swap == Swap::aboveAtStart ? shared.path + "/team.moved" : team) +
                           "/proj." + extension;
    if (row.format == CompressionFormat::rar) {
        const QByteArray read = readFile(placed);
        EXPECT_FALSE(read.contains("secret")) << read.toStdString();
        EXPECT_TRUE(read.contains("public notes")) << read.toStdString();
    } else {
        QString extracted;
        EXPECT_EQ(contents(placed, row.format, &extracted),
                  (QMap<QString, QByteArray>{{"proj", "D"},
                                             {"proj/a", "F:a\n"},
                                             {"proj/sub", "D"},
                                             {"proj/sub/notes.txt", "F:public notes\n"}}));
        for (const QString& item : {QString("/proj/sub/notes.txt"), QString("/proj/sub")})
            EXPECT_EQ(QFileInfo(extracted + item).lastModified().toUTC(), kStoredTime)
                << item.toStdString();
    }
    EXPECT_EQ(tree(privateFolder), privateBefore);
    // Nothing of the job's own is left anywhere.
    EXPECT_EQ(archivetest::leftovers(temp, "brimvale-"), QStringList());
    for (const QString& folder : {shared.path, team, shared.path + "/team.moved", proj})
        EXPECT_EQ(archivetest::leftovers(folder, ".brimvale-"), QStringList())
            << folder.toStdString();
}

} // namespace

TEST(SharedSources, AFolderSwappedForALinkWhileTheItemsAreReadBringsNothingOfHersIntoTheArchive) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as a second user needs root (CI runs the tests as root)";
    const Row rows[] = {
        {"zip", CompressionFormat::zip, Swap::insideWhileRead},
        {"7z", CompressionFormat::sevenZip, Swap::insideWhileRead},
        {"tar", CompressionFormat::tar, Swap::insideWhileRead},
        {"rar", CompressionFormat::rar, Swap::insideWhileRead},
        {"zip here", CompressionFormat::zip, Swap::insideWhileRead, true},
        {"zip, only the folder chosen open to others", CompressionFormat::zip,
         Swap::insideWhileRead, false, true},
        // tar walks inside the items by descriptor, but reaches them by their path.
        {"tar.xz", CompressionFormat::xz, Swap::aboveAtStart},
        {"7z, the folder above", CompressionFormat::sevenZip, Swap::aboveAtStart},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        compressWhileSwapped(row);
    }
}

// Without any race: the way to what she picks goes through his link to her private folder,
// already there. It is refused, as it is for a destination, and nothing is written.
TEST(SharedSources, AnItemPickedThroughAnotherMembersLinkIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as a second user needs root (CI runs the tests as root)";
    const SharedFolder shared;
    const QString privateFolder = privateFolderWithSecret();
    writeFile(privateFolder + "/notes.txt", "secret notes\n");
    const auto privateBefore = tree(privateFolder);
    ASSERT_TRUE(QDir().mkpath(shared.path + "/proj"));
    ASSERT_EQ(replaceWithLink(shared.fd, "proj", {}, privateFolder), 0);
    const ScopedEnv path("PATH", native(rarStandIn()) + ":/usr/bin:/bin");

    for (const CompressionFormat format : CompressionFormats::allCases) {
        const QString raw = CompressionFormats::rawValue(format);
        SCOPED_TRACE(raw.toStdString());
        const QString archive = shared.path + "/notes." + CompressionFormats::fileExtension(format);
        const std::optional<ArchiveEngineError> failed = errorOf([&] {
            QuorvinEngine().createArchive({shared.path + "/proj/notes.txt"}, archive, format,
                                          std::nullopt, {}, {});
        });
        EXPECT_TRUE(failed);
        if (!failed)
            continue;
        EXPECT_EQ(*failed,
                  ArchiveEngineError::compressionFailed(L10n::format(
                      QStringLiteral("compress.error.sourceLink"), shared.path + "/proj")));
        EXPECT_FALSE(QFileInfo::exists(archive));
    }
    EXPECT_EQ(QDir(shared.path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"proj"}));
    EXPECT_EQ(tree(privateFolder), privateBefore);
}
