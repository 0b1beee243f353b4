#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

#include <sys/types.h>

// Starting the command-line tools (7zz, rar, tar) as child processes, the same way for all.
namespace ToolProcess {

// The locale every tool runs in unless its caller names another: UTF-8 names on disk and on
// the console, present on every glibc system.
inline constexpr const char* defaultLocale = "C.UTF-8";

// The whole environment a tool gets, as "NAME=value" lines. Nothing of the caller's is passed
// on but PATH, HOME and TMPDIR; the time zone is UTC (the tool then prints times in UTC and
// never re-reads the zone file per item) and the locale is `locale` for both LANG and LC_ALL.
// Variables such as TAR_OPTIONS, RAR or LD_PRELOAD that would change what a tool does never
// reach it.
QList<QByteArray> environment(const QByteArray& locale = defaultLocale);

struct Launch {
    QString program;          // absolute path
    QStringList arguments;    // not including the program itself; no shell
    QString workingDirectory; // empty: the caller's
    // Descriptors to become the child's standard input, output and error; -1 for standard
    // input means the null device. Any may be equal.
    int standardInput = -1;
    int standardOutput = -1;
    int standardError = -1;
    QByteArray locale = defaultLocale;
    // Descriptors the tool keeps, at the same numbers: held folders and files it reaches through
    // "/proc/self/fd/N" (HeldFolder, HeldArchive). Every other descriptor of this process stays
    // here.
    std::vector<int> inherited;
};

// Starts the tool and returns its process id; the caller waits for it. The child starts with
// no blocked signals and default handlers, in a session and process group of its own (their
// id is the tool's) without a controlling terminal, and is killed when the thread that started it
// ends (this whole process included), so a tool never outlives a killed program: a tool writing
// into a staging folder stops when nobody is left to clean up after it. Throws std::system_error
// when the tool cannot be started.
pid_t start(const Launch& launch);

// Waits for the process to end; its exit status, or 128 + the signal that ended it, or -1.
int wait(pid_t pid);

// How long a tool that is given up on may take to end on its own before it is killed.
inline constexpr std::chrono::milliseconds endGrace{1000};

// Ends a tool this program gives up on, for certain: its process group is asked to end
// (SIGTERM) and, whatever has not ended after `grace`, killed (SIGKILL); the tool is then
// reaped. A tool stuck on a pipe ignores the request, so the kill always follows. Gives what
// wait() gives (128 + the signal when it had to be ended).
int end(pid_t pid, std::chrono::milliseconds grace = endGrace);

// A started tool owned by one scope: unless it was waited for, it is ended (see end()) when the
// scope is left, an exception included, so no path out leaves a tool running or unreaped.
class Running {
public:
    explicit Running(pid_t pid) : m_pid(pid) {}
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    pid_t pid() const { return m_pid; }
    // Waits for the tool to end by itself; see ToolProcess::wait().
    int wait();
    // Gives the tool up now; see ToolProcess::end().
    int end(std::chrono::milliseconds grace = endGrace);

private:
    pid_t m_pid;
};

} // namespace ToolProcess
