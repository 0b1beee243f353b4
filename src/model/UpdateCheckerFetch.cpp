// The running part of the update check: starting a check, fetching the version file and
// publishing what it says. Kept apart from the parse so that only these coroutines go without
// UndefinedBehaviorSanitizer in the fuzz build (see CMakeLists.txt).
#include "model/UpdateChecker.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <utility>

namespace {

// Set on a reply whose body outgrew maxBodyBytes.
constexpr char kTooLarge[] = "brimvaleTooLarge";
// Set on a reply that was still running at the check's deadline.
constexpr char kPastDeadline[] = "brimvalePastDeadline";

// Ends the reply from the event loop, not from inside the signal that found the fault, so the
// waiting check never resumes in the middle of the network code's own handler.
void abortLater(QNetworkReply* reply) {
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

} // namespace

UpdateChecker::UpdateChecker(QObject* parent) : QObject(parent) {}

UpdateChecker::~UpdateChecker() {
    m_closing = true;
    if (!m_network)
        return;
    // A check waiting for its answer resumes only when the reply finishes, and the manager is
    // about to delete its replies without finishing them. Finish them now, while the checker is
    // whole; the checks see it closing and publish nothing.
    const QList<QNetworkReply*> replies = m_network->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies)
        reply->abort();
}

QNetworkAccessManager* UpdateChecker::network() {
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

void UpdateChecker::setState(UpdateCheckState state) {
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void UpdateChecker::check() {
    if (m_currentTask)
        m_currentTask->cancel();
    setState(UpdateCheckState::checking());
    auto task = std::make_shared<UpdateCheckTask>();
    m_currentTask = task;
    QPointer<UpdateChecker> self(this);
    QTimer::singleShot(0, this, [self, task] { QCoro::Task<> running = runCheck(self, task); });
}

QCoro::Task<> UpdateChecker::runCheck(QPointer<UpdateChecker> self,
                                      std::shared_ptr<UpdateCheckTask> task) {
    if (!self || self->m_closing || task->isCancelled())
        co_return;
    const std::optional<QUrl> url = UpdateCheckConfig::iniURL();
    QNetworkAccessManager* network = self->network();
    const std::chrono::milliseconds timeout = self->m_timeout;
    const std::chrono::milliseconds deadline = self->m_deadline;
    QCoro::Task<Fetched> fetching = fetch(network, url, timeout, deadline);
    const Fetched fetched = co_await fetching;
    // Only the newest check publishes, and none once the checker is going away.
    if (!self || self->m_closing || task->isCancelled())
        co_return;
    if (fetched.failure) {
        self->setState(UpdateCheckState::failed(*fetched.failure));
        co_return;
    }
    const std::optional<UpdateInfo> info = parse(fetched.body);
    if (!info) {
        self->setState(UpdateCheckState::failed(UpdateCheckFailure::malformedConfig));
        co_return;
    }
    const qint64 local = UpdateCheckConfig::localBuild();
    self->setState(local < info->build ? UpdateCheckState::available(*info)
                                       : UpdateCheckState::upToDate());
}

QCoro::Task<UpdateChecker::Fetched> UpdateChecker::fetch(QNetworkAccessManager* network,
                                                         std::optional<QUrl> url,
                                                         std::chrono::milliseconds timeout,
                                                         std::chrono::milliseconds deadline) {
    if (!url || !isFetchable(*url))
        co_return Fetched{{}, UpdateCheckFailure::malformedConfig};

    QNetworkRequest request(*url);
    // Straight from the origin: no local cache, and none on the way either.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    request.setTransferTimeout(int(timeout.count()));
    // A redirect must lead somewhere the file could have been fetched from in the first place.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);

    QNetworkReply* reply = network->get(request);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (isFetchable(target))
            emit reply->redirectAllowed();
        else
            abortLater(reply);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply](qint64 received, qint64 total) {
                         if ((received > maxBodyBytes || total > maxBodyBytes) &&
                             !reply->property(kTooLarge).toBool()) {
                             reply->setProperty(kTooLarge, true);
                             abortLater(reply);
                         }
                     });
    // The transfer time-out counts from the last byte: a server that trickles one byte now and
    // then would hold the check for good. The whole check ends at its deadline.
    QTimer::singleShot(deadline, reply, [reply] {
        if (reply->isFinished())
            return;
        reply->setProperty(kPastDeadline, true);
        reply->abort();
    });
    co_await reply;

    const QNetworkReply::NetworkError error = reply->error();
    // An aborted reply is closed and has nothing left to read.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    const bool tooLarge = reply->property(kTooLarge).toBool() || body.size() > maxBodyBytes;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    if (tooLarge || reply->property(kPastDeadline).toBool())
        co_return Fetched{{}, UpdateCheckFailure::serverUnreachable};
    if (error != QNetworkReply::NoError)
        co_return Fetched{{}, failure(error)};
    if (status != 200 || body.isEmpty())
        co_return Fetched{{}, UpdateCheckFailure::serverUnreachable};
    co_return Fetched{body, std::nullopt};
}
