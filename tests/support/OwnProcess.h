#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QString>

namespace testsupport {

// For a test of state a process sets once and keeps (the folders GLib reads, the session bus
// it learns): true when this process runs the test alone (as ctest runs each), so the test goes
// on; otherwise the test runs in a child process of its own, its outcome is this test's, and
// the caller returns.
inline bool runsInAProcessOfItsOwn() {
    const ::testing::UnitTest& unitTest = *::testing::UnitTest::GetInstance();
    if (unitTest.test_to_run_count() == 1)
        return true;
    const ::testing::TestInfo& test = *unitTest.current_test_info();
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QLatin1String(test.test_suite_name()), QLatin1String(test.name()))});
    const bool finished = child.waitForFinished(300000);
    const QByteArray output = child.readAll();
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << "in a process of its own:\n"
        << output.toStdString();
    return false;
}

} // namespace testsupport
