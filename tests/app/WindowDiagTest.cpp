/*
 * Exercises the window diagnostics: a capped list of JSON samples, a few values mirrored into the
 * shared preference store, a separate record for a duplicate launch, and the permissions of what
 * is written. Samples are taken only while a switch in the container folder is on, so a test turns
 * it on before recording, while the duplicate record ignores it. recordOnMain has its sample on
 * disk when it returns; record queues its work, so the event loop has to run before a result can
 * be seen.
 */
#include "AppTestSupport.h"

#include "app/SingleMainWindowGuard.h"
#include "app/WindowDiag.h"
#include "platform/ChromeLog.h"
#include "platform/Locations.h"
#include "platform/PreferenceStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

using apptest::diagSamples;
using apptest::readJson;
using apptest::waitUntil;

namespace {

platform::PreferenceStore& suite() {
    auto* store = platform::PreferenceStore::sharedSuite();
    EXPECT_NE(store, nullptr);
    return *store;
}

QString diagFile() {
    return apptest::containerPath(QLatin1String(WindowDiag::kFileName));
}

} // namespace

TEST(WindowDiag, NothingIsRecordedWhileTheSwitchIsOff) {
    auto window = apptest::makeMainWindow();
    window->show();
    WindowDiag::recordOnMain(QStringLiteral("test.event"), QStringLiteral("note"));
    WindowDiag::record(QStringLiteral("test.queued"));
    // Lets the queued record run first; without this the missing file would prove nothing about
    // it.
    apptest::settle();
    EXPECT_FALSE(QFileInfo::exists(diagFile()));
    EXPECT_EQ(WindowDiag::sampleCount(), 0);
    // -1 stands for no count taken yet, which is not the same as a count of 0 windows.
    EXPECT_EQ(WindowDiag::lastMainWindowCount(), -1);
    EXPECT_FALSE(suite().contains(QStringLiteral("diagWinPID")));

    // The guard keeps its count even so.
    SingleMainWindowGuard::enforce(QStringLiteral("start"));
    EXPECT_EQ(WindowDiag::lastMainWindowCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(diagFile()));
}

TEST(WindowDiag, SamplesCarryTheSnapshotAndAreCappedAtForty) {
    // A folder is as good a switch as a file.
    QDir().mkpath(apptest::containerPath(QLatin1String(DiagnosticsGate::kSwitchName)));
    ASSERT_TRUE(DiagnosticsGate::isEnabled());
    auto window = apptest::makeMainWindow(QStringLiteral("main"));
    window->show();

    // The extra fields are laid over the standard ones, so event ends up as renamed and not first,
    // and the numeric pid becomes a string. With no note given the key is left out, not written
    // empty.
    WindowDiag::recordOnMain(QStringLiteral("first"), std::nullopt,
                             {{QStringLiteral("event"), QStringLiteral("renamed")},
                              {QStringLiteral("pid"), QStringLiteral("replaced")}});
    QJsonArray samples = diagSamples();
    ASSERT_EQ(samples.size(), 1);
    const QJsonObject sample = samples.first().toObject();
    EXPECT_EQ(sample.value("event").toString(), QStringLiteral("renamed"));
    EXPECT_FALSE(sample.contains("note"));
    EXPECT_EQ(sample.value("pid").toString(), QStringLiteral("replaced"));
    for (const char* key :
         {"at", "instanceCount", "instances", "visibleMainWindowCount", "windowCount", "windows",
          "activationPolicy", "appHidden", "appActive", "closedExtraWindowsSoFar"})
        EXPECT_TRUE(sample.contains(QLatin1String(key))) << key;
    // The ten keys just checked and pid make 11, event makes 12; a field added to the sample
    // changes this sum.
    EXPECT_EQ(sample.size(), 11 + 1);
    EXPECT_EQ(sample.value("visibleMainWindowCount").toInt(), 1);
    // Other copies of this test program may be running: each is listed, this one as itself.
    const QJsonArray instances = sample.value("instances").toArray();
    EXPECT_EQ(sample.value("instanceCount").toInt(), instances.size());
    int selves = 0;
    for (const QJsonValue& v : instances) {
        const bool self = v.toObject().value("pid").toInteger() == ::getpid();
        EXPECT_EQ(v.toObject().value("isSelf").toBool(), self);
        EXPECT_EQ(v.toObject().value("path").toString(), QCoreApplication::applicationFilePath());
        selves += self ? 1 : 0;
    }
    EXPECT_EQ(selves, 1);
    const QJsonObject windowEntry = sample.value("windows").toArray().first().toObject();
    EXPECT_EQ(windowEntry.value("title").toString(), QStringLiteral("main"));
    EXPECT_EQ(windowEntry.value("class").toString(), QStringLiteral("QWidget"));
    EXPECT_TRUE(windowEntry.value("visible").toBool());
    EXPECT_FALSE(windowEntry.value("panel").toBool());

    // A second visible main window is seen once and remembered for the run.
    {
        // Lives only for this block, so the 45 samples below see one main window again and the
        // maximum of 2 has to come from memory.
        auto other = apptest::makeMainWindow();
        other->show();
        WindowDiag::recordOnMain(QStringLiteral("two"), QStringLiteral("两个"));
    }
    for (int i = 0; i < 45; ++i)
        WindowDiag::recordOnMain(QStringLiteral("n%1").arg(i));
    samples = diagSamples();
    // 2 + 45 = 47 samples were taken and 40 are kept, so the 7 oldest go: first, two and n0 to n4.
    // That leaves n5 to n44.
    ASSERT_EQ(samples.size(), WindowDiag::kMaxSamples);
    EXPECT_EQ(samples.last().toObject().value("event").toString(), QStringLiteral("n44"));
    EXPECT_EQ(samples.first().toObject().value("event").toString(), QStringLiteral("n5"));
    const QJsonObject file = readJson(QLatin1String(WindowDiag::kFileName));
    // The sample that saw two windows has been dropped by now, so these values cannot be worked
    // out from the samples in the file.
    EXPECT_TRUE(file.value("multiWindowDetected").toBool());
    EXPECT_EQ(file.value("maxVisibleMainWindows").toInt(), 2);
    EXPECT_EQ(suite().boolValue(QStringLiteral("diagWinMultiWindowDetected")), true);
    EXPECT_EQ(suite().integer(QStringLiteral("diagWinMaxVisible")), 2);
    EXPECT_EQ(suite().integer(QStringLiteral("diagWinPID")), ::getpid());
}

TEST(WindowDiag, FileIsReplacedWholeSoAReaderNeverSeesAHalfWrittenOne) {
    apptest::switchDiagnostics(true);
    WindowDiag::recordOnMain(QStringLiteral("one"));
    QFile reader(diagFile());
    // Opened before the later writes and read after them: replacing the file by name leaves this
    // descriptor on the old one, whereas rewriting it in place would show the reader new or
    // partial text.
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    for (int i = 0; i < 5; ++i)
        WindowDiag::recordOnMain(QStringLiteral("more"));
    // The reader that opened the earlier file still reads that file, complete.
    const QJsonObject earlier = QJsonDocument::fromJson(reader.readAll()).object();
    EXPECT_EQ(earlier.value("samples").toArray().size(), 1);
    EXPECT_EQ(diagSamples().size(), 6);
}

TEST(WindowDiag, LaunchSeriesRecordsTheStartAndFiveSamples) {
    apptest::switchDiagnostics(true);
    // The factor shrinks the waits only: 0.5 s becomes 10 ms and 3 s becomes 60 ms, while the
    // event names and notes below keep the unscaled times.
    WindowDiag::startLaunchSeries(0.02); // 10 s become 200 ms
    ASSERT_TRUE(waitUntil([] { return diagSamples().size() == 6; }));
    QStringList events, notes;
    for (const QJsonValue& v : diagSamples()) {
        events << v.toObject().value("event").toString();
        notes << v.toObject().value("note").toString();
    }
    EXPECT_EQ(events,
              (QStringList{"launch.seriesStart", "launch.sample@0.5s", "launch.sample@1.5s",
                           "launch.sample@3.0s", "launch.sample@6.0s", "launch.sample@10.0s"}));
    EXPECT_EQ(notes, (QStringList{"启动采样开始", "启动后 0.5 秒采样", "启动后 1.5 秒采样",
                                  "启动后 3.0 秒采样", "启动后 6.0 秒采样", "启动后 10.0 秒采样"}));
}

TEST(WindowDiag, DuplicateLaunchIsRecordedWhateverTheSwitch) {
    ASSERT_FALSE(DiagnosticsGate::isEnabled());
    WindowDiag::recordDuplicateInstance(4321, 1234, QStringLiteral("/usr/bin/brimvale"));
    const QJsonObject record = readJson(QLatin1String(WindowDiag::kDuplicateFileName));
    EXPECT_EQ(record.value("event").toString(), QStringLiteral("launch.duplicateInstance"));
    EXPECT_EQ(record.value("selfPID").toInt(), 4321);
    EXPECT_EQ(record.value("otherPID").toInt(), 1234);
    EXPECT_EQ(record.value("otherPath").toString(), QStringLiteral("/usr/bin/brimvale"));
    EXPECT_EQ(record.value("bundleID").toString(), QStringLiteral("com.tarnwick.lumera"));
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                    .match(record.value("at").toString())
                    .hasMatch());
    EXPECT_EQ(suite().integer(QStringLiteral("diagWinDuplicateSelfPID")), 4321);
    EXPECT_EQ(suite().integer(QStringLiteral("diagWinDuplicateOtherPID")), 1234);
    EXPECT_EQ(suite().string(QStringLiteral("diagWinDuplicateOtherPath")),
              QStringLiteral("/usr/bin/brimvale"));
    // The store holds the time as seconds since the epoch, the file as UTC text. The value is
    // optional, so it is checked before it is dereferenced, and 60 s of slack covers a slow run.
    const auto at = suite().doubleValue(QStringLiteral("diagWinDuplicateAt"));
    ASSERT_TRUE(at);
    EXPECT_NEAR(*at, QDateTime::currentSecsSinceEpoch(), 60);
    // The duplicate goes to a file of its own and must not create the samples file while the
    // switch is off.
    EXPECT_FALSE(QFileInfo::exists(diagFile()));
}

// The samples and the chrome log name the user's files and folders: nobody else may read them,
// also where an older run left the folders open.
TEST(WindowDiag, DiagnosticsAreTheUsersAlone) {
    const QString folder = platform::Locations::stateFolder();
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    testsupport::writeFile(ChromeLog::filePath(), "older\n");
    ::chmod(QFile::encodeName(ChromeLog::filePath()).constData(), 0644);
    QDir().mkpath(apptest::containerPath(QLatin1String(DiagnosticsGate::kSwitchName)));

    WindowDiag::recordOnMain(QStringLiteral("test.event"));
    WindowDiag::recordDuplicateInstance(4321, 1234, QStringLiteral("/usr/bin/brimvale"));
    ChromeLog::logNote(QStringLiteral("note"));

    auto mode = [](const QString& path) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        // Drops the file type but keeps the set-id and sticky bits, so one of those left on fails
        // the comparison as well.
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(diagFile()), 0600u);
    EXPECT_EQ(mode(apptest::containerPath(QLatin1String(WindowDiag::kDuplicateFileName))), 0600u);
    EXPECT_EQ(mode(ChromeLog::filePath()), 0600u);
    // Tightening the mode must keep the log's earlier text; starting a new file would get the mode
    // right and fail here.
    EXPECT_TRUE(testsupport::readFile(ChromeLog::filePath()).startsWith("older\n"));

    // Created afresh.
    QDir(folder).removeRecursively();
    // logNote alone has to bring back both the folder and the file. With the common umask of 022
    // plain creation would give 0755 and 0644, so the modes must be narrowed on this path too.
    ChromeLog::logNote(QStringLiteral("note"));
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(ChromeLog::filePath()), 0600u);
}
