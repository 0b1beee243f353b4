#pragma once

#include "engines/ArchiveEngine.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// One line of the archive browser: the way up, a folder, or a file of the folder being browsed.
//
// Folder paths here are normalized: no leading "/", exactly one trailing "/", the empty string
// for the root. Folders are compared by their components, so "a//b/c" and "a/./b/c" both lie in
// "a/b/"; a ".." component takes the component before it away and never climbs above the root.
struct ArchiveBrowserRow {
    // ".." for the way up, the folder path for a folder, the member's path (without leading or
    // trailing "/", otherwise as listed) for a file: the model's selection matches listed paths.
    QString id;
    QString name;
    QString path;
    std::optional<qint64> byteCount;
    bool isDirectory = false;
    bool isParent = false;
    std::optional<QDateTime> modifiedAt;

    bool operator==(const ArchiveBrowserRow& other) const = default;

    // The name for a person to read. `name` and `path` keep the member's name as the archive
    // holds it (bytes that are not UTF-8 included, EntryNames.h), which is what a selection and
    // the file written carry; only what is shown reads them as letters.
    QString displayName() const { return readableName(name); }
    static QString readableName(const QString& name);

    static QString normalizeDirectory(QStringView path);
    static QString parentPath(QStringView path);
    // The lines of `directory`: the way up (except at the root), its folders, then its files,
    // each group in the order a file manager sorts names ("file2" before "file10").
    static QList<ArchiveBrowserRow> rows(const QList<ArchiveEntry>& entries, QStringView directory);

    // The components of a member path or folder path, empty and "." pieces dropped and ".."
    // resolved, joined with "/" and without a trailing one: "a//./b/../c/" gives "a/c".
    static QString canonicalPath(QStringView path);
    // The path without its leading and trailing "/".
    static QStringView trimmedSlashes(QStringView path);
};
