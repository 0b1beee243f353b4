#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform {

// What reading a secret gave. "Not found" is told apart from a failure, so a caller never
// mistakes a locked or unreachable store for an empty one.
struct CredentialReadResult {
    enum class Status { found, notFound, failed };
    Status status = Status::failed;
    QByteArray secret; // only with `found`
    QString errorText; // only with `failed`; never holds the secret
};

struct CredentialWriteResult {
    bool ok = false;
    QString errorText;
};

// The desktop's protected secret store. Items are named by a key inside the application's
// own service. Calls block the caller until the store answered and must be made on the main
// thread.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    virtual CredentialReadResult read(const QString& key) = 0;
    virtual CredentialWriteResult write(const QString& key, const QByteArray& secret) = 0;
    // Removing a missing item succeeds.
    virtual CredentialWriteResult remove(const QString& key) = 0;
};

// The freedesktop Secret Service (gnome-keyring, KWallet) through QtKeychain. It never falls
// back to a plain file when no secret service answers: it fails instead.
class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("com.tarnwick.lumera"));

    CredentialReadResult read(const QString& key) override;
    CredentialWriteResult write(const QString& key, const QByteArray& secret) override;
    CredentialWriteResult remove(const QString& key) override;

private:
    QString m_service;
};

} // namespace platform
