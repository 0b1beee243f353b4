#include "engines/ToolProcess.h"

#include "engines/EntryNames.h"

#include "platform/UniqueFd.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ToolProcess {

QList<QByteArray> environment(const QByteArray& locale) {
    QList<QByteArray> environment;
    bool hasPath = false;
    for (char** e = environ; e && *e; ++e) {
        const QByteArrayView entry(*e);
        for (const char* kept : {"PATH=", "HOME=", "TMPDIR="}) {
            if (entry.startsWith(kept)) {
                environment.append(entry.toByteArray());
                hasPath = hasPath || kept[0] == 'P';
            }
        }
    }
    if (!hasPath)
        environment.append("PATH=/usr/local/bin:/usr/bin:/bin");
    environment.append("LANG=" + locale);
    environment.append("LC_ALL=" + locale);
    environment.append("TZ=UTC0");
    return environment;
}

namespace {

// What the child needs, prepared by the parent: the child may not allocate.
struct ChildSetup {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* workingDirectory; // null: unchanged
    int fds[3];
    const int* inherited;
    size_t inheritedCount;
    pid_t parent;
    int error; // set by the child when a step before the tool failed
    // The address space the tool may use: the caller's hard limit. A caller that holds itself
    // below it (the reader helper guards the archive library so) does not hold its tools there
    // too: a system decoder on every core needs more.
    rlimit addressSpace;
    bool raiseAddressSpace;
};

// The kernel's own layout for rt_sigaction, which the child calls directly.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

[[noreturn]] __attribute__((no_sanitize("address", "undefined"))) void
childFails(ChildSetup* setup) {
    setup->error = errno != 0 ? errno : ECHILD;
    syscall(SYS_exit_group, 127);
    __builtin_unreachable();
}

// Runs in the child on a stack of its own while it still shares this process's memory (the
// parent thread is suspended until the tool is running or the child has ended), so it makes
// raw system calls only: no allocation, no locks, no sanitizer bookkeeping.
__attribute__((no_sanitize("address", "undefined"))) int childMain(void* argument) {
    auto* setup = static_cast<ChildSetup*>(argument);
    // No handler of this process may run in the child: caught signals go back to their default
    // (the C library's two internal ones are ignored), SIGPIPE included. All signals are
    // blocked meanwhile, as the parent blocked them before starting the child.
    for (int sig = 1; sig < 65; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        KernelSigaction current{};
        if (syscall(SYS_rt_sigaction, sig, nullptr, &current, sizeof(unsigned long)) != 0)
            continue;
        KernelSigaction replacement{};
        if (sig == 32 || sig == 33) {
            replacement.handler = SIG_IGN;
        } else {
            if (current.handler == SIG_DFL || (current.handler == SIG_IGN && sig != SIGPIPE))
                continue;
            replacement.handler = SIG_DFL;
        }
        syscall(SYS_rt_sigaction, sig, &replacement, nullptr, sizeof(unsigned long));
    }
    for (int target = 0; target < 3; ++target) {
        if (syscall(SYS_dup3, setup->fds[target], target, 0) < 0)
            childFails(setup);
    }
    // The child's own copy of the descriptor table: only the child keeps these across exec.
    for (size_t i = 0; i < setup->inheritedCount; ++i) {
        if (syscall(SYS_fcntl, setup->inherited[i], F_SETFD, 0) != 0)
            childFails(setup);
    }
    if (setup->workingDirectory && syscall(SYS_chdir, setup->workingDirectory) != 0)
        childFails(setup);
    if (setup->raiseAddressSpace)
        syscall(SYS_prlimit64, 0, RLIMIT_AS, &setup->addressSpace, nullptr);
    // A session of its own, and so a process group: whatever the tool starts in turn (tar's
    // compressor) can be ended together with it, and no terminal the program was started from
    // is the tool's to ask for a password.
    if (syscall(SYS_setsid) < 0)
        childFails(setup);
    // Killed with the thread that started it. If this process died before the request took
    // hold, the child already has another parent: it must not run on alone.
    if (syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        childFails(setup);
    if (pid_t(syscall(SYS_getppid)) != setup->parent)
        syscall(SYS_exit_group, 127);
    const unsigned long noSignals = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &noSignals, nullptr, sizeof noSignals);
    syscall(SYS_execve, setup->program, setup->argv, setup->envp);
    childFails(setup);
}

std::vector<char*> pointers(std::vector<QByteArray>& storage) {
    std::vector<char*> out;
    out.reserve(storage.size() + 1);
    for (QByteArray& item : storage)
        out.push_back(item.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

pid_t start(const Launch& launch) {
    const QByteArray program = QFile::encodeName(launch.program);
    std::vector<QByteArray> argumentStorage;
    argumentStorage.reserve(size_t(launch.arguments.size()) + 1);
    argumentStorage.push_back(program);
    for (const QString& argument : launch.arguments)
        argumentStorage.push_back(EntryNames::toBytes(argument));
    std::vector<char*> argv = pointers(argumentStorage);
    const QList<QByteArray> environmentList = environment(launch.locale);
    std::vector<QByteArray> environmentStorage(environmentList.cbegin(), environmentList.cend());
    std::vector<char*> envp = pointers(environmentStorage);
    const QByteArray workingDirectory = QFile::encodeName(launch.workingDirectory);

    // The child moves its descriptors onto 0, 1 and 2; a source that is itself one of those
    // (this process was started with one closed) is copied out of the way first.
    platform::UniqueFd devNull, copies[3];
    int fds[3] = {launch.standardInput, launch.standardOutput, launch.standardError};
    if (fds[0] < 0) {
        devNull.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!devNull.valid())
            throw std::system_error(errno, std::generic_category(), "open /dev/null");
        fds[0] = devNull.get();
    }
    for (int i = 0; i < 3; ++i) {
        if (fds[i] < 0)
            throw std::system_error(EBADF, std::generic_category(), "no descriptor for the tool");
        if (fds[i] <= 2) {
            copies[i].reset(::fcntl(fds[i], F_DUPFD_CLOEXEC, 3));
            if (!copies[i].valid())
                throw std::system_error(errno, std::generic_category(), "fcntl");
            fds[i] = copies[i].get();
        }
    }

    rlimit addressSpace{};
    const bool lowered = ::getrlimit(RLIMIT_AS, &addressSpace) == 0 &&
                         addressSpace.rlim_cur != addressSpace.rlim_max;
    addressSpace.rlim_cur = addressSpace.rlim_max;
    ChildSetup setup{program.constData(),
                     argv.data(),
                     envp.data(),
                     launch.workingDirectory.isEmpty() ? nullptr : workingDirectory.constData(),
                     {fds[0], fds[1], fds[2]},
                     launch.inherited.data(),
                     launch.inherited.size(),
                     ::getpid(),
                     0,
                     addressSpace,
                     lowered};

    constexpr size_t stackSize = 64 * 1024;
    void* stack = ::mmap(nullptr, stackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        throw std::system_error(errno, std::generic_category(), "mmap");
    // Like a vfork: the child borrows this process's memory until it runs the tool, which
    // costs nothing however large this process is. Signals stay blocked across the start so
    // none is handled in the child by this process's handlers.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::clone(childMain, static_cast<char*>(stack) + stackSize,
                              CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stack, stackSize);

    const std::string what = "cannot start " + program.toStdString();
    if (pid < 0)
        throw std::system_error(cloneError, std::generic_category(), what);
    if (setup.error != 0) {
        wait(pid);
        throw std::system_error(setup.error, std::generic_category(), what);
    }
    return pid;
}

int wait(pid_t pid) {
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int end(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0)
        return -1;
    // Asked first, so a tool that honours the request can remove what it was writing. Until
    // the tool is reaped below, its process id (and so its group's) cannot be given to another
    // process, so neither signal can reach a stranger.
    ::kill(-pid, SIGTERM);
    const int pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0) {
        pollfd ended{pidFd, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + grace;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&ended, 1, int(left.count())) >= 0)
                break;
            if (errno != EINTR)
                break;
        }
        ::close(pidFd);
    }
    // A tool that ignores the request (one waiting on a pipe does), or anything it started
    // that is still running, is killed.
    ::kill(-pid, SIGKILL);
    return wait(pid);
}

Running::~Running() {
    if (m_pid > 0)
        ToolProcess::end(m_pid);
}

int Running::wait() {
    const pid_t pid = std::exchange(m_pid, 0);
    return ToolProcess::wait(pid);
}

int Running::end(std::chrono::milliseconds grace) {
    const pid_t pid = std::exchange(m_pid, 0);
    return ToolProcess::end(pid, grace);
}

} // namespace ToolProcess
