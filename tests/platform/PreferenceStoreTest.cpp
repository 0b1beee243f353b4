#include "platform/PreferenceStore.h"
#include "platform/Locations.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <chrono>
#include <future>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

using platform::PreferenceStore;

namespace {

QString freshPath() {
    return testsupport::makeTempDir(QStringLiteral("prefs")) + "/p.json";
}

} // namespace

TEST(PreferenceStore, ValuesKeepTheirTypeAcrossAReload) {
    const QString path = freshPath();
    {
        PreferenceStore store(path);
        ASSERT_TRUE(store.setBool("flag", true));
        ASSERT_TRUE(store.setInteger("count", 9007199254740993LL)); // beyond double precision
        ASSERT_TRUE(store.setDouble("ratio", 0.5));
        ASSERT_TRUE(store.setString("name", "五 % \"x\""));
        ASSERT_TRUE(store.setStringArray("langs", {"pt-BR"}));
        ASSERT_TRUE(store.setData("blob", QByteArray("\x00\xff", 2)));
        ASSERT_TRUE(store.set("dict", QVariantMap{{"a", 1}, {"b", QVariantList{true, "s"}}}));
    }
    PreferenceStore store(path);
    EXPECT_EQ(store.boolValue("flag"), true);
    EXPECT_EQ(store.integer("count"), 9007199254740993LL);
    EXPECT_EQ(store.doubleValue("ratio"), 0.5);
    EXPECT_EQ(store.string("name"), QString("五 % \"x\""));
    EXPECT_EQ(store.stringArray("langs"), QStringList{"pt-BR"});
    EXPECT_EQ(store.data("blob"), QByteArray("\x00\xff", 2));
    auto dict = store.dictionary("dict");
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->value("a").toLongLong(), 1);
    EXPECT_EQ(dict->value("b").toList().value(1).toString(), "s");
}

TEST(PreferenceStore, AValueOfAnotherTypeGivesNothing) {
    PreferenceStore store(freshPath());
    store.setInteger("n", 1);
    store.setString("s", "true");
    store.set("mixed", QVariantList{QString("a"), 2});
    EXPECT_FALSE(store.boolValue("n"));
    EXPECT_FALSE(store.doubleValue("n"));
    EXPECT_FALSE(store.string("n"));
    EXPECT_FALSE(store.boolValue("s"));
    EXPECT_FALSE(store.data("s"));
    EXPECT_FALSE(store.stringArray("mixed"));
    EXPECT_TRUE(store.array("mixed"));
    EXPECT_FALSE(store.integer("absent"));
}

TEST(PreferenceStore, CorruptFileReadsEmptyAndIsKeptAsideBeforeTheNextWrite) {
    const QString path = freshPath();
    testsupport::writeFile(path, "{ not json");
    PreferenceStore store(path);
    EXPECT_FALSE(store.contains("anything"));
    ASSERT_TRUE(store.setString("k", "v"));
    EXPECT_EQ(testsupport::readFile(path + ".corrupt"), QByteArray("{ not json"));
    PreferenceStore reread(path);
    EXPECT_EQ(reread.string("k"), QString("v"));
}

// A second corrupt file never replaces the copy kept of the first, and each move is told once.
TEST(PreferenceStore, EveryCorruptCopyIsKeptAndToldOnce) {
    const QString path = freshPath();
    QStringList told;
    PreferenceStore::setMovedAsideHandler(
        [&](const QString& store, const QString& aside) { told << store + " " + aside; });
    const auto resetHandler = qScopeGuard([] { PreferenceStore::setMovedAsideHandler({}); });
    testsupport::writeFile(path, "{ first");
    PreferenceStore store(path);
    ASSERT_TRUE(store.setString("k", "v"));
    ASSERT_TRUE(store.setString("k", "w")); // nothing left to move: told once only
    testsupport::writeFile(path, "{ second");
    PreferenceStore again(path);
    ASSERT_TRUE(again.setString("k", "x"));
    EXPECT_EQ(testsupport::readFile(path + ".corrupt"), QByteArray("{ first"));
    EXPECT_EQ(testsupport::readFile(path + ".corrupt-2"), QByteArray("{ second"));
    EXPECT_EQ(told,
              (QStringList{path + " " + path + ".corrupt", path + " " + path + ".corrupt-2"}));
}

// A pipe at the store's path once hung the program at start: it is never opened, reads as
// empty and is put aside by the next write.
TEST(PreferenceStore, APipeAtThePathIsNeverOpened) {
    const QString path = freshPath();
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path + ".lock").constData(), 0600), 0);
    auto work = std::async(std::launch::async, [&] {
        PreferenceStore store(path);
        EXPECT_FALSE(store.contains("k"));
        EXPECT_TRUE(store.setString("k", "v"));
        EXPECT_EQ(PreferenceStore(path).string("k"), QString("v"));
    });
    if (work.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on a pipe";
        // Let the reader see an end so the test can finish.
        while (work.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    }
    work.get();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path + ".corrupt").constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(PreferenceStore, SeesWritesOfAnotherInstanceAndTakeRemovesAtomically) {
    const QString path = freshPath();
    PreferenceStore a(path);
    PreferenceStore b(path);
    a.setString("k1", "one");
    b.setString("k2", "two"); // b re-reads under the lock, so k1 survives
    b.synchronize();
    a.synchronize();
    EXPECT_EQ(a.string("k2"), QString("two"));
    EXPECT_EQ(b.string("k1"), QString("one"));
    const QVariantMap taken = a.take({"k1", "missing"});
    EXPECT_EQ(taken.size(), 1);
    EXPECT_EQ(taken.value("k1").toString(), "one");
    b.synchronize();
    EXPECT_FALSE(b.contains("k1"));
    EXPECT_TRUE(b.contains("k2"));
}

// Two processes hammering different keys of one file: with the lock and the fresh read under
// it, every key written ends up in the file.
TEST(PreferenceStore, ConcurrentWritersFromTwoProcessesLoseNothing) {
    const QString path = freshPath();
    const QString self = QCoreApplication::applicationFilePath();
    QProcess p1, p2;
    const QStringList args{"--gtest_filter=PreferenceStoreChild.DISABLED_Writer",
                           "--gtest_also_run_disabled_tests"};
    QProcessEnvironment env1 = QProcessEnvironment::systemEnvironment();
    env1.insert("BRIMVALE_PREFS_CHILD", path + "|a");
    QProcessEnvironment env2 = env1;
    env2.insert("BRIMVALE_PREFS_CHILD", path + "|b");
    p1.setProcessEnvironment(env1);
    p2.setProcessEnvironment(env2);
    p1.start(self, args);
    p2.start(self, args);
    ASSERT_TRUE(p1.waitForFinished(60000));
    ASSERT_TRUE(p2.waitForFinished(60000));
    ASSERT_EQ(p1.exitCode(), 0) << p1.readAllStandardOutput().toStdString();
    ASSERT_EQ(p2.exitCode(), 0) << p2.readAllStandardOutput().toStdString();
    PreferenceStore store(path);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(store.integer(QString("a%1").arg(i)), i);
        EXPECT_EQ(store.integer(QString("b%1").arg(i)), i);
    }
}

TEST(PreferenceStoreChild, DISABLED_Writer) {
    const QStringList spec = qEnvironmentVariable("BRIMVALE_PREFS_CHILD").split('|');
    if (spec.size() != 2)
        GTEST_SKIP();
    PreferenceStore store(spec[0]);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(store.setInteger(spec[1] + QString::number(i), i));
}

TEST(PreferenceStore, AFailedWriteKeepsTheFileAsItWas) {
    const QString path = freshPath();
    PreferenceStore store(path);
    ASSERT_TRUE(store.setString("kept", "yes"));
    const QByteArray before = testsupport::readFile(path);
    {
        testsupport::NoFileGrowth fullDisk;
        EXPECT_FALSE(store.setString("new", "value"));
        EXPECT_FALSE(store.remove("kept"));
    }
    EXPECT_EQ(testsupport::readFile(path), before);
    store.synchronize();
    EXPECT_EQ(store.string("kept"), QString("yes"));
    EXPECT_FALSE(store.contains("new"));
}

TEST(PreferenceStore, DecoderRejectsWhatIsNotAStoreDocument) {
    EXPECT_FALSE(PreferenceStore::decode("[]"));
    EXPECT_FALSE(PreferenceStore::decode("{\"values\": 3}"));
    auto partial = PreferenceStore::decode(
        R"({"version":1,"values":{"ok":{"s":"x"},"bad":{"i":1.5},"odd":{"q":1},"nd":{"data":"!!"}}})");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->keys(), QStringList{"ok"});
}

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

} // namespace

// What the shared suite holds is obeyed by the program (a pending command runs), so only what
// the user wrote may be read from it.
TEST(PreferenceStore, SharedFoldersAreTheUsersAloneAndAnotherUsersSuiteIsNotRead) {
    // The folder named is the standard one: there is no other to go to.
    const testsupport::ScopedEnv named(
        "XDG_CONFIG_HOME", QFile::encodeName(platform::Locations::homeFolder() + "/.config"));
    const QString folder = platform::Locations::configFolder();
    const QString shared = folder + "/shared-preferences.json";
    PreferenceStore* suite = PreferenceStore::sharedSuite();
    ASSERT_NE(suite, nullptr);
    ASSERT_TRUE(suite->setString("k", "mine"));
    EXPECT_EQ(suite->filePath(), shared);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(shared), 0600u);
    EXPECT_EQ(&PreferenceStore::appGroupSuiteOrStandard(), suite);
    PreferenceStore::standard().setString("k", "standard");
    EXPECT_EQ(PreferenceStore::standard().filePath(), folder + "/preferences.json");
    EXPECT_EQ(modeOf(folder + "/preferences.json"), 0600u);

    // A folder others can write in: anyone may have put the file there.
    for (const mode_t loose : {0777, 0770, 0702}) {
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), loose), 0);
        EXPECT_EQ(PreferenceStore::sharedSuite(), nullptr) << std::oct << loose;
        EXPECT_EQ(PreferenceStore::appGroupSuiteOrStandard().string("k"), QString("standard"));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_EQ(PreferenceStore::sharedSuite(), suite);

    // A file that is not the user's (only the administrator can make one here).
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const QByteArray file = QFile::encodeName(shared);
    ASSERT_EQ(::chown(file.constData(), 65534, 65534), 0);
    EXPECT_EQ(PreferenceStore::sharedSuite(), nullptr);
    ASSERT_EQ(::chown(file.constData(), ::geteuid(), ::getegid()), 0);
    // A link of the user's to a file of someone else's.
    const QString elsewhere = testsupport::makeTempDir("other") + "/preferences.json";
    testsupport::writeFile(elsewhere, PreferenceStore::encode({{"k", "theirs"}}));
    ASSERT_EQ(::chown(QFile::encodeName(elsewhere).constData(), 65534, 65534), 0);
    QFile::remove(shared);
    ASSERT_TRUE(QFile::link(elsewhere, shared));
    EXPECT_EQ(PreferenceStore::sharedSuite(), nullptr);
}

// A settings place the environment names that others may change is passed over for the standard
// one under the home folder; when that cannot be had either, settings last for the run only.
TEST(PreferenceStore, SettingsGoToTheStandardPlaceOrLastForTheRunWhenTheirPlaceIsNotTheUsers) {
    const QString home = platform::Locations::homeFolder();
    const QString named = platform::Locations::configHome() + "/brimvale";
    QDir().mkpath(named);
    ASSERT_EQ(::chmod(QFile::encodeName(named).constData(), 0777), 0);
    EXPECT_TRUE(PreferenceStore::standard().setString("k", "kept"));
    EXPECT_TRUE(QDir(named).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(home + "/.config/brimvale/preferences.json"));

    // The standard place is the one named, and it is not the user's own either.
    PreferenceStore::resetSharedInstances();
    const testsupport::ScopedEnv sameEnv("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
    ASSERT_TRUE(QDir(home + "/.config/brimvale").removeRecursively());
    QDir().mkpath(home + "/.config/brimvale");
    ASSERT_EQ(::chmod(QFile::encodeName(home + "/.config/brimvale").constData(), 0777), 0);
    PreferenceStore& standard = PreferenceStore::standard();
    EXPECT_TRUE(standard.setString("k", "for this run"));
    EXPECT_EQ(PreferenceStore::standard().string("k"), QString("for this run"));
    EXPECT_TRUE(QDir(home + "/.config/brimvale").isEmpty());
    EXPECT_FALSE(!standard.filePath().isEmpty() && QFileInfo::exists(standard.filePath()))
        << standard.filePath().toStdString();
}
