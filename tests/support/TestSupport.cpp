/*
 * Gives tests their files, folders, child processes and simulated user actions, and lets them bend
 * process-wide state for one scope. Temporary folders and the desktop entry go where the
 * environment variables point at the moment of the call, so those variables must be set first. The
 * two scope classes save the old state before changing it and put it back in their destructors, so
 * scopes must end in the reverse order of their start. The waiting and dialog helpers work through
 * the Qt event loop and need an application object.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <ctime>

#include <dirent.h>
#include <sys/resource.h>

namespace testsupport {

QString sourceDir() {
    return QStringLiteral(BRIMVALE_SOURCE_DIR);
}

// A failed ASSERT leaves only this function, so the test is marked as failed but its caller runs
// on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened and an empty file both give an empty array; a test that must tell
// them apart has to check for the file itself.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QList<QByteArray> rawNames(const QByteArray& folder) {
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(dir);
    }
    // The system lists a folder in no fixed order, so sorting is what makes two lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray patternBytes(qsizetype size, int seed) {
    QByteArray b(size, Qt::Uninitialized);
    // i * 31 alone repeats every 256 bytes, so a block moved by 256 would go unnoticed; i / 251
    // breaks that period. With seed 1, byte 0 is 7, while byte 256 is 7936 + 7 + 1 = 7944, which
    // masks to 8.
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char((i * 31 + seed * 7 + i / 251) & 0xFF);
    return b;
}

QMap<QString, QByteArray> snapshotTree(const QString& root, const TreeLabels& labels) {
    QMap<QString, QByteArray> items;
    // System is needed for links whose target is gone, which Qt otherwise leaves out of the
    // listing.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(root).relativeFilePath(path);
        // The link test must come before isDir, which follows links and would report a link to a
        // folder as a folder.
        if (labels.linkPrefix && info.isSymLink()) {
            items.insert(relative, *labels.linkPrefix + QFile::encodeName(info.symLinkTarget()));
        } else if (info.isDir()) {
            items.insert(relative, labels.folder);
        } else {
            // With no link prefix, a link whose target is gone also comes here and gets the
            // unreadable label.
            QFile file(path);
            items.insert(relative,
                         labels.filePrefix +
                             (file.open(QIODevice::ReadOnly) ? file.readAll() : labels.unreadable));
        }
    }
    return items;
}

// The old state is read in the initializers, before the body overwrites it. m_had tells an unset
// variable from an empty one, since qgetenv gives an empty array for both. Only the name's pointer
// is kept, so the name must outlive the object, as a literal does.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
    qputenv(name, value);
    tzset();
}

ScopedEnv::~ScopedEnv() {
    if (m_had)
        qputenv(m_name, m_old);
    else
        qunsetenv(m_name);
    tzset();
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // The condition is tested before the deadline, so it is tried at least once even with a
        // timeout of 0, and once more after the last turn of the loop.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

NoFileGrowth::NoFileGrowth() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is changed, because a process without privileges can raise it again up
    // to the hard limit but could not raise a lowered hard limit.
    m_oldSoftLimit = limit.rlim_cur;
    // Past the limit a write fails with EFBIG, once this signal no longer ends the process.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = 0;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

// Undoes the constructor backwards: the limit rises before the old signal handler returns, so no
// write can meet the zero limit with the signal active.
NoFileGrowth::~NoFileGrowth() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = m_oldSoftLimit;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_oldHandler);
}

ProcessResult run(const QString& program, const QStringList& args, const QString& workingDir,
                  const std::optional<QByteArray>& input) {
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(program, args);
    ProcessResult r;
    // A program that does not start leaves exitCode at -1 and puts Qt's error text in err.
    if (!p.waitForStarted(10000)) {
        r.err = p.errorString().toUtf8();
        return r;
    }
    if (input)
        p.write(*input);
    // Closing the channel gives the child its end of input; without it a program that reads
    // standard input to the end would wait until the timeout.
    p.closeWriteChannel();
    p.waitForFinished(300000);
    // A crash also gives -1, so no exit code of the program itself can be taken for it.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QString makeTempDir(const QString& prefix) {
    // The fallback applies only when the variable is unset. Eight hex digits of a random UUID keep
    // folders with the same prefix apart, as in t-1a2b3c4d.
    const QString root = qEnvironmentVariable("BRIMVALE_TEST_ROOT", QDir::tempPath());
    const QString path = root + QLatin1Char('/') + prefix + QLatin1Char('-') +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    QDir().mkpath(path);
    return path;
}

} // namespace testsupport

namespace testsupport {

void installDesktopOpener(const QStringList& contentTypes) {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    writeFile(data + "/applications/test-viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=/bin/true %U\nMimeType=" +
                  contentTypes.join(';').toUtf8() + ";\n");
    // GIO maps types to programs through the desktop's cache or the user's list.
    QByteArray list = "[Default Applications]\n";
    // For text/plain this adds the line text/plain=test-viewer.desktop. The list is written whole,
    // so a second call replaces the defaults of the first.
    for (const QString& type : contentTypes)
        list += type.toUtf8() + "=test-viewer.desktop\n";
    writeFile(config + "/mimeapps.list", list);
}

// Must be called before the dialog opens, because a modal dialog's exec blocks the caller; the
// timer then ticks inside the dialog's own loop.
void whenModalShows(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before act runs, since act may open another loop in which the timer would
            // fire again. The deferred deletion waits until control is back in this loop, so the
            // captured act outlives its own call.
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
}

void clickButton(QWidget* dialog, const QString& text) {
    for (auto* button : dialog->findChildren<QPushButton*>()) {
        // The match is exact, so a mnemonic's ampersand in the button's text counts too.
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    // Without this the dialog's loop would go on and the test would hang instead of failing.
    dialog->close();
}

} // namespace testsupport
