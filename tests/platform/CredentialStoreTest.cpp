#include "platform/CredentialStore.h"
#include "support/SecretService.h"

#include <gtest/gtest.h>

#include <QUuid>

using platform::CredentialReadResult;
using platform::KeychainCredentialStore;

namespace {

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

    ASSERT_TRUE(store.write(key, QByteArrayLiteral("[]")).ok);
    EXPECT_EQ(store.read(key).secret, QByteArrayLiteral("[]"));

    EXPECT_TRUE(store.remove(key).ok);
    EXPECT_EQ(store.read(key).status, CredentialReadResult::Status::notFound);
    EXPECT_TRUE(store.remove(key).ok) << "removing a missing item succeeds";
}

TEST(KeychainCredentialStore, AnUnreachableServiceIsAFailureNotAnEmptyItem) {
    // No bus at all: the store must say it failed, so no caller mistakes it for "no passwords".
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brimvale-test-bus");
    KeychainCredentialStore store(uniqueService());
    const auto read = store.read(QStringLiteral("savedArchivePasswords"));
    EXPECT_EQ(read.status, CredentialReadResult::Status::failed);
    EXPECT_FALSE(store.write(QStringLiteral("savedArchivePasswords"), "[]").ok);
}
