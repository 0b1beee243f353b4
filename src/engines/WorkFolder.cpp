#include "engines/WorkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace {

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

bool makePrivateFolder(const QString& path, std::error_code& error) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0) {
        error.clear();
        return true;
    }
    error = std::error_code(errno, std::generic_category());
    return false;
}

} // namespace

WorkFolder::WorkFolder(const QString& prefix, const QString& resultsGoTo) {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString temp = QDir::tempPath();
    std::error_code error;

    if (!resultsGoTo.isEmpty()) {
        const QString target = QFileInfo(resultsGoTo).absoluteFilePath();
        const QString beside = nearestExistingFolder(QFileInfo(target).absolutePath());
        if (!sameFileSystem(temp, beside)) {
            const QString candidate =
                beside + (beside.endsWith('/') ? "" : "/") + QLatin1Char('.') + prefix + uuid;
            if (makePrivateFolder(candidate, error)) {
                m_path = candidate;
                return;
            }
            // Not writable there: the temporary directory still works, only slower.
        }
    }

    QDir().mkpath(temp);
    const QString candidate = temp + QLatin1Char('/') + prefix + uuid;
    if (!makePrivateFolder(candidate, error))
        throw std::filesystem::filesystem_error("cannot create a work folder",
                                                nativePath(candidate), error);
    m_path = candidate;
}

WorkFolder::~WorkFolder() {
    removeTree(m_path);
}

QString WorkFolder::nearestExistingFolder(const QString& path) {
    QString current = QFileInfo(path).absoluteFilePath();
    while (true) {
        struct stat st;
        if (::stat(QFile::encodeName(current).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return current;
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            return QStringLiteral("/");
        current = parent;
    }
}

bool WorkFolder::sameFileSystem(const QString& a, const QString& b) {
    struct stat sa, sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev;
}

void WorkFolder::removeTree(const QString& path) {
    if (path.isEmpty())
        return;
    namespace fs = std::filesystem;
    const fs::path root = nativePath(path);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    if (!fs::exists(fs::symlink_status(root, ignored)))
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
