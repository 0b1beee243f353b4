// A disguised zip is read from a repaired copy the program makes in its cache folder. The copy is
// made, checked, handed to the tool and removed through the cache folder as it was held when the
// copy was made: whatever is put at the folder's name meanwhile, the tool reads the copy that was
// checked. A cache folder that is not the user's own is not used at all: the standard one under
// her home folder is, and when that is not hers either, the extraction says so in the program's
// words.
#include "engines/QuorvinEngine.h"

#include "ArchiveTestTools.h"
#include "platform/Locations.h"
#include "support/OtherMember.h"
#include "support/TestSupport.h"
#include "text/L10n.h"

#include <gtest/gtest.h>

#include <QDir>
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

// How the extraction of the user's disguised zip must end.
enum class Outcome {
    herContent, // her members, extracted from the copy that was checked
    refused,    // no extraction: no cache folder is hers alone, and the error says so
};

struct Row {
    const char* label;
    bool cacheInShared;    // XDG_CACHE_HOME names the folder she shares with her team
    bool theirsFirst;      // the other member made "brimvale" there before her run
    bool standardTheirs;   // the standard cache folder under her home is another user's too
    bool swapAsToolStarts; // as the tool starts on the copy, "brimvale" is renamed aside and a
                           // folder holding another zip at the copy's name put in its place
    bool swapIsTheirs;     // by the other member (else by a process of the user's own)
    Outcome outcome;
};

// The user's zip (docs/readme.txt), disguised, so that it is read from a repaired copy.
QString disguisedSample() {
    const QString src = makeTempDir("src");
    writeFile(src + "/docs/readme.txt", "read me\n");
    const QString archive = makeTempDir("archives") + "/sample.zip";
    archivetest::mustRun("7zz", {"a", "-tzip", "-mx0", archive, "docs"}, src);
    QByteArray bytes = readFile(archive);
    EXPECT_FALSE(archivetest::disguise(bytes).isEmpty());
    writeFile(archive, bytes);
    return archive;
}

// A standard zip of someone else's, whose member the user's extraction must never give.
QByteArray theirZip() {
    const QString src = makeTempDir("theirs");
    writeFile(src + "/report.txt", "7 of 20\n");
    const QString archive = src + "/theirs.zip";
    archivetest::mustRun("7zz", {"a", "-tzip", "-mx0", archive, "report.txt"}, src);
    return readFile(archive);
}

// Makes "brimvale" in the folder open at `parent` a folder open to all, holding `zip` at `name`
// when a name is given.
int plantFolder(int parent, const QByteArray& name, const QByteArray& zip) {
    if (::mkdirat(parent, "brimvale", 0777) != 0 || ::fchmodat(parent, "brimvale", 0777, 0) != 0)
        return 1;
    if (name.isEmpty())
        return 0;
    const QByteArray file = "brimvale/" + name;
    const int fd = ::openat(parent, file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return 2;
    const bool written = ::write(fd, zip.constData(), size_t(zip.size())) == zip.size();
    ::close(fd);
    return written ? 0 : 3;
}

} // namespace

TEST(SharedRepair, TheToolReadsOnlyTheCopyThatWasCheckedOrTheRepairSaysWhyNot) {
    const Row rows[] = {
        {"cache named in the shared folder: the standard one is used", true, false, false, false,
         false, Outcome::herContent},
        {"cache named in the shared folder, the other member's folder there first", true, true,
         false, false, false, Outcome::herContent},
        {"the standard cache folder another user's too", true, true, true, false, false,
         Outcome::refused},
        {"the user's own cache folder renamed and replaced as the tool starts", false, false, false,
         true, false, Outcome::herContent},
    };
    const QString archive = disguisedSample();
    const QByteArray zip = theirZip();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if ((row.cacheInShared || row.swapIsTheirs) && ::geteuid() != 0) {
            std::printf("%s: passed over, acting as a second user needs root\n", row.label);
            continue;
        }
        const QString home = makeTempDir("home");
        const ScopedEnv homeEnv("HOME", native(home));
        if (row.standardTheirs) {
            const QString standard = home + "/.cache/brimvale";
            QDir().mkpath(standard);
            ASSERT_EQ(::chown(native(standard).constData(), kOtherUser, kTeam), 0);
            ASSERT_EQ(::chmod(native(standard).constData(), 0777), 0);
        }
        std::optional<SharedFolder> shared;
        std::optional<ScopedEnv> cacheHome;
        if (row.cacheInShared) {
            shared.emplace();
            cacheHome.emplace("XDG_CACHE_HOME", native(shared->path));
        } else {
            cacheHome.emplace("XDG_CACHE_HOME", native(makeTempDir("cache")));
        }
        const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        if (row.theirsFirst) {
            ASSERT_EQ(asOtherUser([&] { return plantFolder(shared->fd, {}, {}); }), 0);
        }

        std::mutex swapping;
        bool swapped = false;
        int swapStatus = -1;
        QuorvinEngine::setToolRunHook([&](const ToolRunRequest& request,
                                          QuorvinEngine::ToolRunMoment moment) {
            const qsizetype end = request.arguments.indexOf("--");
            const QString copy =
                end < 0 ? QString() : QFileInfo(request.arguments.value(end + 1)).fileName();
            const std::lock_guard guard(swapping);
            if (!row.swapAsToolStarts || swapped ||
                moment != QuorvinEngine::ToolRunMoment::starting || !copy.endsWith("-sample.zip"))
                return;
            swapped = true;
            // Whoever swaps has seen the copy's name (in a folder of the other member's own he
            // sees it land).
            if (row.swapIsTheirs) {
                swapStatus = asOtherUser([&] {
                    return ::renameat(shared->fd, "brimvale", shared->fd, "brimvale-aside") == 0
                               ? plantFolder(shared->fd, native(copy), zip)
                               : 4;
                });
            } else {
                const int folder =
                    ::open(native(cache).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                swapStatus = ::renameat(folder, "brimvale", folder, "brimvale-aside") == 0
                                 ? plantFolder(folder, native(copy), zip)
                                 : 4;
                ::close(folder);
            }
        });
        const auto unhook = qScopeGuard([] { QuorvinEngine::setToolRunHook({}); });

        const QString destination = makeTempDir("dest");
        const std::optional<ArchiveEngineError> failed =
            errorOf([&] { QuorvinEngine().extract(archive, destination, std::nullopt, {}); });

        // Whatever happened, nothing of theirs came out of her extraction, and nothing of hers
        // went where the team may read it.
        EXPECT_FALSE(QFileInfo::exists(destination + "/report.txt"));
        if (shared) {
            EXPECT_EQ(tree(shared->path).keys().join(' ').toStdString(),
                      row.theirsFirst ? "brimvale" : "");
        }
        if (row.outcome == Outcome::herContent) {
            EXPECT_FALSE(failed) << (failed ? failed->detail().toStdString() : std::string());
            EXPECT_EQ(swapped, row.swapAsToolStarts);
            if (row.swapAsToolStarts) {
                EXPECT_EQ(swapStatus, 0);
            }
            EXPECT_EQ(readFile(destination + "/docs/readme.txt"), "read me\n");
        } else {
            EXPECT_EQ(
                failed ? failed->detail() : QString(),
                L10n::format("engine.repairFolderUnusable", QStringList{"sample.zip", cache}));
            EXPECT_TRUE(QDir(destination).isEmpty());
        }
    }
}
