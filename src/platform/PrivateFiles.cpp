#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::PrivateFiles {

namespace {

constexpr QFileDevice::Permissions kOwnerReadWrite =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool ownedHere(const struct stat& st) {
    return st.st_uid == ::geteuid();
}

} // namespace

bool makeFolder(const QString& path, bool narrowExisting) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return false;
        if (narrowExisting && ownedHere(st) && (st.st_mode & 077) != 0)
            ::chmod(native.constData(), st.st_mode & 0700);
        return true;
    }
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !QDir().mkpath(parent))
        return false;
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return QFileInfo(path).isDir();
}

bool makeOwnFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // Judged through a descriptor of the folder itself, so a swap after the look changes
    // nothing: O_NOFOLLOW refuses a link, O_DIRECTORY anything but a folder.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool own = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && ownedHere(st);
    if (own && (st.st_mode & 077) != 0)
        own = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return own;
}

bool isUsersOwn(const QString& folder, const QString& file) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (!ownedHere(st) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    const QByteArray native = QFile::encodeName(file);
    if (::lstat(native.constData(), &st) != 0)
        return errno == ENOENT;
    if (!ownedHere(st))
        return false;
    if (!S_ISLNK(st.st_mode))
        return true;
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT;
    return ownedHere(st);
}

bool write(const QString& path, const QByteArray& bytes) {
    return write(path, bytes, kOwnerReadWrite);
}

bool write(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
           QString* error) {
    QSaveFile file(path);
    auto failed = [&] {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    file.setPermissions(permissions);
    // The buffer goes out in flush(); QSaveFile's commit() would not see that fail (a full
    // disk) and would put a short file in place of the old one.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return failed();
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool append(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && ownedHere(st) && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0600);
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return file.write(bytes) == bytes.size();
}

int renameNoReplace(int fromDir, const QByteArray& name, int toDir, const QByteArray& newName) {
    if (::renameat2(fromDir, name.constData(), toDir, newName.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error == EINVAL || error == ENOSYS)
        return renameCheckingFirst(fromDir, name, toDir, newName);
    return error;
}

int renameCheckingFirst(int fromDir, const QByteArray& name, int toDir, const QByteArray& newName) {
    struct stat st {};
    if (::fstatat(toDir, newName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromDir, name.constData(), toDir, newName.constData()) == 0 ? 0 : errno;
}

void removeTree(const QString& path) {
    removeTree(QFile::encodeName(path));
}

void removeTree(const QByteArray& nativePath) {
    if (nativePath.isEmpty())
        return;
    namespace fs = std::filesystem;
    const fs::path root(nativePath.toStdString());
    std::error_code ignored;
    fs::remove_all(root, ignored);
    // A link that stays could not be unlinked, which opening folders up cannot help; walking
    // from it would open up the folders it leads to.
    const fs::file_status left = fs::symlink_status(root, ignored);
    if (!fs::exists(left) || fs::is_symlink(left))
        return;
    // A folder the archive marked read-only keeps its contents; open them up and try again.
    auto openUp = [](const fs::path& folder) {
        std::error_code e;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, e);
    };
    openUp(root);
    for (auto it = fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (ignored)
            break;
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            openUp(it->path());
    }
    fs::remove_all(root, ignored);
}

} // namespace platform::PrivateFiles
