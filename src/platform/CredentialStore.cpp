#include "platform/CredentialStore.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

namespace platform {

namespace {

// QtKeychain answers through a signal. The caller waits in a local loop so the store can be
// used from plain code; the job is deleted here, never by itself, so the loop cannot miss it.
void runToEnd(QKeychain::Job& job) {
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {}

CredentialReadResult KeychainCredentialStore::read(const QString& key) {
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    runToEnd(job);
    CredentialReadResult result;
    switch (job.error()) {
    case QKeychain::NoError:
        result.status = CredentialReadResult::Status::found;
        result.secret = job.binaryData();
        break;
    case QKeychain::EntryNotFound:
        result.status = CredentialReadResult::Status::notFound;
        break;
    default:
        result.status = CredentialReadResult::Status::failed;
        result.errorText = job.errorString();
        break;
    }
    return result;
}

CredentialWriteResult KeychainCredentialStore::write(const QString& key, const QByteArray& secret) {
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setBinaryData(secret);
    runToEnd(job);
    if (job.error() == QKeychain::NoError)
        return {true, {}};
    return {false, job.errorString()};
}

CredentialWriteResult KeychainCredentialStore::remove(const QString& key) {
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    runToEnd(job);
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        return {true, {}};
    return {false, job.errorString()};
}

} // namespace platform
