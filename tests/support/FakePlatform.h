#pragma once

#include "platform/Clock.h"
#include "platform/CredentialStore.h"
#include "platform/Desktop.h"

#include <QMap>
#include <QStringList>

namespace testsupport {

// A credential store in memory, for the faults a real Secret Service cannot be made to show
// on demand (a locked keyring, a store that refuses writes).
class FakeCredentialStore final : public platform::CredentialStore {
public:
    QMap<QString, QByteArray> items;
    bool failReads = false;
    bool failWrites = false;
    int writeCount = 0;

    platform::CredentialReadResult read(const QString& key) override {
        using S = platform::CredentialReadResult::Status;
        if (failReads)
            return {S::failed, {}, QStringLiteral("The keyring is locked.")};
        if (!items.contains(key))
            return {S::notFound, {}, {}};
        return {S::found, items.value(key), {}};
    }
    platform::CredentialWriteResult write(const QString& key, const QByteArray& secret) override {
        ++writeCount;
        if (failWrites)
            return {false, QStringLiteral("The keyring refused the write.")};
        items.insert(key, secret);
        return {true, {}};
    }
    platform::CredentialWriteResult remove(const QString& key) override {
        if (failWrites)
            return {false, QStringLiteral("The keyring refused the write.")};
        items.remove(key);
        return {true, {}};
    }
};

// Records what the model handed to the desktop instead of starting programs.
class FakeDesktop final : public platform::Desktop {
public:
    QStringList opened;
    QList<QUrl> links;
    QStringList revealed;
    QString root = QStringLiteral("/media");

    void open(const QString& path) override { opened << path; }
    void openLink(const QUrl& url) override { links << url; }
    void reveal(const QString& path) override { revealed << path; }
    QString mountRoot() const override { return root; }
};

class FakeClock final : public platform::Clock {
public:
    QDateTime current = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    QDateTime now() const override { return current; }
    void advance(qint64 ms) { current = current.addMSecs(ms); }
};

} // namespace testsupport
