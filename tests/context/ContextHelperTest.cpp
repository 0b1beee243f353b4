// brimvale-context against the real program: what it refuses, and the commands it hands over
// reaching the program running or started for them.
#include "ContextTestSupport.h"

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

class HelperWithProgram : public ProgramTest {};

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

} // namespace
