/*
 * Sends completion notices to the desktop's notification service over D-Bus and reports whether
 * each was accepted. Status questions and notices alike pass through callService; currentStatus
 * reads a reply as authorized and its absence as denied, and postAndConfirm delivers only after
 * that check. Since replies arrive after a suspension, during which the connection may be
 * switched, the code notes the connection generation before waiting and stores a status only when
 * it still matches.
 */
#include "model/ContextCompletionNotifier.h"

#include "platform/WindowHooks.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

#include <qcoro/qcorosignal.h>

using platform::WindowHooks::recordDiagnostic;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Sends a call to the notification service and waits for its reply without blocking the
// event loop. Gives the reply, or nothing when the bus or the service did not answer.
QCoro::Task<std::optional<QDBusMessage>> callService(QDBusMessage message, QString connectionName) {
    // The parameters are taken by value, so they live in the coroutine's own frame through the
    // wait. A name under which no connection was registered gives a disconnected one, which ends
    // the call just below.
    QDBusConnection bus =
        connectionName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(connectionName);
    if (!bus.isConnected())
        co_return std::nullopt;
    QDBusPendingCall pending = bus.asyncCall(message, ContextCompletionNotifier::kCallTimeoutMs);
    // A call that has already finished needs no wait. Otherwise the watcher's signal resumes the
    // coroutine, at the latest when the 5000 ms run out, since a timeout finishes the call with an
    // error.
    if (!pending.isFinished()) {
        QDBusPendingCallWatcher watcher(pending);
        auto finished = qCoro(&watcher, &QDBusPendingCallWatcher::finished);
        co_await finished;
    }
    const QDBusMessage reply = pending.reply();
    // An error reply or a timeout is not a ReplyMessage, so a refusal and silence look the same to
    // callers.
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return std::nullopt;
    co_return reply;
}

} // namespace

ContextCompletionNotifier& ContextCompletionNotifier::shared() {
    // Never deleted, so a coroutine that resumes after a late reply still finds its object.
    static ContextCompletionNotifier* instance = new ContextCompletionNotifier;
    return *instance;
}

void ContextCompletionNotifier::useConnection(const QString& name) {
    // Counted even when the name stays the same. A reading begun at generation 3 that resumes at 4
    // leaves m_lastStatus alone. Clearing the request flag below lets prepareAuthorization ask
    // again on the new connection.
    ++m_connectionGeneration;
    m_connectionName = name;
    m_lastStatus.reset();
    m_didRequestAuthorization = false;
}

QString ContextCompletionNotifier::describeStatus(int status) {
    switch (status) {
    case notDetermined:
        return QStringLiteral("未询问");
    case denied:
        return QStringLiteral("已拒绝");
    case authorized:
        return QStringLiteral("已允许");
    case provisional:
        return QStringLiteral("临时授权");
    case ephemeral:
        return QStringLiteral("临时会话");
    default:
        return QStringLiteral("未知(") + QString::number(status) + QLatin1Char(')');
    }
}

QCoro::Task<int> ContextCompletionNotifier::currentStatus() {
    QDBusMessage question = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("GetServerInformation"));
    QCoro::Task<std::optional<QDBusMessage>> asking = callService(question, m_connectionName);
    const std::optional<QDBusMessage> reply = co_await asking;
    // Any proper reply counts, whatever it contains, so this gives only authorized or denied.
    co_return reply ? int(authorized) : int(denied);
}

void ContextCompletionNotifier::markStatus(int status, const QString& note) {
    m_lastStatus = status;
    recordDiagnostic(QStringLiteral("notify.authorization"),
                     note + QStringLiteral("：") + describeStatus(status),
                     {{QStringLiteral("status"), QString::number(status)}});
}

void ContextCompletionNotifier::prepareAuthorization() {
    // Tested before the flag is set, so a call made while hidden uses up nothing and a later one
    // can still ask.
    if (platform::WindowHooks::applicationHidden()) {
        recordDiagnostic(QStringLiteral("notify.authorizationSkipped"),
                         QStringLiteral("App 处于隐藏状态，延后申请通知授权"));
        return;
    }
    if (m_didRequestAuthorization)
        return;
    // Set before the reading starts, so a second call while the reply is pending does not ask
    // again. The task is not awaited: a QCoro task runs on after its handle is dropped.
    m_didRequestAuthorization = true;
    readAndMarkStatus();
}

QCoro::Task<> ContextCompletionNotifier::readAndMarkStatus() {
    const quint64 connection = m_connectionGeneration;
    QCoro::Task<int> reading = currentStatus();
    const int status = co_await reading;
    // An answer from a connection no longer in use says nothing about the service now.
    if (connection == m_connectionGeneration)
        markStatus(status, QStringLiteral("通知授权状态"));
}

QCoro::Task<bool> ContextCompletionNotifier::postAndConfirm(QString title, QString body) {
    if (body.isEmpty())
        co_return false;
    const quint64 connection = m_connectionGeneration;
    QCoro::Task<int> reading = currentStatus();
    const int status = co_await reading;
    if (connection == m_connectionGeneration)
        m_lastStatus = status;
    if (status >= authorized && status <= ephemeral) {
        QCoro::Task<bool> delivering = deliver(title, body);
        const bool delivered = co_await delivering;
        co_return delivered;
    }
    recordDiagnostic(QStringLiteral("notify.skipped"),
                     QStringLiteral("通知不可用（") + describeStatus(status) +
                         QStringLiteral("），交回界面给可见回执"),
                     {{QStringLiteral("status"), QString::number(status)}});
    co_return false;
}

QCoro::Task<bool> ContextCompletionNotifier::deliver(QString title, QString body) {
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.tarnwick.lumera"));
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // The argument types matter as much as their order, hence uint(0) and int(-1): 0 replaces no
    // earlier notice, and -1 leaves the display time to the service.
    notify << QStringLiteral("Brimvale") << uint(0) << QString() << title << body << QStringList()
           << hints << int(-1);
    const quint64 connection = m_connectionGeneration;
    QCoro::Task<std::optional<QDBusMessage>> sending = callService(notify, m_connectionName);
    const std::optional<QDBusMessage> reply = co_await sending;
    // The service may drop the call or refuse it; only its answer says the notice was shown.
    if (!reply) {
        // postAndConfirm may just have stored authorized; a failed delivery overrides that.
        if (connection == m_connectionGeneration)
            m_lastStatus = denied;
        recordDiagnostic(QStringLiteral("notify.skipped"),
                         QStringLiteral("通知不可用（") + describeStatus(denied) +
                             QStringLiteral("），交回界面给可见回执"),
                         {{QStringLiteral("status"), QString::number(int(denied))}});
        co_return false;
    }
    recordDiagnostic(QStringLiteral("notify.delivered"),
                     QStringLiteral("完成通知已提交系统通知中心"),
                     {{QStringLiteral("body"), body}});
    co_return true;
}

void ContextCompletionNotifier::openNotificationSettings() {
    // Fixed programs and arguments, started without a shell.
    if (const QString gnome =
            QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
        !gnome.isEmpty()) {
        QProcess::startDetached(gnome, {QStringLiteral("notifications")});
        return;
    }
    // Reached only without the GNOME program; when neither is found, nothing is started.
    if (const QString kde = QStandardPaths::findExecutable(QStringLiteral("systemsettings"));
        !kde.isEmpty()) {
        QProcess::startDetached(kde, {QStringLiteral("kcm_notifications")});
    }
}
