// brimvale-context against the real program: what it refuses, and the commands it hands over
// reaching the program running or started for them.
#include "ContextTestSupport.h"

#include "text/L10n.h"

#include <functional>

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace contexttest;

namespace {

TEST(ContextHelper, BadInputEndsWithAStatusAndOneLine) {
    const Fixture fixture = makeArchiveFolder();
    struct Case {
        QStringList arguments;
        int status;
        QByteArray message;
    };
    const QList<Case> cases = {
        {{}, 2, "usage: brimvale-context ACTION"},
        {{"unpack", fixture.archive}, 2, "unknown action \"unpack\""},
        {{"extract-here", "--silent"}, 2, "no file or folder given for \"extract-here\""},
        {{"extract-here", fixture.folder + "/missing.zip"}, 2, "no such file or folder: "},
        {{"extract-here", "--fast", fixture.archive}, 2, "unknown option \"--fast\""},
    };
    for (const Case& c : cases) {
        const auto result = testsupport::run(helper(), c.arguments);
        EXPECT_EQ(result.exitCode, c.status) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(result.err.startsWith("brimvale-context: " + c.message))
            << result.err.constData();
        EXPECT_EQ(result.err.count('\n'), 1) << result.err.constData();
    }
    // Nothing was handed over.
    auto& suite = platform::PreferenceStore::appGroupSuiteOrStandard();
    suite.synchronize();
    EXPECT_FALSE(suite.contains(QStringLiteral("pendingContextAction")));
}

TEST(ContextHelper, ASwitchedOffCommandIsRefusedAndWritesNothing) {
    const Fixture fixture = makeArchiveFolder();
    auto& suite = platform::PreferenceStore::appGroupSuiteOrStandard();
    for (const QString& off : {QStringLiteral("contextExtractCurrentFolder"),
                               QStringLiteral("enableArchiveContextMenu")}) {
        suite.setBool(QStringLiteral("contextExtractCurrentFolder"), true);
        suite.setBool(QStringLiteral("enableArchiveContextMenu"), true);
        suite.setBool(off, false);
        const auto result =
            testsupport::run(helper(), {"extract-here", "--silent", fixture.archive});
        EXPECT_EQ(result.exitCode, 3) << off.toStdString();
        EXPECT_TRUE(result.err.contains("\"extract-here\" is switched off"))
            << result.err.constData();
    }
    suite.synchronize();
    EXPECT_FALSE(suite.contains(QStringLiteral("pendingContextAction")));
    EXPECT_FALSE(suite.contains(QStringLiteral("extensionLastLaunch")));
}

class HelperWithProgram : public ProgramTest {
protected:
    // Runs `program` through the shell with `script` ("$0" is the program, "$1"... the rest of
    // `arguments`), so that a script can hand it bytes no text carries; the event loop turns
    // meanwhile, so that the notification service answers the helper.
    testsupport::ProcessResult runScript(const QString& program, const QString& script,
                                         const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("/bin/sh"),
                      QStringList{QStringLiteral("-c"), script, program} + arguments);
        EXPECT_TRUE(process.waitForStarted());
        EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }
};

// Makes a folder read-only, for root too, for this process and what it starts from now on: a
// read-only bind mount in a mount namespace of this process's own; its mode where mounting is
// not allowed. Undone when the object goes.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& folder) : m_folder(QFile::encodeName(folder)) {
        static const bool privateMounts =
            ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        const char* path = m_folder.constData();
        m_mounted = privateMounts && ::mount(path, path, nullptr, MS_BIND, nullptr) == 0;
        if (m_mounted)
            ::mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
        else
            ::chmod(path, 0500);
    }
    ~ReadOnlyFolder() {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
        else
            ::chmod(m_folder.constData(), 0700);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

TEST_F(HelperWithProgram, ExtractHereRunsSilentlyNextToTheArchiveAndPostsTheNotice) {
    const Fixture fixture = makeArchiveFolder();
    startProgram();
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;

    const auto result = runHelper({"extract-here", "--silent", "--", fixture.archive});
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();

    const QString extracted = fixture.folder + QStringLiteral("/data");
    ASSERT_TRUE(waitUntil([&] { return !notifications->notices.isEmpty(); }))
        << "no completion notice";
    EXPECT_EQ(filesUnder(extracted), (QStringList{"docs/readme.md", "notes.txt"}));
    EXPECT_EQ(notifications->notices.first().summary, QStringLiteral("Brimvale"));
    EXPECT_FALSE(recordPending());
    // The heartbeat tells the program the menus are in use.
    const auto heartbeat = platform::PreferenceStore::appGroupSuiteOrStandard().doubleValue(
        QStringLiteral("extensionLastLaunch"));
    ASSERT_TRUE(heartbeat);
    EXPECT_GE(*heartbeat, before - 1.0);
    // Nothing of the program is on screen once the work is done: no window, no alert.
    ASSERT_TRUE(waitUntil([&] {
        return lastWindowSample().value(QStringLiteral("event")) ==
               QStringLiteral("notify.delivered");
    }));
    EXPECT_EQ(visibleWindows(lastWindowSample()), QStringList());
}

TEST_F(HelperWithProgram, ZipHereWritesOneArchiveInTheCommonParent) {
    const Fixture fixture = makeArchiveFolder();
    const QString parent = testsupport::makeTempDir(QStringLiteral("parent"));
    testsupport::writeFile(parent + QStringLiteral("/a/first.txt"), "one\n");
    testsupport::writeFile(parent + QStringLiteral("/b/second.txt"), "two\n");
    startProgram();

    const auto result = runHelper({"zip-here", "--silent", parent + QStringLiteral("/a/first.txt"),
                                   parent + QStringLiteral("/b")});
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();

    ASSERT_TRUE(waitUntil([&] { return !notifications->notices.isEmpty(); }));
    const QStringList zips = QDir(parent).entryList({QStringLiteral("*.zip")}, QDir::Files);
    ASSERT_EQ(zips.size(), 1) << zips.join(' ').toStdString();
    const auto listing =
        testsupport::run(QStringLiteral("7zz"), {QStringLiteral("l"), QStringLiteral("-ba"),
                                                 parent + QLatin1Char('/') + zips.first()});
    EXPECT_TRUE(listing.out.contains("first.txt")) << listing.out.constData();
    EXPECT_TRUE(listing.out.contains("second.txt")) << listing.out.constData();
    EXPECT_FALSE(recordPending());
}

TEST_F(HelperWithProgram, StartsTheProgramWhenNoneRuns) {
    const Fixture fixture = makeArchiveFolder();
    ASSERT_FALSE(platform::InstanceSocket::send({}, false).answered);

    const auto result = runHelper({"extract-here", "--silent", fixture.archive});
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();

    ASSERT_TRUE(waitUntil([&] { return !notifications->notices.isEmpty(); }))
        << "the started program did not run the command";
    EXPECT_EQ(filesUnder(fixture.folder + QStringLiteral("/data")),
              (QStringList{"docs/readme.md", "notes.txt"}));
    EXPECT_FALSE(recordPending());
    EXPECT_TRUE(platform::InstanceSocket::send({}, false).answered) << "the program is not running";
}

// A pipe at the shared store's path once stalled the helper (and then the program it starts)
// on its first read: neither opens it, and the command is carried out.
TEST_F(HelperWithProgram, APipeAsTheSharedStoreStallsNeitherTheHelperNorTheProgram) {
    const Fixture fixture = makeArchiveFolder();
    const QString suite = platform::PreferenceStore::appGroupSuiteOrStandard().filePath();
    QFile::remove(suite);
    ASSERT_EQ(::mkfifo(QFile::encodeName(suite).constData(), 0600), 0);

    const auto result = runWhileUnblocking(suite, QStringLiteral("the helper"), [&] {
        return runHelper({"extract-here", "--silent", fixture.archive});
    });
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    ASSERT_TRUE(waitUntil([&] { return !notifications->notices.isEmpty(); }))
        << "the started program did not run the command";
    EXPECT_EQ(filesUnder(fixture.folder + QStringLiteral("/data")),
              (QStringList{"docs/readme.md", "notes.txt"}));
}

// A settings folder the helper cannot write to: with the program running the command goes
// over its socket and runs; without it, the helper says what is wrong with the folder, at
// once, and what it is (a file, a pipe, a link to nothing) when it is no folder at all.
TEST_F(HelperWithProgram, ASettingsFolderThatCannotBeWrittenStillHandsTheCommandOver) {
    const Fixture fixture = makeArchiveFolder();
    const QString folder = platform::Locations::configFolder();
    platform::PreferenceStore::appGroupSuiteOrStandard().setBool(
        QStringLiteral("enableArchiveContextMenu"), true);
    startProgram();
    const ReadOnlyFolder readOnly(folder);
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0)
        GTEST_SKIP() << "the folder cannot be made read-only here";

    const auto result = runHelper({"extract-here", "--silent", fixture.archive});
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    ASSERT_TRUE(waitUntil([&] { return !notifications->notices.isEmpty(); }))
        << "the program did not run the command";
    EXPECT_EQ(filesUnder(fixture.folder + QStringLiteral("/data")),
              (QStringList{"docs/readme.md", "notes.txt"}));

    stopProgram();
    const auto alone = runHelper({"extract-here", "--silent", fixture.archive});
    EXPECT_EQ(alone.exitCode, 4);
    EXPECT_TRUE(alone.err.contains("the settings folder " + QFile::encodeName(folder) +
                                   " cannot be written"))
        << alone.err.constData();
}

TEST(ContextHelper, ASettingsFolderThatIsNoFolderIsNamedAsSuch) {
    const Fixture fixture = makeArchiveFolder();
    // The folder named is the standard one: there is no other to go to.
    const testsupport::ScopedEnv named(
        "XDG_CONFIG_HOME", QFile::encodeName(platform::Locations::homeFolder() + "/.config"));
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", privateRuntimeFolder());
    const QString folder = platform::Locations::configFolder();
    const QByteArray native = QFile::encodeName(folder);
    const struct {
        std::function<void()> make;
        QByteArray says;
    } cases[] = {
        {[&] { testsupport::writeFile(folder, "x"); }, "is a file, not a folder"},
        {[&] { ASSERT_EQ(::mkfifo(native.constData(), 0600), 0); },
         "is a named pipe, not a folder"},
        {[&] { ASSERT_EQ(::symlink("/nonexistent/brimvale", native.constData()), 0); },
         "is a link that leads nowhere"},
    };
    for (const auto& c : cases) {
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        c.make();
        const auto result = runWhileUnblocking(folder, QStringLiteral("the helper"), [&] {
            return testsupport::run(helper(), {"extract-here", "--silent", fixture.archive});
        });
        EXPECT_EQ(result.exitCode, 4) << c.says.constData();
        EXPECT_TRUE(result.err.contains("the settings folder " + native + " " + c.says))
            << result.err.constData();
        EXPECT_FALSE(result.err.contains("not private")) << result.err.constData();
        QFile::remove(folder);
    }
}

// The first command as the helper leaves it in the suite when the program has not taken it
// yet: the program may be between two looks at the suite, or may have ended just after the
// helper said the command was handed over.
void leavePendingCommand(const QString& archive) {
    ASSERT_TRUE(
        platform::PreferenceStore::appGroupSuiteOrStandard().update([&](QVariantMap& values) {
            values.insert(QStringLiteral("pendingContextTimestamp"),
                          double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
            values.insert(QStringLiteral("pendingContextAction"),
                          QVariant::fromValue(platform::FileManagerMenus::actionCode(
                              platform::FileManagerMenus::itemById("extract-here")->action)));
            values.insert(QStringLiteral("pendingContextPaths"), QStringList{archive});
            values.insert(QStringLiteral("pendingContextSilent"), true);
        }));
}

// A second command while the first still waits in the suite never replaces it: with the
// program running it goes over the socket; with none, the program is started for both.
TEST_F(HelperWithProgram, TwoCommandsInARowBothRun) {
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "program running" : "no program running");
        const Fixture first = makeArchiveFolder(QStringLiteral("first.zip"));
        const Fixture second = makeArchiveFolder(QStringLiteral("second.zip"));
        if (running)
            startProgram();
        leavePendingCommand(first.archive);
        const auto result = runHelper({"extract-here", "--silent", second.archive});
        ASSERT_EQ(result.exitCode, 0) << result.err.constData();
        EXPECT_TRUE(waitUntil([&] {
            return QFileInfo::exists(first.folder + QStringLiteral("/first/notes.txt")) &&
                   QFileInfo::exists(second.folder + QStringLiteral("/second/notes.txt"));
        })) << "a command was lost: "
            << filesUnder(first.folder).join(' ').toStdString() << " / "
            << filesUnder(second.folder).join(' ').toStdString();
        stopProgram();
    }
}

// When the earlier command is not taken in time (the program started for it does nothing
// here), the second one fails, saying so, and the first is still there for the program.
TEST(ContextHelper, ASecondCommandNeverReplacesAPendingOne) {
    const Fixture fixture = makeArchiveFolder();
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", privateRuntimeFolder());
    // The helper starts the program it finds beside itself.
    const QString bin = testsupport::makeTempDir(QStringLiteral("bin"));
    ASSERT_TRUE(QFile::copy(helper(), bin + QStringLiteral("/brimvale-context")));
    testsupport::writeFile(bin + QStringLiteral("/brimvale"), "#!/bin/sh\nexit 0\n");
    ASSERT_TRUE(QFile::setPermissions(bin + QStringLiteral("/brimvale"),
                                      QFile::ReadOwner | QFile::ExeOwner));

    leavePendingCommand(QStringLiteral("/first.zip"));
    const auto result = testsupport::run(bin + QStringLiteral("/brimvale-context"),
                                         {"extract-here", "--silent", fixture.archive});
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_TRUE(result.err.contains("an earlier command is still waiting"))
        << result.err.constData();
    auto& suite = platform::PreferenceStore::appGroupSuiteOrStandard();
    suite.synchronize();
    EXPECT_EQ(suite.stringArray(QStringLiteral("pendingContextPaths")), QStringList{"/first.zip"});
}

// A program that cannot start (here, for want of a display) takes no command: the helper says
// so, in its status and in a notice, and leaves nothing behind that a later start would run
// too. The command given again then runs once: one folder, not a second beside it.
TEST_F(HelperWithProgram, ACommandTheProgramCouldNotStartForRunsAtMostOnce) {
    const Fixture fixture = makeArchiveFolder();
    {
        const testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
        const testsupport::ScopedEnv display("DISPLAY", "");
        const testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", "");
        const auto result = runScript(
            helper(), QStringLiteral("exec \"$0\" \"$@\""),
            {QStringLiteral("extract-here"), QStringLiteral("--silent"), fixture.archive});
        EXPECT_EQ(result.exitCode, 5) << result.err.constData();
        EXPECT_TRUE(result.err.contains("Brimvale could not be started")) << result.err.constData();
    }
    EXPECT_FALSE(recordPending());
    ASSERT_TRUE(waitUntil([&] { return !notifications->notices.isEmpty(); })) << "no notice";
    EXPECT_EQ(notifications->notices.first().summary, L10n::s("context.menu.extractHere"));
    EXPECT_EQ(notifications->notices.first().body, L10n::s("context.error.notStarted"));
    notifications->notices.clear();

    const auto again = runHelper({"extract-here", "--silent", fixture.archive});
    ASSERT_EQ(again.exitCode, 0) << again.err.constData();
    ASSERT_TRUE(waitUntil([&] { return !notifications->notices.isEmpty(); }))
        << "the started program did not run the command";
    EXPECT_EQ(QDir(fixture.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"data", "data.zip"}));
}

// A name that is not UTF-8 ("caf\xe9"): text cannot carry it, so each way in refuses it in the
// program's words before anything is made, rather than working under another name
// ("caf\xef\xbf\xbd") beside it. The file manager's user is told in a notice.
TEST_F(HelperWithProgram, ANameThatIsNotTextIsRefusedBeforeAnythingIsMade) {
    const Fixture fixture = makeArchiveFolder();
    const QByteArray folder = QFile::encodeName(fixture.folder);
    const QByteArray odd = folder + "/caf\xe9";
    ASSERT_EQ(::mkdir(odd.constData(), 0700), 0);
    ASSERT_EQ(
        ::link(QFile::encodeName(fixture.archive).constData(), (odd + "/data.zip").constData()), 0);
    const QString bench = binFolder() + QStringLiteral("/brimvale-bench");
    const struct {
        const char* label;
        QString program;
        QString script; // "$1" is the fixture's folder
        int status;
        QByteArray named; // the path refused
        bool notice;
    } doors[] = {
        {"the file manager's extract here on an archive in that folder", helper(),
         QStringLiteral(
             "exec \"$0\" extract-here --silent -- \"$1/caf$(printf '\\351')/data.zip\""),
         2, odd + "/data.zip", true},
        {"the harness extracting into a new folder in it", bench,
         QStringLiteral("exec \"$0\" extract \"$1/data.zip\" \"$1/caf$(printf '\\351')/sub\""), 1,
         odd + "/sub", false},
    };
    for (const auto& door : doors) {
        SCOPED_TRACE(door.label);
        if (!QFileInfo(door.program).isExecutable()) {
            ADD_FAILURE() << "not built: " << door.program.toStdString();
            continue;
        }
        notifications->notices.clear();
        const auto result = runScript(door.program, door.script, {fixture.folder});
        EXPECT_EQ(result.exitCode, door.status) << result.err.constData();
        const QString words =
            L10n::format(QStringLiteral("error.pathNotText"), QFile::decodeName(door.named));
        EXPECT_TRUE(result.err.contains(words.toUtf8())) << result.err.constData();
        if (door.notice) {
            EXPECT_TRUE(waitUntil([&] { return !notifications->notices.isEmpty(); }));
            if (!notifications->notices.isEmpty()) {
                EXPECT_EQ(notifications->notices.first().body, words);
            }
        }
        EXPECT_EQ(testsupport::rawNames(folder), (QList<QByteArray>{"caf\xe9", "data.zip"}));
        EXPECT_EQ(testsupport::rawNames(odd), QList<QByteArray>{"data.zip"});
    }
    EXPECT_FALSE(recordPending());
}

} // namespace
