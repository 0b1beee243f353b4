// The program's own folders (settings, state, cache, temporary) named by the user's environment
// in a folder she shares with her team (2775, no sticky bit): another member may have made the
// program's folder there first, with what he wants the program to find in it, and may put his
// own folder in the place of one the program made there at any moment. Such a place is not used
// (the program keeps its things in the standard place under her home folder instead): nothing he
// put there is obeyed, read or written through, the program keeps nothing there, and nothing of
// hers is touched.
#include "app/BrimvaleApp.h"
#include "app/WindowDiag.h"
#include "app/WorkspaceModelBridge.h"
#include "engines/FolderRecord.h"
#include "engines/WorkFolder.h"
#include "model/ArchiveWorkspaceModel.h"
#include "platform/ChromeLog.h"
#include "platform/Locations.h"
#include "platform/PreferenceStore.h"
#include "platform/PrivateFiles.h"
#include "platform/WindowHooks.h"
#include "text/SharedDefaults.h"

#include "AppTestSupport.h"
#include "support/FakePlatform.h"
#include "support/FakePrompts.h"
#include "support/OtherMember.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using testsupport::ScopedEnv;
using testsupport::writeFile;

namespace {

using namespace othermember;

// The user's side: her private folder (with secret.txt), files of hers a link could name, and
// an empty folder of hers, which a record could name.
struct Hers {
    QString folder = privateFolderWithSecret();
    QString empty = folder + "/empty";
    Hers() {
        for (const char* name : {"chrome.txt", "status.txt", "diag.txt"}) {
            writeFile(folder + '/' + name, "mine\n");
            ::chmod(native(folder + '/' + name).constData(), 0644);
        }
        QDir().mkpath(empty);
    }
    QString file(const char* name) const { return folder + '/' + name; }
};

// Every entry under `root` with its bytes and its permissions.
QMap<QString, QByteArray> treeWithModes(const QString& root) {
    QMap<QString, QByteArray> entries = tree(root);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        struct stat st {};
        ::lstat(native(root + '/' + it.key()).constData(), &st);
        it.value() += " mode " + QByteArray::number(st.st_mode & 07777, 8);
    }
    return entries;
}

// What the other member knows of the user's things: paths anyone may name, and what anyone may
// read of a folder of hers (its device, inode and birth time).
struct Known {
    QByteArray chrome, status, diag; // files of hers
    QByteArray recordOfEmpty; // a record, as the program writes them, naming her empty folder
};

// What the other member puts in the program's folder "brimvale", which he makes in the shared
// folder before the user's program runs (open to all); run as him, in that folder.
using Plant = std::function<int(int folder, const Known&)>;

int makeTheirFolder(const SharedFolder& shared, const Plant& plant, const Known& known) {
    return asOtherUser([&] {
        if (::mkdirat(shared.fd, "brimvale", 0777) != 0 ||
            ::fchmodat(shared.fd, "brimvale", 0777, 0) != 0)
            return 1;
        const int folder = ::openat(shared.fd, "brimvale", O_RDONLY | O_DIRECTORY);
        if (folder < 0)
            return 2;
        const int result = plant(folder, known);
        ::close(folder);
        return result;
    });
}

// A record, as the program writes them, naming the user's empty folder for removal once empty:
// its device, inode and birth time are there for anyone to read.
QByteArray recordNaming(const QString& folder) {
    struct statx sx {};
    EXPECT_EQ(::statx(AT_FDCWD, native(folder).constData(), AT_SYMLINK_NOFOLLOW,
                      STATX_INO | STATX_BTIME, &sx),
              0);
    EXPECT_TRUE(sx.stx_mask & STATX_BTIME) << "the file system tells no birth times";
    return "H " + QByteArray::number(qulonglong(makedev(sx.stx_dev_major, sx.stx_dev_minor))) +
           ' ' + QByteArray::number(qulonglong(sx.stx_ino)) + ' ' +
           QByteArray::number(qlonglong(sx.stx_btime.tv_sec)) + '.' +
           QByteArray::number(qlonglong(sx.stx_btime.tv_nsec)) + " - " + native(folder) + '\0';
}

int writeAt(int folder, const char* name, const QByteArray& bytes) {
    const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return 10;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written ? 0 : 11;
}

// The program's start with its window: the window's first snapshot in the chrome log, the launch
// samples, the judgement of the file-manager menus.
void startTheWindow() {
    BrimvaleApp::installWindowHooks();
    ArchiveWorkspaceServices services;
    services.prompts = std::make_shared<testsupport::FakePrompts>();
    services.credentials = std::make_shared<testsupport::FakeCredentialStore>();
    services.desktop = std::make_shared<testsupport::FakeDesktop>();
    {
        WorkspaceModelBridge bridge(std::make_unique<ArchiveWorkspaceModel>(services));
        BrimvaleApp shell(bridge);
        shell.setTimeScale(0.02);
        shell.showMainWindow();
        // The start-up steps have run once the menus' status is judged and recorded.
        EXPECT_TRUE(apptest::waitUntil(
            [] { return sharedDefaults().contains(QStringLiteral("diagStatusStamp")); }));
        apptest::runTimersDueWithin(int(WindowDiag::kLaunchSeriesDelays[0] * 1000 * 0.02));
    }
    WindowDiag::resetForTesting();
    platform::WindowHooks::installDiagnosticsRecorder({});
    platform::WindowHooks::installSilentWindowRestorer({});
    platform::WindowHooks::installMainAppRevealer({});
}

// What of the user's is in `folder`, at any depth: what the program made there.
QStringList usersEntries(const QString& folder) {
    QStringList found;
    for (const QString& entry : tree(folder).keys()) {
        struct stat st {};
        if (::lstat(native(folder + '/' + entry).constData(), &st) == 0 && st.st_uid == ::geteuid())
            found << entry;
    }
    return found;
}

// The other member, as the program goes on: the folder "brimvale" in the shared folder (if any)
// goes aside, and a folder of his, holding the shared settings he wants obeyed, takes its name.
int swapInTheirSettings(const SharedFolder& shared, const QByteArray& settings) {
    return asOtherUser([&] {
        if (::renameat(shared.fd, "brimvale", shared.fd, "brimvale-aside") != 0 && errno != ENOENT)
            return 1;
        if (::mkdirat(shared.fd, "brimvale", 0777) != 0 ||
            ::fchmodat(shared.fd, "brimvale", 0777, 0) != 0)
            return 2;
        const int folder = ::openat(shared.fd, "brimvale", O_RDONLY | O_DIRECTORY);
        const int written = writeAt(folder, "shared-preferences.json", settings);
        ::close(folder);
        return written;
    });
}

struct Row {
    const char* label;
    const char* variable; // what names the shared folder in the user's environment
    std::optional<Plant> theirs;
    std::function<void(const SharedFolder&, const Hers&)> run;
};

} // namespace

TEST(OwnFolders, APlaceOthersMayChangeIsNeverUsedForWhatTheProgramKeeps) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as a second user needs root (CI runs the tests as root)";
    const Row rows[] = {
        {"a record folder of theirs, with a record naming the user's empty folder",
         "XDG_STATE_HOME",
         [](int folder, const Known& known) {
             if (::mkdirat(folder, "staging", 0777) != 0 ||
                 ::fchmodat(folder, "staging", 0777, 0) != 0)
                 return 3;
             const int records = ::openat(folder, "staging", O_RDONLY | O_DIRECTORY);
             const int written =
                 writeAt(records, "0B5E1C6A-2D4F-4E8B-9A7C-3F1D2E5B6A70", known.recordOfEmpty);
             ::close(records);
             return written;
         },
         [](const SharedFolder&, const Hers& hers) {
             FolderRecord::removeAbandoned();
             EXPECT_TRUE(QFileInfo(hers.empty).isDir());
         }},
        {"links at the logs and diagnostics, and the diagnostics switched on, in a state folder "
         "of theirs",
         "XDG_STATE_HOME",
         [](int folder, const Known& known) {
             return ::symlinkat(known.chrome.constData(), folder, "window-chrome.log") == 0 &&
                            ::symlinkat(known.status.constData(), folder,
                                        "extension-status-diag.json") == 0 &&
                            ::symlinkat(known.diag.constData(), folder, "window-diag.json") == 0
                        ? writeAt(folder, DiagnosticsGate::kSwitchName, {})
                        : 4;
         },
         [](const SharedFolder&, const Hers&) { startTheWindow(); }},
        {"the program's own state folder, made in the shared folder, where he could put his in "
         "its place at any moment",
         "XDG_STATE_HOME", std::nullopt,
         [](const SharedFolder&, const Hers&) {
             ChromeLog::logNote(QStringLiteral("start"));
             EXPECT_TRUE(QFileInfo::exists(platform::Locations::homeFolder() +
                                           "/.local/state/brimvale/window-chrome.log"));
         }},
        {"the program's own settings folder, made in the shared folder, and theirs put in its "
         "place",
         "XDG_CONFIG_HOME", std::nullopt,
         [](const SharedFolder& shared, const Hers&) {
             platform::PreferenceStore* suite = platform::PreferenceStore::sharedSuite();
             if (suite)
                 suite->setString(QStringLiteral("k"), QStringLiteral("mine"));
             ASSERT_EQ(swapInTheirSettings(shared, platform::PreferenceStore::encode(
                                                       {{QStringLiteral("k"), "theirs"}})),
                       0);
             if (suite) {
                 suite->synchronize();
                 EXPECT_NE(suite->string(QStringLiteral("k")), QStringLiteral("theirs"));
             }
             platform::PreferenceStore::resetSharedInstances();
             platform::PreferenceStore* later = platform::PreferenceStore::sharedSuite();
             ASSERT_TRUE(later);
             EXPECT_EQ(later->string(QStringLiteral("k")), QStringLiteral("mine"));
         }},
        {"a link of hers in the shared folder, on the way to her state folder: another member "
         "may have renamed his onto it, and whoever owns it, it is no way of hers",
         nullptr, std::nullopt,
         [](const SharedFolder& shared, const Hers& hers) {
             const QString link = shared.path + "/my-state";
             ASSERT_TRUE(QFile::link(hers.folder, link));
             {
                 const ScopedEnv place("XDG_STATE_HOME", native(link));
                 ChromeLog::logNote(QStringLiteral("start"));
             }
             QFile::remove(link);
             EXPECT_TRUE(QFileInfo::exists(platform::Locations::homeFolder() +
                                           "/.local/state/brimvale/window-chrome.log"));
         }},
        {"their folder, taken as the program's own", nullptr, [](int, const Known&) { return 0; },
         [](const SharedFolder& shared, const Hers&) {
             EXPECT_FALSE(platform::PrivateFiles::makeFolder(shared.path + "/brimvale", true));
         }},
        {"a temporary folder others may write in without the sticky bit", "TMPDIR", std::nullopt,
         [](const SharedFolder& shared, const Hers&) {
             const WorkFolder work(QStringLiteral("brimvale-create-"), {});
             EXPECT_FALSE(work.shownPath().startsWith(shared.path + '/'))
                 << work.shownPath().toStdString();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const SharedFolder shared;
        const Hers hers;
        // The standard places the program falls back on.
        const ScopedEnv home("HOME", native(testsupport::makeTempDir("home")));
        const Known known{native(hers.file("chrome.txt")), native(hers.file("status.txt")),
                          native(hers.file("diag.txt")), recordNaming(hers.empty)};
        if (row.theirs) {
            ASSERT_EQ(makeTheirFolder(shared, *row.theirs, known), 0);
        }
        std::optional<ScopedEnv> place;
        if (row.variable)
            place.emplace(row.variable, native(shared.path));
        const auto hersBefore = treeWithModes(hers.folder);

        row.run(shared, hers);

        EXPECT_EQ(treeWithModes(hers.folder), hersBefore);
        EXPECT_EQ(usersEntries(shared.path), QStringList());
    }
}

// A service runs the program with HOME naming a folder that does not exist: the program makes
// none of it. Its settings last for the run, and the window's start and a listing leave nothing
// there.
TEST(OwnFolders, AHomeFolderThatDoesNotExistIsNeverMade) {
    const QString home = testsupport::makeTempDir("gone") + "/home";
    const ScopedEnv homeVariable("HOME", native(home));
    const ScopedEnv config("XDG_CONFIG_HOME", {});
    const ScopedEnv state("XDG_STATE_HOME", {});
    const ScopedEnv cache("XDG_CACHE_HOME", {});
    const ScopedEnv data("XDG_DATA_HOME", {});
    platform::PreferenceStore::resetSharedInstances();
    const QString source = testsupport::makeTempDir("source");
    writeFile(source + "/notes.txt", "hello\n");
    const QString archive = testsupport::makeTempDir("archives") + "/data.zip";
    ASSERT_EQ(testsupport::run("7zz", {"a", "-tzip", archive, "."}, source).exitCode, 0);

    BrimvaleApp::installWindowHooks();
    ArchiveWorkspaceServices services;
    services.prompts = std::make_shared<testsupport::FakePrompts>();
    services.credentials = std::make_shared<testsupport::FakeCredentialStore>();
    services.desktop = std::make_shared<testsupport::FakeDesktop>();
    {
        auto owned = std::make_unique<ArchiveWorkspaceModel>(services);
        ArchiveWorkspaceModel& model = *owned;
        WorkspaceModelBridge bridge(std::move(owned));
        BrimvaleApp shell(bridge);
        shell.setTimeScale(0.02);
        shell.showMainWindow();
        shell.openItems({archive});
        EXPECT_TRUE(apptest::waitUntil([&] { return !model.entries().isEmpty(); }, 30000));
        apptest::runTimersDueWithin(int(WindowDiag::kLaunchSeriesDelays[0] * 1000 * 0.02));
        ChromeLog::logNote(QStringLiteral("listed"));
        // Kept for the run.
        auto& preferences = platform::PreferenceStore::standard();
        EXPECT_TRUE(preferences.setString(QStringLiteral("k"), QStringLiteral("v")));
        EXPECT_EQ(preferences.string(QStringLiteral("k")), QStringLiteral("v"));
    }
    WindowDiag::resetForTesting();
    platform::WindowHooks::installDiagnosticsRecorder({});
    platform::WindowHooks::installSilentWindowRestorer({});
    platform::WindowHooks::installMainAppRevealer({});
    platform::PreferenceStore::resetSharedInstances();
    EXPECT_FALSE(QFileInfo::exists(home)) << tree(home).keys().join(' ').toStdString();
}
