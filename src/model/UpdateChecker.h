#pragma once

#include "platform/RegularFile.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;

// Why a check failed.
enum class UpdateCheckFailure { noNetwork, serverUnreachable, malformedConfig };

// A published build newer than this one.
struct UpdateInfo {
    qint64 build = 1;
    QString version; // shown to the user as plain text
    QStringList notes;

    bool operator==(const UpdateInfo& other) const = default;
};

// What the update page shows.
struct UpdateCheckState {
    struct Available {
        UpdateInfo info;
        bool operator==(const Available&) const = default;
    };
    struct Failed {
        UpdateCheckFailure failure;
        bool operator==(const Failed&) const = default;
    };
    struct Checking {
        bool operator==(const Checking&) const = default;
    };
    struct UpToDate {
        bool operator==(const UpToDate&) const = default;
    };

    static UpdateCheckState available(UpdateInfo info) { return {Available{std::move(info)}}; }
    static UpdateCheckState failed(UpdateCheckFailure failure) { return {Failed{failure}}; }
    static UpdateCheckState checking() { return {Checking{}}; }
    static UpdateCheckState upToDate() { return {UpToDate{}}; }

    std::variant<Available, Failed, Checking, UpToDate> value = Checking{};

    bool operator==(const UpdateCheckState& other) const = default;
};

// Where the update settings come from. Nothing is kept between calls: the sources, the
// interface language and the build's values are read again each time, so an edited settings
// file or a new language counts from the next call on.
//
// Sources, in lookup order (the first that has a key wins): "StringMessage.plist" and
// "PrivateData.plist" in the resource root, then $XDG_CONFIG_HOME/brimvale/StringMessage.plist.
namespace UpdateCheckConfig {

// The version file's address, or nothing when no source names a valid one.
std::optional<QUrl> iniURL();
// The download page's address; the built-in page when no source names a usable one. Only
// http and https addresses are used: this one is opened in the user's browser.
std::optional<QUrl> downloadPageURL();
// This build's number: a source's "VersionCheck" when it holds a decimal integer, else the
// build's own, else 1.
qint64 localBuild();
// The build's own value for `key` ("CFBundleShortVersionString", "CFBundleVersion"), trimmed;
// empty when the build has none.
QString bundleString(const QString& key);

// The source dictionaries, in lookup order.
QList<QVariantMap> configSources();
// The property list in the file when its root is a dictionary; `links`: whether a link at the
// path is followed.
std::optional<QVariantMap>
dictionary(const QString& filePath,
           platform::RegularFile::Links links = platform::RegularFile::Links::followed);
// The source's text for `key`: under the interface language, then "en", then at the root.
// Blank texts count as missing; the text comes back untrimmed.
std::optional<QString> string(const QString& key, const QVariantMap& source);

} // namespace UpdateCheckConfig

// The handle of one running check, which the update page cancels when it goes away. A
// cancelled check still waits for its answer, then publishes nothing.
class UpdateCheckTask {
public:
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

private:
    bool m_cancelled = false;
};

// Checks on request whether a newer build is published, and publishes the outcome as `state`.
// It starts nothing by itself. Lives on the main thread.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    explicit UpdateChecker(QObject* parent = nullptr);
    ~UpdateChecker() override;

    const UpdateCheckState& state() const { return m_state; }
    // The check in progress; nothing when none was started or the page cleared it.
    std::shared_ptr<UpdateCheckTask> currentTask() const { return m_currentTask; }
    void clearCurrentTask() { m_currentTask.reset(); }

    // Cancels the running check, sets the state to checking and starts a new check, which
    // begins once control is back in the event loop.
    void check();

    // The parts of a check, for the tests and the fuzzer.
    static std::optional<UpdateInfo> parse(const QByteArray& data);
    static std::optional<qint64> intValue(const QVariant& value);
    static UpdateCheckFailure failure(QNetworkReply::NetworkError error);
    // Whether the version file may be fetched from `url`: https, or http on this machine.
    static bool isFetchable(const QUrl& url);

    // The longest a version file may be; a longer answer is the server's fault.
    static constexpr qint64 maxBodyBytes = 1 << 20;

signals:
    void stateChanged();

private:
    friend class UpdateCheckerTestAccess;

    struct Fetched {
        QByteArray body;
        std::optional<UpdateCheckFailure> failure;
    };

    static QCoro::Task<> runCheck(QPointer<UpdateChecker> self,
                                  std::shared_ptr<UpdateCheckTask> task);
    static QCoro::Task<Fetched> fetch(QNetworkAccessManager* network, std::optional<QUrl> url,
                                      std::chrono::milliseconds timeout,
                                      std::chrono::milliseconds deadline);
    QNetworkAccessManager* network();
    void setState(UpdateCheckState state);

    UpdateCheckState m_state;
    std::shared_ptr<UpdateCheckTask> m_currentTask;
    QNetworkAccessManager* m_network = nullptr;
    std::chrono::milliseconds m_timeout = std::chrono::seconds(15);
    // The most a whole check may take, however the bytes trickle in.
    std::chrono::milliseconds m_deadline = std::chrono::seconds(30);
    bool m_closing = false;
};
