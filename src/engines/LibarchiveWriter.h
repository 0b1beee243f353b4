#pragma once

#include "engines/EntryNames.h"
#include "engines/ExtractionNaming.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace libarchive {

// ---------------------------------------------------------------------------------------------
// Writing into the destination. Every folder is opened relative to its parent without following
// links, so nothing already in the destination (or made by an earlier entry) can lead a write
// elsewhere.

// Numbered names tried before giving up on a name.
constexpr int kMaxNumberedNames = 100000;

class DestinationWriter {
public:
    explicit DestinationWriter(QString root) : m_root(std::move(root)) {}
    ~DestinationWriter() {
        forgetCachedFolder();
        if (m_rootFd >= 0)
            ::close(m_rootFd);
    }
    DestinationWriter(const DestinationWriter&) = delete;
    DestinationWriter& operator=(const DestinationWriter&) = delete;

    // The folder at `components` below the destination, creating what is missing. A level whose
    // name is taken by anything but a folder gets a numbered folder, used for every later entry
    // below it. `actualPath` is the folder's path below the destination as it was made. The
    // descriptor stays the writer's and is valid until the next call (entries mostly come
    // folder by folder, so the last folder is kept open). -1 with errno set on failure.
    int folder(const QStringList& components, QString* actualPath = nullptr) {
        if (m_cachedFd < 0 || components != m_cachedComponents) {
            forgetCachedFolder();
            QString actual;
            const int fd = openFolder(components, &actual);
            if (fd < 0)
                return -1;
            m_cachedFd = fd;
            m_cachedComponents = components;
            m_cachedActual = actual;
        }
        if (actualPath)
            *actualPath = m_cachedActual;
        return m_cachedFd;
    }

    // The permission bits a folder made by this writer was created with (the umask applied);
    // none for a folder that was there before.
    std::optional<unsigned> createdPermissions(const QString& actualPath) const {
        const auto it = m_createdFolders.constFind(actualPath);
        return it == m_createdFolders.cend() ? std::nullopt : std::optional<unsigned>(*it);
    }

    int rootFd() const { return m_rootFd; }

private:
    void forgetCachedFolder() {
        if (m_cachedFd >= 0)
            ::close(m_cachedFd);
        m_cachedFd = -1;
    }

    int openFolder(const QStringList& components, QString* actualPath) {
        if (!ensureRoot())
            return -1;
        int fd = ::fcntl(m_rootFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        QString requested;
        QString actual;
        for (const QString& component : components) {
            requested = requested.isEmpty() ? component : requested + QLatin1Char('/') + component;
            QString name = m_folderNames.value(requested, component);
            bool created = false;
            const int child = openChildFolder(fd, name, component, &created);
            if (child < 0) {
                const int saved = errno;
                ::close(fd);
                errno = saved;
                return -1;
            }
            m_folderNames.insert(requested, name);
            actual = actual.isEmpty() ? name : actual + QLatin1Char('/') + name;
            struct stat st;
            if (created && ::fstat(child, &st) == 0)
                m_createdFolders.insert(actual, unsigned(st.st_mode) & 0777);
            ::close(fd);
            fd = child;
        }
        *actualPath = actual;
        return fd;
    }

    bool ensureRoot() {
        if (m_rootFd >= 0)
            return true;
        std::error_code failure;
        std::filesystem::create_directories(
            std::filesystem::path(QFile::encodeName(m_root).toStdString()), failure);
        if (failure) {
            errno = failure.value();
            return false;
        }
        m_rootFd =
            ::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return m_rootFd >= 0;
    }

    // `name` is the name used so far for this level (the entry's own, or a numbered one).
    static int openChildFolder(int parent, QString& name, const QString& original, bool* created) {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        for (int attempt = 0; attempt < 4; ++attempt) {
            const QByteArray encoded = EntryNames::toBytes(name);
            const int child = ::openat(parent, encoded.constData(), flags);
            if (child >= 0)
                return child;
            if (errno == ENOENT) {
                if (::mkdirat(parent, encoded.constData(), 0777) == 0)
                    *created = true;
                else if (errno != EEXIST)
                    return -1;
                continue;
            }
            if (errno != ELOOP && errno != ENOTDIR)
                return -1;
            // Taken by a file or a link: a numbered folder of our own.
            for (int n = 1; n <= kMaxNumberedNames; ++n) {
                const QString candidate = numberedExtractionName(original, true, n);
                const QByteArray c = EntryNames::toBytes(candidate);
                if (::mkdirat(parent, c.constData(), 0777) == 0) {
                    name = candidate;
                    *created = true;
                    return ::openat(parent, c.constData(), flags);
                }
                if (errno != EEXIST)
                    return -1;
            }
            errno = EEXIST;
            return -1;
        }
        return -1;
    }

    QString m_root;
    int m_rootFd = -1;
    // Requested folder path below the destination -> name used at its level.
    QHash<QString, QString> m_folderNames;
    // Folders this writer made (actual paths) -> the permission bits they were created with.
    QHash<QString, unsigned> m_createdFolders;
    int m_cachedFd = -1;
    QStringList m_cachedComponents;
    QString m_cachedActual;
};

// Runs `make` with `name`, then with its numbered forms while the name is taken. Returns the
// result of the first success (>= 0) with the name used, or -1 with errno.
template <typename Make>
int withFreeName(const QString& name, bool isDirectory, QString* used, Make make) {
    for (int n = 0; n <= kMaxNumberedNames; ++n) {
        const QString candidate = n == 0 ? name : numberedExtractionName(name, isDirectory, n);
        const int result = make(EntryNames::toBytes(candidate));
        if (result >= 0) {
            *used = candidate;
            return result;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// An absolute link target names a place in the archive's own tree, and the archive's absolute
// members land below the destination: the link points at that place there, said relative to
// the link's folder so that it holds wherever the tree is moved.
QString targetBelowDestination(qsizetype folderDepth, const QString& absoluteTarget);

// Whether a link in `linkFolder` (its path below the destination as it is on disk) with the
// relative target `target` leads to a place inside the destination, going through the links
// already there as the system would. Where the walk meets a name that does not exist (yet) it
// goes on by the names alone, but refuses any ".." after it: a link made there later could turn
// that ".." into a way out.
bool linkStaysInside(int rootFd, const QStringList& linkFolder, const QString& target);

void setModificationTime(int fd, const QDateTime& date);

// The time of the item `name` of `folder` itself: a link's own, never its target's.
void setModificationTimeAt(int folder, const QByteArray& name, const QDateTime& date);

} // namespace libarchive
