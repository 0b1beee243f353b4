// Where a password must never turn up: process arguments and environments, preference files,
// logs, diagnostics, messages.
#include "ModelTestSupport.h"

#include "text/L10n.h"

#include <QDirIterator>
#include <QFile>

#include <atomic>
#include <mutex>
#include <thread>

using namespace modeltest;

namespace {

const QString kRight = QStringLiteral("Zq9-right-sécret");
const QString kWrong = QStringLiteral("Zq9-wrong-sécret");

// Filled by captureMessage under the mutex, since Qt calls a message handler on whichever thread
// logs.
QStringList capturedMessages;
std::mutex capturedMutex;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard lock(capturedMutex);
    capturedMessages << message;
}

// Every file under `root` whose bytes hold one of the texts.
QStringList filesHolding(const QString& root, const QStringList& texts) {
    QStringList found;
    // Hidden and System are needed because the iterator would otherwise pass over dot files.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QByteArray bytes = testsupport::readFile(file);
        for (const QString& text : texts) {
            // Matching is done on UTF-8 bytes, as the passwords hold a non-ASCII letter. A file
            // that holds both texts is listed twice, which does not matter to a caller that
            // expects an empty list.
            if (bytes.contains(text.toUtf8()))
                found << file;
        }
    }
    return found;
}

} // namespace

// Runs one real open, answered first with the wrong and then with the right password, while three
// observers collect what leaks out: the script's own log, a thread reading /proc, and a Qt message
// handler. Checks that the open really happened come before the searches, because a search through
// nothing would pass.
TEST_F(ModelTest, NoPasswordReachesArgumentsEnvironmentFilesLogsOrDiagnostics) {
    // The tool the engine runs is a stand-in that notes its own command line and environment,
    // lingers so the scan below sees it running, then becomes the real tool.
    const QString resources = testsupport::makeTempDir("resources");
    // Read before the variable is pointed at the temporary folder further down; afterwards the
    // real location could no longer be looked up.
    const QString realResources = qEnvironmentVariable("BRIMVALE_RESOURCES");
    for (const QString table : {"en.lproj", "zh-Hans.lproj"})
        QFile::link(realResources + "/" + table, resources + "/" + table);
    const QString log = testsupport::makeTempDir("tool-log") + "/runs";
    // The kernel separates arguments and variables with NUL bytes, so tr turns them into spaces to
    // make the log searchable as text. Nothing in the script reads standard input, so whatever the
    // engine sends there is left for the real tool, which exec starts in the same process with the
    // same arguments.
    testsupport::writeFile(resources + "/Tools/bin/7zz",
                           "#!/bin/sh\n"
                           "tr '\\0' ' ' < /proc/$$/cmdline >> '" +
                               log.toUtf8() +
                               "'\n"
                               "tr '\\0' ' ' < /proc/$$/environ >> '" +
                               log.toUtf8() +
                               "'\n"
                               "echo >> '" +
                               log.toUtf8() +
                               "'\n"
                               "sleep 0.3\n"
                               "exec /usr/bin/7zz \"$@\"\n");
    QFile::setPermissions(resources + "/Tools/bin/7zz",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("BRIMVALE_RESOURCES", QFile::encodeName(resources));
    L10n::resetForTesting();

    const QString source = makeSourceTree();
    const QString archive = testsupport::makeTempDir("archives") + "/secrecy-check.7z";
    // With -mhe=on the file names are encrypted too, so even listing the archive needs the
    // password and the open has to ask for it.
    makeArchive(archive, source, {"-mhe=on"}, kRight);

    credentials = realCredentials();
    Model& m = makeModel();
    // Saving is switched on so that the right password also takes the way into the credential
    // store before the files are searched.
    m.settings()->setSaveExtractionPasswords(true);
    prompts->passwordAnswers = {kWrong, kRight};

    // Every process's command line, read while the open runs.
    std::atomic<bool> stop = false;
    // Only the scanner thread touches this list until it is joined, so it needs no lock.
    QStringList toolCommandLines;
    std::thread scanner([&] {
        while (!stop) {
            for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                // Entries of /proc that do not start with a digit are not processes.
                if (!pid.front().isDigit())
                    continue;
                const QByteArray cmdline = testsupport::readFile("/proc/" + pid + "/cmdline");
                // Passes are 5 ms apart and the script sleeps 0.3 s, so one process can be met on
                // dozens of passes; the same command line is kept once.
                if (cmdline.contains("7zz") && !toolCommandLines.contains(cmdline))
                    toolCommandLines << QString::fromUtf8(cmdline);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    qInstallMessageHandler(captureMessage);
    open(archive);
    qInstallMessageHandler(nullptr);
    // The flag ends the scanner's loop, and the join must follow before toolCommandLines is read.
    stop = true;
    scanner.join();

    // The road was really taken: the wrong password failed, the right one listed and was saved.
    ASSERT_EQ(prompts->passwordRequests.size(), 2);
    EXPECT_EQ(m.entries().size(), 3);
    ASSERT_EQ(m.savedPasswordEntries().size(), 1);
    // The credential store is the one place where the right password is expected.
    EXPECT_TRUE(credentials->read(Model::kSavedPasswordsItem).secret.contains(kRight.toUtf8()));

    const QStringList secrets = {kRight, kWrong};
    ASSERT_TRUE(std::any_of(toolCommandLines.cbegin(), toolCommandLines.cend(),
                            [](const QString& c) { return c.contains("secrecy-check.7z"); }))
        << "the scan saw no running tool";
    for (const QString& cmdline : toolCommandLines) {
        for (const QString& secret : secrets)
            EXPECT_FALSE(cmdline.contains(secret)) << cmdline.toStdString();
    }
    const QString runs = QString::fromUtf8(testsupport::readFile(log));
    EXPECT_GE(runs.count("secrecy-check.7z"), 2) << "the tool ran for both passwords";
    for (const QString& secret : secrets)
        EXPECT_FALSE(runs.contains(secret)) << "arguments or environment of the tool";

    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        EXPECT_EQ(filesHolding(qEnvironmentVariable(variable), secrets), QStringList{}) << variable;
    for (const auto& d : diagnostics) {
        for (const QString& secret : secrets) {
            EXPECT_FALSE(d.note.contains(secret));
            for (const QString& value : d.extra)
                EXPECT_FALSE(value.contains(secret));
        }
    }
    for (const QString& message : capturedMessages) {
        for (const QString& secret : secrets)
            EXPECT_FALSE(message.contains(secret)) << message.toStdString();
    }
}
