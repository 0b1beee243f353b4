#include "AppTestSupport.h"
#include "RecordingBridge.h"

#include "app/AppSingleInstance.h"
#include "app/BrimvaleApp.h"
#include "app/SingleMainWindowGuard.h"
#include "app/WindowDiag.h"
#include "platform/InstanceSocket.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using apptest::waitUntil;

// Not a test of its own: the program's entry with a model bridge that prints what it is asked
// to do. The tests below start this test program as real processes that run it.
TEST(ShellProbe, Run) {
    if (qEnvironmentVariableIsEmpty("BRIMVALE_SHELL_PROBE"))
        GTEST_SKIP() << "runs only as a child of the single-instance tests";
    // The test's temporary folder, not the one this test program gives each of its processes:
    // starts of the program share theirs.
    qputenv("TMPDIR", qgetenv("BRIMVALE_SHELL_PROBE_TMPDIR"));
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

    QProcess* startCopy(const QStringList& items, bool asOrdinaryUser = false) {
        auto* p = new QProcess;
        m_processes.append(p);
        // The administrator may remove anything from a shared folder; an ordinary user only
        // what is theirs.
        if (asOrdinaryUser)
            p->setChildProcessModifier([] { ::prctl(PR_CAPBSET_DROP, CAP_FOWNER, 0, 0, 0); });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BRIMVALE_SHELL_PROBE", "1");
        env.insert("BRIMVALE_SHELL_PROBE_ITEMS", items.join('\n'));
        env.insert("BRIMVALE_SHELL_PROBE_TMPDIR", QDir::tempPath());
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

namespace {

sockaddr_un socketAddress(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    EXPECT_LT(native.size(), qsizetype(sizeof address.sun_path));
    std::memcpy(address.sun_path, native.constData(),
                std::min(size_t(native.size()), sizeof address.sun_path - 1));
    return address;
}

// A process that listens at `path` and never answers; as the administrator it listens as
// `otherUser` and leaves the socket theirs. Ends with the object.
class Squatter {
public:
    Squatter(const QString& path, uid_t otherUser) {
        const sockaddr_un address = socketAddress(path);
        const bool administrator = ::geteuid() == 0;
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only system calls between fork and the end: this process has other threads.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 ||
                ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                ::_exit(1);
            if (administrator && (::lchown(address.sun_path, otherUser, otherUser) != 0 ||
                                  ::setgroups(0, nullptr) != 0 ||
                                  ::setresgid(otherUser, otherUser, otherUser) != 0 ||
                                  ::setresuid(otherUser, otherUser, otherUser) != 0))
                ::_exit(1);
            if (::listen(fd, 128) != 0)
                ::_exit(1);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(0);
            if (::write(ready[1], "1", 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        m_listening = m_pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~Squatter() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Squatter(const Squatter&) = delete;
    Squatter& operator=(const Squatter&) = delete;
    bool listening() const { return m_listening; }

private:
    pid_t m_pid = -1;
    bool m_listening = false;
};

} // namespace

// Another user who listens at the socket's name in a runtime folder that others may write in
// (a shared 1777 one) would make every start run as a second copy: such a folder is passed
// over, as when there is none.
TEST_F(SingleInstance, AListenerInASharedRuntimeFolderKeepsNoStartFromTheRunningCopy) {
    constexpr uid_t kOtherUser = 65534;
    const QString shared = testsupport::makeTempDir(QStringLiteral("shared-run"));
    const QByteArray native = QFile::encodeName(shared);
    ASSERT_EQ(::chmod(native.constData(), 01777), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(native.constData(), kOtherUser, kOtherUser), 0);
    }
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", native);
    const Squatter squatter(shared + QLatin1Char('/') +
                                QFileInfo(AppSingleInstance::serverPath()).fileName(),
                            kOtherUser);
    ASSERT_TRUE(squatter.listening());

    QProcess* first = startCopy({}, /*asOrdinaryUser=*/true);
    QByteArray firstOut;
    ASSERT_TRUE(waitForLine(first, "startContextCommandPolling", firstOut)) << firstOut.data();
    QProcess* second = startCopy({"/tmp/squatted.zip"}, /*asOrdinaryUser=*/true);
    ASSERT_TRUE(second->waitForFinished(30000)) << "the second start runs as a copy of its own";
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().data();
    EXPECT_TRUE(waitForLine(first, "open file:///tmp/squatted.zip", firstOut)) << firstOut.data();
}

// A client that opens connections and never ends its message: only a few connections are
// kept at once, and a start that comes meanwhile is still heard.
TEST_F(SingleInstance, AFloodOfUnfinishedMessagesIsNotKept) {
    InstanceChannel channel;
    // Only the cap may close them here, however long the flood takes.
    channel.setIdleTimeout(std::chrono::hours(1));
    ASSERT_EQ(channel.claim({}).role, InstanceChannel::Role::primary);
    channel.startDelivering();
    QList<QStringList> received;
    QObject::connect(&channel, &InstanceChannel::messageReceived,
                     [&](const QStringList& items, bool) { received.append(items); });

    const sockaddr_un address = socketAddress(AppSingleInstance::serverPath());
    std::vector<int> flood;
    std::atomic<bool> flooded = false;
    std::thread flooder([&] {
        const QByteArray part(256 * 1024, 'x');
        for (int i = 0; i < 200; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            flood.push_back(fd);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                continue;
            for (qsizetype sent = 0; sent < part.size();) {
                const ssize_t n =
                    ::send(fd, part.constData() + sent, size_t(part.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break; // the program closed it
                sent += n;
            }
        }
        flooded = true;
    });
    const bool done = waitUntil([&] { return flooded.load(); }, 120000);
    flooder.join();
    ASSERT_TRUE(done);
    const auto stillOpen = [&] {
        return std::count_if(flood.begin(), flood.end(), [](int fd) {
            pollfd state{fd, POLLIN | POLLRDHUP, 0};
            return ::poll(&state, 1, 0) >= 0 &&
                   (state.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) == 0;
        });
    };
    EXPECT_TRUE(waitUntil([&] { return stillOpen() <= InstanceChannel::kMaxOpenConnections; }))
        << stillOpen() << " connections still open";

    auto later = std::async(std::launch::async, [] {
        return platform::InstanceSocket::send({QStringLiteral("/later.zip")}, false);
    });
    ASSERT_TRUE(waitUntil(
        [&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        30000));
    EXPECT_TRUE(later.get().taken);
    EXPECT_EQ(received, (QList<QStringList>{{"/later.zip"}}));
    for (int fd : flood)
        ::close(fd);
}

TEST_F(SingleInstance, AConnectionThatFallsSilentMidMessageIsClosed) {
    InstanceChannel channel;
    channel.setIdleTimeout(std::chrono::milliseconds(20));
    ASSERT_EQ(channel.claim({}).role, InstanceChannel::Role::primary);
    QLocalSocket socket;
    socket.connectToServer(AppSingleInstance::serverPath());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write(R"({"items":["/half)");
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 30000));
}

// As many short names as a start is given under the usual stack limit (2 MiB of arguments, the
// kernel counting each name's end and pointer), made absolute in a folder 100 characters deep:
// the running copy takes them all.
TEST_F(SingleInstance, TheLongestListAStartIsUsuallyGivenIsTaken) {
    InstanceChannel channel;
    ASSERT_EQ(channel.claim({}).role, InstanceChannel::Role::primary);
    channel.startDelivering();
    QList<QStringList> received;
    QObject::connect(&channel, &InstanceChannel::messageReceived,
                     [&](const QStringList& items, bool) { received.append(items); });

    QStringList names;
    for (qint64 given = 0; given < 2 * 1024 * 1024;) {
        names << QStringLiteral("IMG_%1.jpg").arg(names.size(), 6, 10, QLatin1Char('0'));
        given += names.constLast().size() + 1 + qint64(sizeof(char*));
    }
    const QString folder = QStringLiteral("/home/someone") + QString(87, QLatin1Char('d'));
    const QStringList items = BrimvaleApp::normalizeArguments(names, folder);
    ASSERT_EQ(items.size(), names.size());

    auto handOver =
        std::async(std::launch::async, [&] { return platform::InstanceSocket::send(items, true); });
    ASSERT_TRUE(waitUntil(
        [&] { return handOver.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        60000));
    EXPECT_TRUE(handOver.get().taken);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.constFirst(), items);
}

namespace {

// Notes the items as RecordingBridge does and, as the `at`-th opened file is handed on, runs
// `atItem`.
class NoticingBridge : public RecordingBridge {
public:
    qsizetype opened = 0;
    qsizetype at = 0;
    std::function<void()> atItem;

    void handleOpenedFileURL(const QUrl& url) override {
        RecordingBridge::handleOpenedFileURL(url);
        if (++opened == at && atItem)
            atItem();
    }
};

int g_guardWalks = 0;

} // namespace

// Thousands of items from one start reach the model each once, in order, and the window goes on
// answering while they are handed on: a start that comes meanwhile is heard before the last of
// them is handed on, and its item waits behind them. The single main window is looked for once
// a turn, not once an item.
TEST_F(SingleInstance, ManyItemsAtOnceAreHandedOnWhileTheWindowAnswers) {
    InstanceChannel channel;
    ASSERT_EQ(channel.claim({}).role, InstanceChannel::Role::primary);
    NoticingBridge model;
    model.promptShown = true;
    BrimvaleApp shell(model);
    g_guardWalks = 0;
    SingleMainWindowGuard::setReporter({.fewMainWindows = [](int) { ++g_guardWalks; }});
    shell.showMainWindow(&channel);

    constexpr qsizetype kItems = 5000;
    QStringList items;
    for (qsizetype i = 0; i < kItems; ++i)
        items << QStringLiteral("/nowhere/item-%1.zip").arg(i);
    // The next start comes while the first batch is being handed on: its message is in the
    // program's socket from then on, and only the program's own turns decide when it is read.
    int later = -1;
    model.at = 300;
    model.atItem = [&] {
        const sockaddr_un address = socketAddress(AppSingleInstance::serverPath());
        later = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(later, 0);
        ASSERT_EQ(::connect(later, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        const QByteArray message = R"({"items":["/later.zip"],"activate":false})"
                                   "\n";
        ASSERT_EQ(::send(later, message.constData(), size_t(message.size()), MSG_NOSIGNAL),
                  message.size());
    };
    qsizetype handedWhenHeard = -1;
    QObject::connect(&channel, &InstanceChannel::messageReceived,
                     [&](const QStringList& received, bool) {
                         if (received == QStringList{"/later.zip"})
                             handedWhenHeard = model.opened;
                     });

    auto handOver = std::async(std::launch::async,
                               [&] { return platform::InstanceSocket::send(items, false); });
    ASSERT_TRUE(waitUntil([&] { return model.opened == kItems + 1; }, 60000)) << model.opened;
    ASSERT_TRUE(waitUntil(
        [&] { return handOver.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(handOver.get().taken);
    if (later >= 0)
        ::close(later);

    QStringList expected;
    for (const QString& item : std::as_const(items))
        expected << "open file://" + item;
    expected << "open file:///later.zip";
    QStringList opens = model.calls;
    opens.erase(std::remove_if(opens.begin(), opens.end(),
                               [](const QString& call) { return !call.startsWith("open "); }),
                opens.end());
    EXPECT_EQ(opens, expected);
    EXPECT_GE(handedWhenHeard, model.at);
    EXPECT_LT(handedWhenHeard, kItems) << "the next start was heard only after every item";
    EXPECT_LT(g_guardWalks, kItems / 20);
    WindowDiag::installGuardReporter();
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
    EXPECT_TRUE(send(R"({"items":["/held.zip"],"activate":false})"
                     "\n")
                    .value("taken")
                    .toBool());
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

// The runtime folder holds the socket only when it is the user's own and nobody else may write
// in it or enter it; any other is passed over, as when there is none.
TEST(AppSingleInstance, OnlyAPrivateRuntimeFolderOfTheUsersHoldsTheSocket) {
    const auto folderWithMode = [](mode_t mode) {
        const QString folder = testsupport::makeTempDir(QStringLiteral("run"));
        ::chmod(QFile::encodeName(folder).constData(), mode);
        return folder;
    };
    const struct {
        const char* what;
        std::function<QString()> make;
        bool holds;
    } cases[] = {
        {"private", [&] { return folderWithMode(0700); }, true},
        {"shared, as the temporary folder", [&] { return folderWithMode(01777); }, false},
        {"the group may write", [&] { return folderWithMode(0730); }, false},
        {"others may enter", [&] { return folderWithMode(0701); }, false},
        {"a link to a private folder",
         [&] {
             const QString link = testsupport::makeTempDir(QStringLiteral("link"));
             QDir().rmdir(link);
             EXPECT_TRUE(QFile::link(folderWithMode(0700), link));
             return link;
         },
         false},
        {"another user's",
         [&] {
             const QString folder = folderWithMode(0700);
             if (::geteuid() == 0) {
                 EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
             }
             return ::geteuid() == 0 ? folder : QString();
         },
         false},
    };
    for (const auto& c : cases) {
        const QString folder = c.make();
        if (folder.isEmpty())
            continue; // only the administrator can make another user's folder
        testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        const QString socket = AppSingleInstance::serverPath();
        EXPECT_FALSE(socket.isEmpty()) << c.what;
        EXPECT_EQ(QFileInfo(socket).absolutePath() == folder, c.holds)
            << c.what << ": " << socket.toStdString();
    }
}

// Without a runtime folder the socket must not sit at a name in the shared temporary folder
// that another local user could take first: it lives in a folder of the user's own, and a name
// already taken there (a link, another user's folder, a folder others may write in) is passed
// over.
TEST(AppSingleInstance, WithoutARuntimeFolderTheSocketLivesInAFolderOfTheUsersOwn) {
    // Shared as /tmp is: anyone may add entries, nobody may move or remove another's.
    const QString shared = testsupport::makeTempDir(QStringLiteral("tmp"));
    ::chmod(QFile::encodeName(shared).constData(), 01777);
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

    // Made for the user alone.
    EXPECT_EQ(folderOf(AppSingleInstance::serverPath()), name);
    EXPECT_TRUE(isPrivate(name));
    {
        InstanceChannel channel;
        EXPECT_EQ(channel.claim({}).role, InstanceChannel::Role::primary);
    }
    QDir(name).removeRecursively();

    // One the user made earlier and left open to all may hold what others put in it.
    QDir().mkdir(name);
    ::chmod(QFile::encodeName(name).constData(), 0777);
    EXPECT_TRUE(folderOf(AppSingleInstance::serverPath()).startsWith(state + QLatin1Char('/')));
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
