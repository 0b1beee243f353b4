#pragma once
// Helpers shared by the extraction and creation tests.

#include "engines/ArchiveEngine.h"
#include "engines/EntryNames.h"
#include "engines/HeldFolder.h"
#include "engines/QuorvinEngine.h"
#include "support/TestSupport.h"
#include "text/L10n.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace archivetest {

// The engine error `f` throws, if any.
template <typename F> std::optional<ArchiveEngineError> errorOf(F&& f) {
    try {
        f();
    } catch (const ArchiveEngineError& e) {
        return e;
    }
    return std::nullopt;
}

// Bytes that do not compress (a seeded xorshift), so that compressed sizes are real.
inline QByteArray noise(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint64 x = 0x9E3779B97F4A7C15ull ^ seed;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

// Every item under `root`, by relative path: "D" for a folder, "L:<target>" for a link,
// "F:<bytes>" for a file. Links are never followed.
inline QMap<QString, QByteArray> snapshot(const QString& root) {
    return testsupport::snapshotTree(root, {.folder = "D", .filePrefix = "F:", .linkPrefix = "L:"});
}

// A source tree with nested folders, an empty folder, a hidden file, an empty file, names with
// blanks, non-ASCII and a leading "-", and one file large enough to span many blocks.
inline void makeSampleTree(const QString& root) {
    testsupport::writeFile(root + "/docs/readme.txt", "read me\n");
    testsupport::writeFile(root + "/docs/sub folder/notes 1.txt", "notes\n");
    testsupport::writeFile(root + "/docs/.hidden", "hidden");
    testsupport::writeFile(root + "/docs/empty.txt", "");
    testsupport::writeFile(root + "/docs/数据.bin", QByteArray(300000, '\x5a') + "tail");
    testsupport::writeFile(root + "/-dash.txt", "dash");
    QDir().mkpath(root + "/docs/empty folder");
}

// Runs a program that must succeed (making a fixture).
inline void mustRun(const QString& program, const QStringList& args, const QString& cwd = {}) {
    const auto r = testsupport::run(program, args, cwd);
    ASSERT_EQ(r.exitCode, 0) << program.toStdString() << ' ' << args.join(' ').toStdString() << '\n'
                             << r.out.toStdString() << r.err.toStdString();
}

// Runs a Python script that writes archives (tarfile and zipfile make hostile members easily).
inline void pythonArchive(const QString& script) {
    const auto r = testsupport::run("python3", {"-c", script});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
}

// Items whose names start with `prefix` directly in `folder`.
inline QStringList leftovers(const QString& folder, const QString& prefix) {
    return QDir(folder).entryList({prefix + "*"},
                                  QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Points the resource root elsewhere for one test; the string tables are read afresh after.
class ScopedResources {
public:
    explicit ScopedResources(const QString& root)
        : m_env("BRIMVALE_RESOURCES", QFile::encodeName(root)) {
        L10n::resetForTesting();
    }
    ~ScopedResources() { L10n::resetForTesting(); }

private:
    testsupport::ScopedEnv m_env;
};

inline void makeExecutable(const QString& path, const QByteArray& script) {
    testsupport::writeFile(path, script);
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
}

// A resource root whose 7zz is the shell script `script`.
inline QString resourceRootWithTool(const QByteArray& script) {
    const QString root = testsupport::makeTempDir("resources");
    makeExecutable(root + "/Tools/bin/7zz", script);
    return root;
}

// A resource root whose 7zz records what the engine hands it (arguments and standard input)
// in `log`, then runs the real tool with the same arguments and input.
inline QString recordingResourceRoot(const QString& log) {
    return resourceRootWithTool("#!/bin/sh\n"
                                "log='" +
                                QFile::encodeName(log) +
                                "'\n"
                                "tr '\\0' '\\n' < /proc/$$/cmdline > \"$log/cmdline\"\n"
                                "tee \"$log/stdin\" | /usr/bin/7zz \"$@\"\n");
}

// While it lives, records the archive each tool run is handed (the argument after "--"), named
// where the user would see it: a path below a folder the engine holds open reads below the place
// that folder was made.
class ToolArchivePaths {
public:
    ToolArchivePaths() {
        QuorvinEngine::setToolRunHook(
            [this](const ToolRunRequest& request, QuorvinEngine::ToolRunMoment moment) {
                if (moment != QuorvinEngine::ToolRunMoment::starting)
                    return;
                const QString archive =
                    request.arguments.value(request.arguments.indexOf(QStringLiteral("--")) + 1);
                const std::lock_guard guard(m_lock);
                m_paths << HeldFolder::shown(archive);
            });
    }
    ~ToolArchivePaths() { QuorvinEngine::setToolRunHook({}); }
    ToolArchivePaths(const ToolArchivePaths&) = delete;
    ToolArchivePaths& operator=(const ToolArchivePaths&) = delete;

    QStringList paths() {
        const std::lock_guard guard(m_lock);
        return m_paths;
    }

private:
    std::mutex m_lock;
    QStringList m_paths;
};

// The signatures of a zip written by the tests' own builder, or by 7zz for plain stored
// members (no data descriptors), replaced by `prefix`: a "disguised" zip. Returns the patched
// offsets.
inline QList<qsizetype> disguise(QByteArray& zip,
                                 const QByteArray& prefix = QByteArray("\x12\x34", 2)) {
    QList<qsizetype> patched;
    for (const char* tail : {"\x03\x04", "\x01\x02", "\x05\x06", "\x06\x06", "\x06\x07"}) {
        const QByteArray signature = QByteArray("PK") + QByteArray(tail, 2);
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 1)) {
            zip[at] = prefix[0];
            zip[at + 1] = prefix[1];
            patched.append(at);
        }
    }
    return patched;
}

// A pipe at `path` (mkfifo); the path may stand for bytes that are not UTF-8 (EntryNames).
inline void makePipe(const QString& path) {
    ASSERT_EQ(::mkfifo(EntryNames::toBytes(path).constData(), 0600), 0) << path.toStdString();
}

// Runs `work`, which must not wait on any of `pipes`. Should it still be waiting after a
// generous bound, the test fails and the pipes are opened from the other end and closed, so
// whoever is stuck reading one sees its end and the test can finish.
inline void runWithoutWaitingOn(const QStringList& pipes, const std::function<void()>& work) {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on a pipe";
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            for (const QString& pipe : pipes) {
                const int fd = ::open(EntryNames::toBytes(pipe).constData(),
                                      O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
        }
    }
    worker.join();
    done.get();
}

} // namespace archivetest
