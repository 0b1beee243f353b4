#pragma once

#include <QString>

// A private (0700) temporary folder for one operation, removed with everything in it when the
// object goes away, on every path out of the operation. Removal never follows links and never
// reports an error.
//
// It lives in the system temporary directory, unless that directory is on another file system
// than the place the operation's results go to: then it is a hidden folder beside that place,
// so that handing the results over is a rename rather than a copy, and a large job does not
// fill a small in-memory /tmp.
class WorkFolder {
public:
    // `prefix` + a new upper-case UUID. `resultsGoTo`: the path (existing or not) whose file
    // system should hold the folder. Throws std::filesystem::filesystem_error when no folder
    // can be made.
    WorkFolder(const QString& prefix, const QString& resultsGoTo);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const QString& path() const { return m_path; }

    // The nearest folder at or above `path` that exists (following links, as opening it
    // would); "/" at worst.
    static QString nearestExistingFolder(const QString& path);
    // Whether both paths are on one file system (both must exist); false when unknown.
    static bool sameFileSystem(const QString& a, const QString& b);
    // Removes a tree without following links; errors are ignored.
    static void removeTree(const QString& path);

private:
    QString m_path;
};
