// The program itself on a display of its own (Xvfb), driven by synthetic input (xdotool): an
// archive named on the command line is opened, two files are chosen with the keyboard and
// extracted into the default folder, and they are found on disk. Skipped where Xvfb or xdotool
// is missing.
#include "ExtractTestSupport.h"

#include "platform/Locations.h"
#include "platform/PreferenceStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Runs a short helper program and gives its output; empty when it failed.
QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
            int timeoutMs = 20000) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForFinished(timeoutMs) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class ExtractDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        xdotool = QStandardPaths::findExecutable("xdotool");
        if (xvfb.isEmpty() || xdotool.isEmpty())
            GTEST_SKIP() << "needs Xvfb and xdotool";
        server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        ASSERT_TRUE(server.waitForStarted());
        ASSERT_TRUE(modeltest::waitUntil([&] { return server.canReadLine(); }, 20000));
        const QString display = QString::fromUtf8(server.readLine()).trimmed();
        ASSERT_FALSE(display.isEmpty());

        env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", ":" + display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        // A runtime folder of its own, so this copy never meets another test's copy.
        runtime = testsupport::makeTempDir("runtime");
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", runtime);
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(5000)) {
                program.kill();
                program.waitForFinished();
            }
        }
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            server.waitForFinished(5000);
        }
    }

    QString xdo(const QStringList& args) { return run(xdotool, args, env); }

    // Whether the program recorded the event in its diagnostics file.
    bool recorded(const QString& event, const QString& note) const {
        QFile file(platform::Locations::stateFolder() + "/window-diag.json");
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QJsonArray samples =
            QJsonDocument::fromJson(file.readAll()).object().value("samples").toArray();
        for (const QJsonValue& sample : samples) {
            const QJsonObject s = sample.toObject();
            if (s.value("event").toString() == event && s.value("note").toString() == note)
                return true;
        }
        return false;
    }

    QString xdotool;
    QString runtime;
    QProcessEnvironment env;
    QProcess server;
    QProcess program;
};

} // namespace

TEST_F(ExtractDisplayTest, ArchiveFromTheCommandLineExtractsTwoChosenFiles) {
    const QString source = testsupport::makeTempDir("pair");
    testsupport::writeFile(source + "/a.txt", "first file\n");
    testsupport::writeFile(source + "/b.txt", "second file\n");
    testsupport::writeFile(source + "/c.txt", "not chosen\n");
    const QString zip = testsupport::makeTempDir("archives") + "/pair.zip";
    modeltest::makeArchive(zip, source, {"-tzip"});
    const QString dest = testsupport::makeTempDir("dest");

    auto& prefs = platform::PreferenceStore::standard();
    prefs.setString("appLanguage", "en");
    prefs.setBool("finderSyncPromptShown", true);
    prefs.setString("defaultExtractionPath", dest);
    // The program's diagnostics say when the listing has ended.
    QDir().mkpath(platform::Locations::stateFolder());
    testsupport::writeFile(platform::Locations::stateFolder() + "/window-diag-on", "");

    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QCoreApplication::applicationDirPath() + "/brimvale", {zip});
    ASSERT_TRUE(program.waitForStarted());
    const QString window =
        xdo({"search", "--sync", "--onlyvisible", "--name", "^Brimvale$"}).section('\n', 0, 0);
    ASSERT_FALSE(window.isEmpty()) << "no window came up";
    ASSERT_TRUE(modeltest::waitUntil([&] { return recorded("progress.end", "loading"); }, 20000));

    // A click on the first row, found from the window's place: the menu bar takes what the
    // window has beyond the content's 640 pt; below it lie the top strip, the toolbar and the
    // table's header.
    const QString geometry = xdo({"getwindowgeometry", "--shell", window});
    QMap<QString, int> g;
    for (const QString& line : geometry.split('\n'))
        g.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
    const int menuBar = g.value("HEIGHT") - 640;
    const int x = g.value("X") + 200 + 24 + 100;
    const int y = g.value("Y") + menuBar + 28 + 86 + ArchiveTableView::kHeaderHeight +
                  ArchiveTableView::kRowHeight / 2;
    xdo({"mousemove", "--sync", QString::number(x), QString::number(y)});
    xdo({"click", "1"});
    // The second row too, then back along the keyboard's way to the extract button: preview,
    // search, extract all, extract (back and forward are disabled at the root).
    xdo({"key", "--delay", "80", "shift+Down", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab",
         "space"});

    ASSERT_TRUE(modeltest::waitUntil(
        [&] { return QFile::exists(dest + "/a.txt") && QFile::exists(dest + "/b.txt"); }, 20000));
    EXPECT_EQ(testsupport::readFile(dest + "/a.txt"), "first file\n");
    EXPECT_EQ(testsupport::readFile(dest + "/b.txt"), "second file\n");
    EXPECT_FALSE(QFile::exists(dest + "/c.txt"));
}
