#include "AppTestSupport.h"
#include "RecordingBridge.h"

#include "app/AppSingleInstance.h"
#include "app/BrimvaleApp.h"
#include "app/SingleMainWindowGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using apptest::waitUntil;

// Not a test of its own: the program's entry with a model bridge that prints what it is asked
// to do. The tests below start this test program as real processes that run it.
TEST(ShellProbe, Run) {
    if (qEnvironmentVariableIsEmpty("BRIMVALE_SHELL_PROBE"))
        GTEST_SKIP() << "runs only as a child of the single-instance tests";
    QStringList items = qEnvironmentVariable("BRIMVALE_SHELL_PROBE_ITEMS").split('\n');
    items.removeAll(QString());
    std::exit(BrimvaleApp::runMain(
        [] {
            auto model = std::make_unique<RecordingBridge>(/*print=*/true);
            model->promptShown = true;
            return model;
        },
        items));
}

namespace {

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        // A socket folder of this test's own, shared by the copies it starts.
        const QString runtime = testsupport::makeTempDir(QStringLiteral("run"));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    void TearDown() override {
        for (QProcess* p : m_processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
    }

    QProcess* startCopy(const QStringList& items) {
        auto* p = new QProcess;
        m_processes.append(p);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BRIMVALE_SHELL_PROBE", "1");
        env.insert("BRIMVALE_SHELL_PROBE_ITEMS", items.join('\n'));
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ShellProbe.Run"});
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // Waits until the copy has printed `line` (as "probe: <line>") and gives all it printed.
    static bool waitForLine(QProcess* p, const QString& line, QByteArray& seen, int ms = 15000) {
        return waitUntil(
            [&] {
                seen += p->readAllStandardOutput();
                return seen.contains("probe: " + line.toUtf8() + '\n');
            },
            ms);
    }

    QList<QProcess*> m_processes;
};

} // namespace

TEST_F(SingleInstance, SecondCopyForwardsItsItemsAndEndsWithZero) {
    QProcess* first = startCopy({});
    QByteArray firstOut;
    ASSERT_TRUE(waitForLine(first, "startContextCommandPolling", firstOut)) << firstOut.data();

    // The running copy is found among the processes of this program.
    bool listed = false;
    for (const auto& copy : AppSingleInstance::otherInstances())
        listed = listed || copy.pid == first->processId();
    EXPECT_TRUE(listed);

    QProcess* second = startCopy({"/tmp/some archive.zip", "lumera://run"});
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().data();
    EXPECT_FALSE(second->readAllStandardOutput().contains("probe: startContextCommandPolling"))
        << "the second copy never starts a shell of its own";

    EXPECT_TRUE(waitForLine(first, "open file:///tmp/some archive.zip", firstOut))
        << firstOut.data();
    EXPECT_TRUE(waitForLine(first, "runPendingContextCommand", firstOut));
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(SingleInstance, CopiesStartedTogetherLeaveExactlyOneRunning) {
    QList<QProcess*> copies;
    for (int i = 0; i < 3; ++i)
        copies.append(startCopy({QStringLiteral("/tmp/item%1.zip").arg(i)}));
    // Two of them end with 0 after handing over their item; one keeps running.
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::count_if(copies.begin(), copies.end(), [](QProcess* p) {
                       return p->state() == QProcess::NotRunning;
                   }) == 2;
        },
        30000));
    QProcess* survivor = nullptr;
    for (QProcess* p : copies) {
        if (p->state() == QProcess::Running)
            survivor = p;
        else
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().data();
    }
    ASSERT_TRUE(survivor);
    QByteArray out;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(
            waitForLine(survivor, QStringLiteral("open file:///tmp/item%1.zip").arg(i), out))
            << out.data();
}

// Reported as a second copy with an empty page: the window was closed during a long
// extraction, the work went on hidden, and the next start found nobody listening. Here the
// program runs in this process, a later start is a real process of its own.
TEST_F(SingleInstance, ALaterStartReachesTheCopyWhoseWindowWasClosedDuringWork) {
    RecordingBridge* bridge = nullptr;
    QWidget* window = nullptr;
    QProcess* second = nullptr;
    bool keptRunning = false, cameBack = false, endedWithTheWork = false;
    QTimer timeout, poll;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    timeout.start(60000);

    QTimer::singleShot(0, [&] {
        window = SingleMainWindowGuard::mainWindows(false).value(0);
        ASSERT_TRUE(window && bridge);
        bridge->setWorking(true);
        window->close();
        QTimer::singleShot(0, [&] {
            keptRunning = true;
            second = startCopy({});
            // Once the window is back: closed again while the work runs, the program ends
            // when the work does.
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (second->state() != QProcess::NotRunning || !window->isVisible())
                    return;
                poll.stop();
                cameBack = true;
                window->close();
                QTimer::singleShot(0, [&] {
                    endedWithTheWork = true;
                    bridge->setWorking(false);
                });
            });
            poll.start(20);
        });
    });
    const int status = BrimvaleApp::runMain(
        [&] {
            auto model = std::make_unique<RecordingBridge>();
            model->promptShown = true;
            bridge = model.get();
            return model;
        },
        {});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(keptRunning) << "the program ended when its window was closed during work";
    ASSERT_TRUE(second);
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().data();
    EXPECT_FALSE(second->readAllStandardOutput().contains("probe: startContextCommandPolling"))
        << "the later start ran a program of its own";
    EXPECT_TRUE(cameBack) << "the running program's window did not come back";
    EXPECT_TRUE(endedWithTheWork);
}

TEST(AppSingleInstance, RunningCopiesListThisProcessButNeverAsAnother) {
    const auto copies = AppSingleInstance::sameBundleIDApplications();
    ASSERT_FALSE(copies.isEmpty());
    bool self = false;
    for (const auto& copy : copies)
        self = self ||
               (copy.pid == ::getpid() && copy.path == QCoreApplication::applicationFilePath());
    EXPECT_TRUE(self);
    for (const auto& copy : AppSingleInstance::otherInstances())
        EXPECT_NE(copy.pid, ::getpid());
    EXPECT_TRUE(
        AppSingleInstance::serverPath().endsWith(QStringLiteral("-%1.socket").arg(::getuid())));
}

TEST_F(SingleInstance, RunningCopyTakesOnlyWellFormedMessages) {
    InstanceChannel channel;
    ASSERT_EQ(channel.claim({}).role, InstanceChannel::Role::primary);
    QList<QStringList> received;
    QObject::connect(&channel, &InstanceChannel::messageReceived,
                     [&](const QStringList& items, bool) { received.append(items); });

    const auto send = [](const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(AppSingleInstance::serverPath());
        EXPECT_TRUE(socket.waitForConnected(5000));
        socket.write(bytes);
        QByteArray answer;
        waitUntil([&] {
            answer += socket.readAll();
            return answer.contains('\n') || socket.state() == QLocalSocket::UnconnectedState;
        });
        return QJsonDocument::fromJson(answer.trimmed()).object();
    };
    // What comes while the program is still starting is answered, and held until it is ready.
    EXPECT_TRUE(send(R"({"items":["/held.zip"],"activate":false})" "\n").value("taken").toBool());
    EXPECT_TRUE(received.isEmpty());
    channel.startDelivering();
    EXPECT_EQ(received, (QList<QStringList>{{"/held.zip"}}));
    received.clear();

    EXPECT_FALSE(send("not json\n").value("taken").toBool());
    // An endless message is cut off instead of filling the memory.
    EXPECT_TRUE(send(QByteArray(InstanceChannel::kMaxMessageBytes + 10, 'x')).isEmpty());
    const QJsonObject reply = send(R"({"items":["/a.zip", 7, "lumera:"],"activate":false})"
                                   "\n");
    EXPECT_TRUE(reply.value("taken").toBool());
    EXPECT_EQ(reply.value("pid").toInteger(), ::getpid());
    EXPECT_EQ(received, (QList<QStringList>{{"/a.zip", "lumera:"}}));
}

// Without a runtime folder the socket must not sit at a name in the shared temporary folder
// that another local user could take first: it lives in a folder of the user's own, and a name
// already taken there (a link, another user's folder) is passed over.
TEST(AppSingleInstance, WithoutARuntimeFolderTheSocketLivesInAFolderOfTheUsersOwn) {
    const QString shared = testsupport::makeTempDir(QStringLiteral("tmp"));
    QFile::setPermissions(shared, QFileDevice::Permissions(0x7777));
    const QString state = testsupport::makeTempDir(QStringLiteral("state"));
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
    testsupport::ScopedEnv temporary("TMPDIR", QFile::encodeName(shared));
    testsupport::ScopedEnv stateHome("XDG_STATE_HOME", QFile::encodeName(state));
    const QString name = shared + QStringLiteral("/brimvale-runtime-%1").arg(::getuid());

    const auto folderOf = [](const QString& socket) { return QFileInfo(socket).absolutePath(); };
    const auto isPrivate = [](const QString& folder) {
        struct stat st {};
        return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
               st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
    };

    // Made for the user alone; one the user made earlier and left open is narrowed.
    QDir().mkdir(name);
    ::chmod(QFile::encodeName(name).constData(), 0777);
    EXPECT_EQ(folderOf(AppSingleInstance::serverPath()), name);
    EXPECT_TRUE(isPrivate(name));
    {
        InstanceChannel channel;
        EXPECT_EQ(channel.claim({}).role, InstanceChannel::Role::primary);
    }
    QDir(name).removeRecursively();

    // A link at the name, even to a folder of the user's, is not followed.
    const QString elsewhere = testsupport::makeTempDir(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(elsewhere, name));
    const QString taken = AppSingleInstance::serverPath();
    EXPECT_NE(folderOf(taken), name);
    EXPECT_TRUE(folderOf(taken).startsWith(state + QLatin1Char('/')));
    EXPECT_TRUE(isPrivate(folderOf(taken)));
    QFile::remove(name);

    // Another user's folder at the name (only the administrator can make one here).
    if (::geteuid() == 0) {
        QDir().mkdir(name);
        ASSERT_EQ(::chown(QFile::encodeName(name).constData(), 65534, 65534), 0);
        EXPECT_NE(folderOf(AppSingleInstance::serverPath()), name);
        QDir().rmdir(name);
    }
}
