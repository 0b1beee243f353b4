// Test entry: a fixed time zone, the build's resource root, a Qt application object, and for
// every test case its own private XDG folders and temporary folder, so that a test program
// run whole behaves as each of its cases does alone.
#include "support/TestSupport.h"

#include "platform/PreferenceStore.h"
#include "platform/PrivateFiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

constexpr const char* kFolderVariables[] = {"XDG_CONFIG_HOME",   "XDG_DATA_HOME", "XDG_STATE_HOME",
                                            "XDG_CACHE_HOME",    "HOME",          "TMPDIR",
                                            "BRIMVALE_TEST_ROOT"};

// Points the home folder, the XDG folders, the temporary folder and the tests' own folder root
// at `root`: what the program falls back on under the home folder stays in the test's folders
// too.
void useFolders(const QString& root) {
    const QByteArray native = QFile::encodeName(root);
    for (const char* name : kFolderVariables) {
        const bool own = QByteArray(name).startsWith("XDG_") || QByteArray(name) == "HOME";
        const QByteArray dir = own ? native + '/' + QByteArray(name).toLower() : native;
        QDir().mkpath(QFile::decodeName(dir));
        qputenv(name, dir);
    }
}

// Forgets what the process keeps between calls that depends on the folders.
void forgetProcessState() {
    platform::PreferenceStore::resetSharedInstances();
}

// The process's folder holds one folder per test case; each is made as the case starts and
// removed, whatever the case left in it, as it ends.
class PerTestFolders : public ::testing::EmptyTestEventListener {
public:
    explicit PerTestFolders(QString processRoot) : m_processRoot(std::move(processRoot)) {}

    // A process that runs one test (ctest runs each in its own; tests run themselves as
    // children) needs nothing more than the process's folders.
    void OnTestProgramStart(const ::testing::UnitTest& unitTest) override {
        m_enabled = unitTest.test_to_run_count() > 1;
    }

    void OnTestStart(const ::testing::TestInfo&) override {
        if (!m_enabled)
            return;
        m_environment = QProcessEnvironment::systemEnvironment();
        m_caseRoot = m_processRoot + QStringLiteral("/case-") + QString::number(++m_count);
        useFolders(m_caseRoot);
        forgetProcessState();
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        if (!m_enabled)
            return;
        // Objects the case handed to deleteLater go now, while their folders still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        forgetProcessState();
        restoreEnvironment();
        platform::PrivateFiles::removeTree(m_caseRoot);
    }

private:
    // What a case set in the environment (HOME, the resource root, the time zone...) ends
    // with it.
    void restoreEnvironment() {
        const QProcessEnvironment now = QProcessEnvironment::systemEnvironment();
        for (const QString& name : now.keys()) {
            if (!m_environment.contains(name))
                qunsetenv(name.toLocal8Bit().constData());
        }
        for (const QString& name : m_environment.keys()) {
            const QString value = m_environment.value(name);
            if (!now.contains(name) || now.value(name) != value)
                qputenv(name.toLocal8Bit().constData(), value.toLocal8Bit());
        }
        tzset();
    }

    bool m_enabled = false;
    QProcessEnvironment m_environment;
    QString m_processRoot;
    QString m_caseRoot;
    int m_count = 0;
};

// Removed at exit, also when a test's child ends with exit().
struct ProcessRoot {
    QString path;
    ~ProcessRoot() { platform::PrivateFiles::removeTree(path); }
};

} // namespace

int main(int argc, char** argv) {
    static ProcessRoot root;
    {
        QTemporaryDir made(QDir::tempPath() + QStringLiteral("/brimvale-test-XXXXXX"));
        made.setAutoRemove(false);
        root.path = made.path();
    }
    useFolders(root.path);
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", "UTC");
    if (qEnvironmentVariableIsEmpty("BRIMVALE_RESOURCES"))
        qputenv("BRIMVALE_RESOURCES", BRIMVALE_TEST_RESOURCES);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tzset();

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PerTestFolders(root.path));
    return RUN_ALL_TESTS();
}
