#include "model/PreviewedFile.h"

#include "engines/ArchiveEngine.h"
#include "model/OfficePreview.h"
#include "model/PreviewFolders.h"
#include "text/L10n.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using platform::UniqueFd;

namespace {

// `relative` below the folder open at `folderFd`, never anywhere else: no ".." above it, no
// absolute link, no "/proc" link. Opened only as a place (O_PATH): nothing is read, and a pipe
// or a device is never opened for real.
UniqueFd openBeneath(int folderFd, const QByteArray& relative) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, folderFd, relative.constData(), &how, sizeof how);
        if (fd >= 0)
            return UniqueFd(int(fd));
        // EAGAIN: a rename elsewhere on the file system raced the lookup.
        if (errno != EINTR && errno != EAGAIN)
            break;
    }
    if (errno != ENOSYS && errno != EPERM)
        return {};
    // A kernel (or a sandbox) without openat2: a step at a time, following no link at all.
    UniqueFd current(::openat(folderFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray& part : relative.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
            return {};
        UniqueFd next(::openat(current.get(), part.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!next.valid() || ::fstat(next.get(), &st) != 0 || S_ISLNK(st.st_mode))
            return {};
        current = std::move(next);
    }
    return current;
}

QString procPath(int fd) {
    return QStringLiteral("/proc/self/fd/") + QString::number(fd);
}

} // namespace

ArchiveEngineError PreviewedFile::notFound() {
    return ArchiveEngineError::extractionFailed(
        L10n::s(QStringLiteral("error.previewFileNotFound")));
}

std::shared_ptr<PreviewedFile> PreviewedFile::open(std::shared_ptr<PreviewFolder> folder,
                                                   const QString& relative,
                                                   std::optional<QDateTime> modifiedAt) {
    std::shared_ptr<PreviewedFile> file = openBelow(folder->descriptor(), relative, modifiedAt);
    file->m_folder = std::move(folder);
    return file;
}

std::shared_ptr<PreviewedFile> PreviewedFile::openIn(const QString& root, const QString& relative,
                                                     std::optional<QDateTime> modifiedAt) {
    // The volume as it stands now: the place the user picked for the image.
    const UniqueFd volume(
        ::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!volume.valid())
        throw notFound();
    return openBelow(volume.get(), relative, modifiedAt);
}

std::shared_ptr<PreviewedFile> PreviewedFile::openBelow(int folderFd, const QString& relative,
                                                        std::optional<QDateTime> modifiedAt) {
    UniqueFd fd = openBeneath(folderFd, QFile::encodeName(relative));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        throw notFound();
    std::shared_ptr<PreviewedFile> file(new PreviewedFile);
    file->m_fd = std::move(fd);
    file->m_name = QFileInfo(relative).fileName();
    file->m_isFolder = S_ISDIR(st.st_mode);
    file->m_modifiedAt = std::move(modifiedAt);
    // The readers go through the descriptor too; the kind is told by the member's name.
    if (!file->m_isFolder)
        file->m_text = OfficePreview::previewText(file->path(), file->m_name);
    return file;
}

PreviewedFile::~PreviewedFile() {
    close();
}

QString PreviewedFile::path() const {
    return m_fd.valid() ? procPath(m_fd.get()) : QString();
}

void PreviewedFile::close() {
    m_fd.reset();
    // The folder goes once nothing holds it any longer.
    if (const std::shared_ptr<PreviewFolder> folder = std::exchange(m_folder, nullptr))
        folder->remove();
}
