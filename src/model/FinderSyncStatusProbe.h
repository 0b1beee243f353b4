#pragma once

#include <QString>

#include <optional>

// Whether the file-manager extension (a separate program, `com.tarnwick.lumera.FinderSync`) is
// switched on, judged from the signals this desktop has. There is no extension registry here:
// the interface's own answer is always no and there is no annotations file, so in practice the
// running helper process decides, and without it the extension counts as off.
namespace FinderSyncStatusProbe {

inline const QString kExtensionBundleId = QStringLiteral("com.tarnwick.lumera.FinderSync");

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

Snapshot snapshot();
// The first rule that holds: "api", "election.disabled", "process", "election.enabled",
// "noSignal".
Decision decide(const Snapshot& snapshot);

// The extension's election in the annotations file; nothing without the file.
std::optional<int> election(const QString& bundleId);
// This desktop keeps no plug-in annotations: always nothing.
std::optional<QString> annotationsURL();
// Whether a process runs whose program is named by the identifier (its first argument or its
// executable), other than this one.
bool processRunning(const QString& bundleId);

} // namespace FinderSyncStatusProbe
