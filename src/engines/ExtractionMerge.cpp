#include "engines/ExtractionMerge.h"

#include "engines/ExtractionNaming.h"
#include "engines/WorkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ExtractionMerge {

namespace {

namespace fs = std::filesystem;

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

fs::path fsPath(const QString& path) {
    return fs::path(native(path).toStdString());
}

[[noreturn]] void fail(const char* what, const QString& a, const QString& b, int error) {
    throw fs::filesystem_error(what, fsPath(a), fsPath(b),
                               std::error_code(error, std::generic_category()));
}

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The names in a folder, hidden ones included, in the order the file system gives them.
QStringList childNames(const QString& folder) {
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir)
        fail("cannot list folder", folder, {}, errno);
    QStringList names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        names << QFile::decodeName(name);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        fail("cannot list folder", folder, {}, error);
    return names;
}

// Creates the parent folders of `target` that are missing (private moves happen below a folder
// that exists, so these are new folders inside the destination).
void makeParent(const QString& target) {
    const QString parent = QFileInfo(target).absolutePath();
    if (isRealFolder(parent))
        return;
    std::error_code error;
    fs::create_directories(fsPath(parent), error);
    if (error)
        throw fs::filesystem_error("cannot create folder", fsPath(parent), error);
}

// Copies an item across file systems, links as links, then removes the original.
void copyAcross(const QString& source, const QString& target) {
    std::error_code error;
    fs::copy(fsPath(source), fsPath(target),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        WorkFolder::removeTree(target);
        throw fs::filesystem_error("cannot copy", fsPath(source), fsPath(target), error);
    }
    WorkFolder::removeTree(source);
}

// Moves `source` to `target` unless something is already there. False when the name was
// taken at the moment of the move (the caller picks the next one).
bool moveWithoutReplacing(const QString& source, const QString& target) {
    const QByteArray from = native(source);
    const QByteArray to = native(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    int error = errno;
    if (error == EEXIST)
        return false;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the no-replace rename: check, then rename.
        if (itemExists(target))
            return false;
        if (std::rename(from.constData(), to.constData()) == 0)
            return true;
        error = errno;
    }
    if (error == EXDEV) {
        if (itemExists(target))
            return false;
        copyAcross(source, target);
        return true;
    }
    fail("cannot move", source, target, error);
}

} // namespace

bool itemExists(const QString& path) {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

bool isRealFolder(const QString& path) {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isContainedRelativePath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    bool anyName = false;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return false;
        if (!part.isEmpty() && part != QLatin1String("."))
            anyName = true;
    }
    return anyName;
}

void mergeExtractedItem(const QString& source, const QString& target) {
    struct stat st;
    if (::lstat(native(source).constData(), &st) != 0)
        fail("cannot read item", source, {}, errno);
    const bool sourceIsFolder = S_ISDIR(st.st_mode);

    if (sourceIsFolder && isRealFolder(target)) {
        for (const QString& child : childNames(source))
            mergeExtractedItem(joined(source, child), joined(target, child));
        ::rmdir(native(source).constData());
        return;
    }

    makeParent(target);
    QString destination = target;
    if (itemExists(destination))
        destination = ::nextAvailableExtractionURL(target, sourceIsFolder);
    // Another program may take the free name between the check and the move: the move never
    // replaces, it tries the next name instead.
    while (!moveWithoutReplacing(source, destination))
        destination = ::nextAvailableExtractionURL(target, sourceIsFolder);
}

} // namespace ExtractionMerge
