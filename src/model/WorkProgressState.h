#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// What the progress overlay shows while the model works. The model is its only writer.
struct WorkProgressState {
    enum class Kind { loading, extracting, compressing, preview };

    Kind kind = Kind::loading;
    QString subject;
    std::optional<QString> phase;
    std::optional<double> fraction;
    QDateTime startedAt;

    bool operator==(const WorkProgressState& other) const = default;

    // The word diagnostics notes use: "loading", "extracting", "compressing", "preview".
    static QString kindWord(Kind kind);
};
