#pragma once

#include "platform/CredentialStore.h"

#include <gtest/gtest.h>

namespace testsupport {

// Fails the test, loudly, when no Secret Service answers: these tests must run under the test
// command (scripts/test), which starts a private session bus and an unlocked keyring.
inline void requireSecretService() {
    platform::KeychainCredentialStore store(QStringLiteral("com.tarnwick.lumera.test-probe"));
    const auto written = store.write(QStringLiteral("probe"), QByteArrayLiteral("probe"));
    ASSERT_TRUE(written.ok) << "No Secret Service on the session bus ("
                            << written.errorText.toStdString()
                            << "). Run the tests through scripts/test, or wrap ctest in "
                               "dbus-run-session with gnome-keyring-daemon --unlock.";
    store.remove(QStringLiteral("probe"));
}

} // namespace testsupport
