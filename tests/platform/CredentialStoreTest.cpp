/*
 * Round-trips a secret through the session's real credential service, then checks how the store
 * reports a service it cannot reach. The second check spans two tests: the parent starts this same
 * test program again with a dead bus address and a marker variable, and the child, disabled in
 * ordinary runs, does the read and the write. The parent judges the child by its exit code and its
 * printed output.
 */
#include "platform/CredentialStore.h"
#include "support/SecretService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QUuid>

using platform::CredentialReadResult;
using platform::KeychainCredentialStore;

namespace {

// A fresh UUID on each call keeps items left by an aborted run from breaking the first notFound
// check.
QString uniqueService() {
    return QStringLiteral("com.tarnwick.lumera.test-") +
           QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

TEST(KeychainCredentialStore, WritesReadsReplacesAndRemovesARealItem) {
    testsupport::requireSecretService();
    KeychainCredentialStore store(uniqueService());
    const QString key = QStringLiteral("savedArchivePasswords");

    EXPECT_EQ(store.read(key).status, CredentialReadResult::Status::notFound);

    const QByteArray secret = QStringLiteral("[{\"password\":\"p ä 密码\"}]").toUtf8();
    ASSERT_TRUE(store.write(key, secret).ok);
    auto read = store.read(key);
    ASSERT_EQ(read.status, CredentialReadResult::Status::found);
    EXPECT_EQ(read.secret, secret);

    // Shorter than the first value, so any bytes left over from it would show.
    ASSERT_TRUE(store.write(key, QByteArrayLiteral("[]")).ok);
    EXPECT_EQ(store.read(key).secret, QByteArrayLiteral("[]"));

    EXPECT_TRUE(store.remove(key).ok);
    EXPECT_EQ(store.read(key).status, CredentialReadResult::Status::notFound);
    EXPECT_TRUE(store.remove(key).ok) << "removing a missing item succeeds";
}

// No bus at all: the store must say it failed, so no caller mistakes it for "no passwords". A
// process learns its session bus once, so the check runs in a process that never had one.
TEST(KeychainCredentialStore, AnUnreachableServiceIsAFailureNotAnEmptyItem) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brimvale-test-bus");
    environment.insert("BRIMVALE_NO_BUS_CHILD", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=KeychainCredentialStoreChild.DISABLED_WithoutABus",
                 "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 alone proves little: a skipped child, or a filter that matches no test, also
    // gives 0. Only a test that ran and passed is counted here.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(KeychainCredentialStoreChild, DISABLED_WithoutABus) {
    // With a working bus the failures expected below would not occur, so a run without the
    // parent's marker skips.
    if (qEnvironmentVariable("BRIMVALE_NO_BUS_CHILD") != QLatin1String("1"))
        GTEST_SKIP();
    KeychainCredentialStore store(uniqueService());
    const auto read = store.read(QStringLiteral("savedArchivePasswords"));
    EXPECT_EQ(read.status, CredentialReadResult::Status::failed);
    EXPECT_FALSE(store.write(QStringLiteral("savedArchivePasswords"), "[]").ok);
}
