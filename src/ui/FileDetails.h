#pragma once

#include <QDateTime>
#include <QIcon>
#include <QString>

#include <optional>

// What the preview shows about a file besides its content, as display texts.
struct FileDetails {
    QIcon icon;
    QString name;
    QString kind;
    QString size;
    QString modified;
    QString created;

    // Reads the file's type, size and dates in one go; what cannot be read shows as "-".
    static FileDetails read(const QString& path);
    // The same for the file at `path` (one the program opened, "/proc/self/fd/N") named `name`:
    // the name tells its kind along with its content.
    static FileDetails read(const QString& path, const QString& name);
    // "-" for no date, else the date and time in the user's own locale.
    static QString formatted(const std::optional<QDateTime>& date);
};
