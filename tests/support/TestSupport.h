#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace testsupport {

// The source tree, for tests that read the sources themselves.
QString sourceDir();

// Writes `bytes` to `path`, creating parent folders. Fails the test on error.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
// The names in `folder` exactly as the system spells them, hidden ones included, sorted: QFile
// takes a decoded name back to the same bytes only for UTF-8.
QList<QByteArray> rawNames(const QByteArray& folder);

// `size` bytes, each depending on its offset and on `seed`, so a piece put back in the wrong
// place shows.
QByteArray patternBytes(qsizetype size, int seed);

struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs a program to completion (no shell), with optional standard input.
ProcessResult run(const QString& program, const QStringList& args, const QString& workingDir = {},
                  const std::optional<QByteArray>& input = {});

// How snapshotTree shows each kind of item.
struct TreeLabels {
    QByteArray folder = {};     // a folder's value
    QByteArray filePrefix = {}; // put before a file's bytes
    QByteArray unreadable = {}; // in place of the bytes of a file that cannot be opened
    // Put before a link's target. Without it a link is looked through: one to a folder shows
    // as a folder (never entered), any other as the bytes it leads to.
    std::optional<QByteArray> linkPrefix = {};
};
// Every item under `root`, hidden ones too, by its relative path, valued as `labels` say.
// Two trees hold the same items with the same bytes when their snapshots are equal.
QMap<QString, QByteArray> snapshotTree(const QString& root, const TreeLabels& labels);

// Sets an environment variable for one scope, then restores the old value. The C library's
// time zone follows each change, so TZ can be set this way too.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// For one scope no file of this process may grow by a byte: a write fails as on a full disk,
// also for the administrator, who passes over read-only files and folders.
class NoFileGrowth {
public:
    NoFileGrowth();
    ~NoFileGrowth();
    NoFileGrowth(const NoFileGrowth&) = delete;
    NoFileGrowth& operator=(const NoFileGrowth&) = delete;

private:
    unsigned long long m_oldSoftLimit;
    void (*m_oldHandler)(int);
};

// Runs the event loop until `done` holds (true) or `timeoutMs` pass (false), resting a little
// between turns so the processes a test waits for get the processor.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

// A fresh private folder under the test case's temporary root, removed when the case ends.
QString makeTempDir(const QString& prefix = QStringLiteral("t"));

// Installs a desktop program (it does nothing) as the default opener of the content types, in
// this test's own XDG folders, so GIO finds a program for them.
void installDesktopOpener(const QStringList& contentTypes);

// Acts on the next modal dialog once it is up, as a user would (the dialog runs its own loop).
void whenModalShows(std::function<void(QWidget*)> act);
// Clicks the dialog's push button with the given text; fails the test and closes the dialog
// when there is none.
void clickButton(QWidget* dialog, const QString& text);

} // namespace testsupport
