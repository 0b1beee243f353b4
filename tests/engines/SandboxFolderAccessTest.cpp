/*
 * Exercises folder grants against real temporary directories: bookmarks are made, stored in
 * preferences, resolved again and turned into started access. The fixture enters the sandbox by
 * setting an environment variable, and tests unset or reset it to cross the border. Grants live in
 * one dictionary from folder path to bookmark data, held in the shared defaults: the app group
 * suite, or the standard store when the suite cannot open. Some tests save grants through the code
 * under test, others plant the dictionary directly to get stale, damaged or mismatched entries.
 */
#include "engines/SandboxFolderAccess.h"
#include "platform/Locations.h"
#include "platform/PreferenceStore.h"
#include "support/TestSupport.h"
#include "text/SharedDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <thread>
#include <vector>

using platform::PreferenceStore;
using testsupport::makeTempDir;
using testsupport::writeFile;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace
// beside QString. Inside the unnamed namespace below it would not be picked up for failure
// messages.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

namespace SFA = SandboxFolderAccess;

const QString kGrants = QString::fromLatin1(SFA::grantedFolderBookmarksKey);

// Null when the suite cannot be opened, so a test checks the pointer before dereferencing it.
PreferenceStore* appGroupSuite() {
    return PreferenceStore::sharedSuite();
}

// An absent dictionary reads as an empty list. QVariantMap keeps its keys sorted, so expected
// lists must be in ascending path order, whatever the order of saving.
QStringList storedGrantPaths(PreferenceStore& store) {
    return store.dictionary(kGrants).value_or(QVariantMap{}).keys();
}

// Replaces the whole dictionary without going through saveFolderGrant, so a key and the folder its
// bookmark names may disagree.
void storeGrants(const QMap<QString, QVariant>& grants) {
    sharedDefaults().set(kGrants, QVariantMap(grants));
}

// Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. On
// failure the caller goes on with empty data.
QByteArray bookmarkOf(const QString& path) {
    const auto data = SFA::makeBookmark(path);
    EXPECT_TRUE(data) << path.toStdString();
    return data.value_or(QByteArray());
}

// A file `depth` folders below `root`.
QString fileBelow(const QString& root, int depth) {
    QString path = root;
    // Depth 2 gives root/d0/d1/item.txt and depth 0 puts the item directly in root, so root is the
    // item's enclosing folder number depth + 1.
    for (int i = 0; i < depth; ++i)
        path += "/d" + QString::number(i);
    path += "/item.txt";
    writeFile(path, "x");
    return path;
}

class SandboxFolderAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("APP_SANDBOX_CONTAINER_ID", "com.tarnwick.lumera");
        PreferenceStore::resetSharedInstances();
        root = makeTempDir("sandbox");
        // Scopes started by earlier tests in the same process are still active, so they are noted
        // here and subtracted in started().
        before = SFA::activeScopes();
    }
    void TearDown() override { qunsetenv("APP_SANDBOX_CONTAINER_ID"); }

    // The folders whose access this test started: access, once started, lasts the process.
    QStringList started() const {
        QStringList scopes = SFA::activeScopes();
        scopes.removeIf([&](const QString& scope) { return before.contains(scope); });
        return scopes;
    }

    QString folder(const QString& rel) {
        const QString path = root + '/' + rel;
        QDir().mkpath(path);
        return path;
    }

    QString root;
    QStringList before;
};

} // namespace

TEST_F(SandboxFolderAccessTest, OutsideTheSandboxEverythingIsAllowedAndNothingStarts) {
    // The tests leave and re-enter the sandbox within one process, so the variable's current state
    // has to count at each call.
    qunsetenv("APP_SANDBOX_CONTAINER_ID");
    EXPECT_FALSE(SFA::isSandboxed());
    EXPECT_TRUE(SFA::restoreAccess("/nonexistent/at/all"));
    SFA::beginAccess(folder("a"));
    EXPECT_TRUE(started().isEmpty());

    // The stored Desktop grant is not even read.
    sharedDefaults().setData(SFA::desktopAccessBookmarkKey, bookmarkOf(folder("elsewhere")));
    EXPECT_EQ(SFA::authorizedDesktopPath(), SFA::physicalDesktopPath());
    // Rules out the comparison above passing on two empty strings.
    EXPECT_FALSE(SFA::physicalDesktopPath().isEmpty());

    // Inside, the same grant names the folder.
    qputenv("APP_SANDBOX_CONTAINER_ID", "x");
    EXPECT_EQ(SFA::authorizedDesktopPath(), root + "/elsewhere");
}

TEST_F(SandboxFolderAccessTest, BookmarksNameAFolderAndNoticeAReplacement) {
    const QString dir = folder("chosen");
    // The folder "sub" is never created, so the path has to be cleaned as text; the file system
    // could not walk through it.
    const QByteArray data = bookmarkOf(dir + "/./sub/..");
    auto resolved = SFA::resolveBookmark(data);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, dir);
    EXPECT_FALSE(resolved->isStale);

    // Moving the original aside instead of deleting it keeps its inode in use, so the new folder
    // at the same path is certain to be a different one. The path still resolves, but as stale.
    QDir().rename(dir, root + "/chosen.old");
    QDir().mkpath(dir);
    resolved = SFA::resolveBookmark(data);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(resolved->isStale);

    QDir(dir).removeRecursively();
    EXPECT_FALSE(SFA::resolveBookmark(data));
    EXPECT_FALSE(SFA::makeBookmark(dir));
    for (const QByteArray& junk : {QByteArray(), QByteArray("not a bookmark"),
                                   data.left(data.size() - 3), data + "trailing"})
        EXPECT_FALSE(SFA::resolveBookmark(junk)) << junk.toHex().toStdString();
}

TEST_F(SandboxFolderAccessTest, GrantsRoundTripThroughTheAppGroupSuite) {
    const QString granted = folder("granted");
    const QString item = fileBelow(granted, 3);

    // Saved in an earlier run outside the sandbox: stored, but no access started.
    qunsetenv("APP_SANDBOX_CONTAINER_ID");
    // The detour through d0 must not reach the stored key, which is the plain folder path.
    SFA::saveFolderGrant(granted + "/d0/..");
    EXPECT_TRUE(started().isEmpty());
    ASSERT_NE(appGroupSuite(), nullptr);
    EXPECT_EQ(storedGrantPaths(*appGroupSuite()), QStringList{granted});
    EXPECT_FALSE(PreferenceStore::standard().contains(kGrants));

    qputenv("APP_SANDBOX_CONTAINER_ID", "x");
    EXPECT_FALSE(SFA::restoreAccess(root + "/other/file"));
    EXPECT_TRUE(SFA::restoreAccess(item));
    EXPECT_EQ(started(), QStringList{granted});

    // Saving inside the sandbox starts access at once and keeps the earlier grant.
    const QString second = folder("second");
    SFA::saveFolderGrant(second);
    EXPECT_EQ(started(), (QStringList{granted, second}));
    EXPECT_EQ(storedGrantPaths(*appGroupSuite()), (QStringList{granted, second}));
}

TEST_F(SandboxFolderAccessTest, GrantsFallBackToStandardPreferencesWhenTheSuiteCannotOpen) {
    // The suite's file is someone else's: the suite is not opened, the standard store beside it
    // still is. Only the administrator can give a file away; anyone can link to root's.
    const QString shared = platform::Locations::configFolder() + "/shared-preferences.json";
    QDir().mkpath(platform::Locations::configFolder());
    if (::geteuid() == 0) {
        writeFile(shared, "{}");
        ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 65534, 65534), 0);
    } else {
        ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), shared));
    }
    PreferenceStore::resetSharedInstances();
    ASSERT_EQ(appGroupSuite(), nullptr);
    // Compares addresses: the fallback is the standard store itself, so what is set through one is
    // seen through the other.
    EXPECT_EQ(&sharedDefaults(), &PreferenceStore::standard());

    const QString granted = folder("granted");
    SFA::saveFolderGrant(granted);
    EXPECT_EQ(storedGrantPaths(PreferenceStore::standard()), QStringList{granted});

    sharedDefaults().setData(SFA::defaultExtractionAccessBookmarkKey, bookmarkOf(granted));
    EXPECT_EQ(SFA::resolvePath(SFA::defaultExtractionAccessBookmarkKey), granted);
    SFA::clear(SFA::defaultExtractionAccessBookmarkKey);
    EXPECT_FALSE(PreferenceStore::standard().contains(SFA::defaultExtractionAccessBookmarkKey));
}

TEST_F(SandboxFolderAccessTest, SearchStartsAtTheEnclosingFolderAndStopsAfterThirtyTwo) {
    const QString granted = folder("granted");
    storeGrants({{granted, bookmarkOf(granted)}});
    const QString tooDeep = fileBelow(granted, 32); // its 33rd enclosing folder holds the grant
    // The item lies in d30, the first folder tried; d0 is the 31st and the granted folder the
    // 32nd, the last one looked at.
    const QString deepest = fileBelow(granted, 31);

    EXPECT_FALSE(SFA::restoreAccess(granted)); // a folder's own grant is not searched for it
    // Must run before the deepest item is restored, because that starts access to the granted
    // folder and makes this item readable too.
    EXPECT_FALSE(SFA::restoreAccess(tooDeep));
    EXPECT_TRUE(started().isEmpty());
    EXPECT_TRUE(SFA::restoreAccess(deepest));
    EXPECT_EQ(started(), QStringList{granted});
    EXPECT_TRUE(SFA::restoreAccess(tooDeep)); // readable now: the folder's access has started
}

TEST_F(SandboxFolderAccessTest, GrantsThatNoLongerResolveAreRemovedWhenMet) {
    const QString a = folder("a");
    const QString gone = folder("gone");
    // Made while the folder still exists, since a bookmark cannot be made for a missing one.
    const QByteArray goneBookmark = bookmarkOf(gone);
    QDir(gone).removeRecursively();
    const QString item = fileBelow(a + "/b/c", 0);
    const QString unrelated = folder("unrelated");
    storeGrants({{a + "/b/c", goneBookmark},
                 {a + "/b", QByteArray("garbage")},
                 {a, bookmarkOf(a)},
                 {unrelated, QByteArray("garbage too")}});

    // The search climbs from c, whose folder is gone, to b, whose data is garbage, dropping both
    // entries, and succeeds at a. The unrelated entry is not on the way up, so its garbage stays.
    EXPECT_TRUE(SFA::restoreAccess(item));
    EXPECT_EQ(storedGrantPaths(sharedDefaults()), (QStringList{a, unrelated}));
}

TEST_F(SandboxFolderAccessTest, NearerGrantIsTriedFirstAndFartherOnlyWhenNeeded) {
    const QString a = folder("a");
    const QString b = folder("a/b");
    const QString item = fileBelow(b, 0);

    // Both resolve; the nearer one makes the item readable.
    storeGrants({{b, bookmarkOf(b)}, {a, bookmarkOf(a)}});
    EXPECT_TRUE(SFA::restoreAccess(item));
    // The farther grant is left unstarted once the nearer one suffices.
    EXPECT_EQ(started(), QStringList{b});

    // The nearer entry names some other folder: the farther one is tried next.
    const QString item2 = fileBelow(folder("p/q"), 0);
    const QString other = folder("other");
    storeGrants({{root + "/p/q", bookmarkOf(other)}, {root + "/p", bookmarkOf(root + "/p")}});
    EXPECT_TRUE(SFA::restoreAccess(item2));
    // Access to the other folder stays started although it did not help the item.
    EXPECT_EQ(started(), (QStringList{b, other, root + "/p"}));
}

TEST_F(SandboxFolderAccessTest, GrantsOfAnotherShapeReadAsNone) {
    const QString a = folder("a");
    const QString item = fileBelow(a, 1);
    storeGrants({{a, QString("not data")}});
    EXPECT_FALSE(SFA::restoreAccess(item));

    const QString b = folder("b");
    SFA::saveFolderGrant(b);
    // The malformed entry does not survive the save; only the new grant is left.
    EXPECT_EQ(storedGrantPaths(sharedDefaults()), QStringList{b});
}

TEST_F(SandboxFolderAccessTest, ResolveURLRefreshesStaleDataAndRemovesWhatCannotResolve) {
    const QString key = "defaultExtractionAccessBookmark";
    EXPECT_FALSE(SFA::resolvePath(key));
    EXPECT_FALSE(sharedDefaults().contains(key));

    // A value of another type is no data: nothing to resolve, nothing removed.
    sharedDefaults().setString(key, "text");
    EXPECT_FALSE(SFA::resolvePath(key));
    EXPECT_TRUE(sharedDefaults().contains(key));

    const QString dir = folder("dest");
    const QByteArray original = bookmarkOf(dir);
    sharedDefaults().setData(key, original);
    EXPECT_EQ(SFA::resolvePath(key), dir);
    // A bookmark that is still current is left as stored, byte for byte.
    EXPECT_EQ(sharedDefaults().data(key), original);

    // Same path, different folder: the bookmark resolves as stale, and resolvePath stores fresh
    // data under the key.
    QDir().rename(dir, root + "/dest.old");
    QDir().mkpath(dir);
    EXPECT_EQ(SFA::resolvePath(key), dir);
    const auto refreshed = sharedDefaults().data(key);
    ASSERT_TRUE(refreshed);
    EXPECT_NE(*refreshed, original);
    EXPECT_FALSE(SFA::resolveBookmark(*refreshed)->isStale);
    EXPECT_TRUE(started().isEmpty()); // resolving starts nothing

    sharedDefaults().setData(key, "undecodable");
    EXPECT_FALSE(SFA::resolvePath(key));
    EXPECT_FALSE(sharedDefaults().contains(key));

    // This data is well formed, unlike the last, but its folder is about to vanish; the entry is
    // removed in that case as well.
    sharedDefaults().setData(key, *refreshed);
    QDir(dir).removeRecursively();
    EXPECT_FALSE(SFA::resolvePath(key));
    EXPECT_FALSE(sharedDefaults().contains(key));

    SFA::clear("never-stored"); // nothing to do
    sharedDefaults().setBool("other", true);
    // The entry goes even though it holds a boolean and not bookmark data.
    SFA::clear("other");
    EXPECT_FALSE(sharedDefaults().contains("other"));
}

TEST_F(SandboxFolderAccessTest, AccessStartsOncePerFolderFromAnyThread) {
    const QString later = root + "/later";
    SFA::beginAccess(later); // missing: the start fails and is tried again next time
    EXPECT_TRUE(started().isEmpty());
    QDir().mkpath(later);

    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // Odd rounds ask for "later/" and even ones for "later/.", so 1600 racing calls in two
            // spellings must still end as one scope under the clean path.
            for (int j = 0; j < 200; ++j)
                SFA::beginAccess(later + (j % 2 ? "/" : "/."));
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(started(), QStringList{later});
}
