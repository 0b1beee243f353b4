#pragma once

#include "platform/FileManagerMenus.h"

#include <QString>

#include <optional>

// Whether the file-manager menus (those of GNOME Files and Dolphin, with their helper
// `brimvale-context`) are switched on, judged from what this desktop shows of them:
// - `apiEnabled`: the menus lie where a file manager of this user's loads them (for GNOME Files
//   with nautilus-python present);
// - `election`: 1 while the helper's heartbeat in the shared suite is recent (the menus were
//   used), none otherwise; nothing here ever votes the extension off (2);
// - `annotationsReadable`: the file that holds the heartbeat is known and readable;
// - `processAlive`: the helper runs for this user.
namespace FileManagerMenusStatusProbe {

// A heartbeat at most this old shows the menus in use.
constexpr double kHeartbeatFreshSeconds = 14 * 24 * 3600.0;

struct Snapshot {
    bool apiEnabled = false;
    std::optional<int> election;
    bool annotationsReadable = false;
    bool processAlive = false;

    bool operator==(const Snapshot&) const = default;
};

struct Decision {
    QString reason;
    bool enabled = false;

    bool operator==(const Decision&) const = default;
};

// `nowSeconds`: the time to judge the heartbeat against, in seconds since 1970.
Snapshot snapshot(const platform::FileManagerMenus::Environment& environment, double nowSeconds);
Snapshot snapshot(double nowSeconds);
// The first rule that holds: "api", "election.disabled", "process", "election.enabled",
// "noSignal".
Decision decide(const Snapshot& snapshot);

// 1 for a heartbeat (seconds since 1970) no older than kHeartbeatFreshSeconds and not from
// the future; none otherwise.
std::optional<int> election(std::optional<double> heartbeat, double nowSeconds);
// The file that holds the heartbeat: the shared suite's.
std::optional<QString> annotationsPath();
// Whether a process of this user other than this one runs a program of that name.
bool processRunning(const QString& programName);

} // namespace FileManagerMenusStatusProbe
