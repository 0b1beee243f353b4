#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <variant>

// What a finished check found.
struct UpdateInfo {
    QString version;
    QString downloadUrl;
    QString releaseNotes;
    QDateTime publishedAt;

    bool operator==(const UpdateInfo& other) const = default;
};

struct UpdateCheckFailure {
    QString message;

    bool operator==(const UpdateCheckFailure& other) const = default;
};

// The update check the update page shows. It starts nothing by itself: a check runs only when
// the page asks for one.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    struct Checking {
        bool operator==(const Checking&) const = default;
    };
    struct UpToDate {
        bool operator==(const UpToDate&) const = default;
    };
    struct Available {
        UpdateInfo info;
        bool operator==(const Available&) const = default;
    };
    struct Failed {
        UpdateCheckFailure failure;
        bool operator==(const Failed&) const = default;
    };
    using State = std::variant<Available, Failed, Checking, UpToDate>;

    explicit UpdateChecker(QObject* parent = nullptr);

    const State& state() const { return m_state; }
    // No check is running.
    bool hasRunningCheck() const { return false; }

signals:
    void stateChanged();

private:
    State m_state = Checking{};
};
