/*
 * Copies one staged item into another open folder and removes such items again, following no link
 * on the way. copyItem starts copyEntry, which picks a routine by the item's own type; for a
 * folder, copyFolder and copyContents lead back to copyEntry for what it holds. The first failing
 * step's errno value ends the walk and travels up as the result. The identity that the top-level
 * copy reports through `made` is what lets copyItem take a partial copy back.
 */
#include "engines/ExtractionCopy.h"

#include "platform/PrivateFiles.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ExtractionCopy {

using platform::UniqueFd;
using platform::PrivateFiles::isDotOrDotDot;

namespace {

// What the copy just made is, for removing it again (when `made` asks).
void note(const struct stat& st, HeldFolder::Identity* made) {
    // Entries inside a folder pass null: they go with the folder that holds them.
    if (made)
        *made = {st.st_dev, st.st_ino};
}

int copyLink(int from, const char* name, int to, const char* copy, const struct stat& st,
             HeldFolder::Identity* made) {
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlinkat(from, name, target.data(), size_t(target.size()));
    // readlinkat cuts a long target short without an error, so a result that fills the buffer may
    // be incomplete and is refused.
    if (length < 0 || length >= target.size())
        return length < 0 ? errno : ENAMETOOLONG;
    target.truncate(length);
    if (::symlinkat(target.constData(), to, copy) != 0)
        return errno;
    // symlinkat hands back no descriptor, so the new link is looked up by its name.
    struct stat link;
    if (::fstatat(to, copy, &link, AT_SYMLINK_NOFOLLOW) == 0)
        note(link, made);
    // A link's times are a best effort: unlike a file's, a failure here does not fail the copy.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(to, copy, times, AT_SYMLINK_NOFOLLOW);
    return 0;
}

int copyFile(int from, const char* name, int to, const char* copy, const struct stat& st,
             HeldFolder::Identity* made) {
    const UniqueFd in(::openat(from, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid())
        return errno;
    // A new file, never one put at the name meanwhile, and never through a link.
    const UniqueFd out(
        ::openat(to, copy, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat created;
    if (!out.valid() || ::fstat(out.get(), &created) != 0)
        return errno;
    // Noted before any data is written, so that a copy that breaks off halfway, on a full disk for
    // instance, can be found and removed.
    note(created, made);
    if (const int error = platform::copyRest(in.get(), out.get()))
        return error;
    // Mode and times come after the data: writing changes the modification time and can clear
    // set-id bits.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0)
        return errno;
    return 0;
}

int copyEntry(int from, const char* name, int to, const char* copy,
              HeldFolder::Identity* made = nullptr);

// The contents of the staged folder `staged` into the private folder open at `folder`.
int copyContents(UniqueFd staged, int folder) {
    FolderReader reader(std::move(staged));
    if (!reader.opened())
        return errno;
    while (const dirent* entry = reader.next()) {
        if (const int error = copyEntry(reader.fd(), entry->d_name, folder, entry->d_name))
            return error;
    }
    return reader.error();
}

int copyFolder(int from, const char* name, int to, const char* copy, const struct stat& st,
               HeldFolder::Identity* made) {
    if (::mkdirat(to, copy, 0700) != 0)
        return errno;
    // mkdirat gives no descriptor either, and the name may hold another folder by the time it is
    // opened. One of another owner, or with any right for group or others, is treated as a taken
    // name.
    UniqueFd folder(::openat(to, copy, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat created;
    if (!folder.valid() || ::fstat(folder.get(), &created) != 0 || created.st_uid != ::geteuid() ||
        (created.st_mode & 077) != 0)
        return folder.valid() ? EEXIST : errno;
    // Only after the check above, so that copyItem never removes a folder that failed it.
    note(created, made);
    std::optional<mode_t> restore;
    // `st` was read before this call can widen the staged folder's mode, so the copy still gets
    // the stored one. The staged folder gets its mode back whether or not the copying succeeded.
    UniqueFd staged = openStagedFolder(from, name, &restore);
    int error = staged.valid() ? copyContents(std::move(staged), folder.get()) : errno;
    if (restore)
        ::fchmodat(from, name, *restore, 0);
    // The folder's own mode and time last: the mode may close it, and every entry written
    // changes the time.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (error == 0 &&
        (::fchmod(folder.get(), st.st_mode & 07777) != 0 || ::futimens(folder.get(), times) != 0))
        error = errno;
    return error;
}

int copyEntry(int from, const char* name, int to, const char* copy, HeldFolder::Identity* made) {
    struct stat st;
    // Looks at the entry itself, so a link is copied as a link and not as what it points to.
    if (::fstatat(from, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISLNK(st.st_mode))
        return copyLink(from, name, to, copy, st, made);
    if (S_ISREG(st.st_mode))
        return copyFile(from, name, to, copy, st, made);
    if (S_ISDIR(st.st_mode))
        return copyFolder(from, name, to, copy, st, made);
    // No reader stages devices, pipes or sockets.
    return ENOTSUP;
}

} // namespace

UniqueFd openStagedFolder(int parent, const char* name, std::optional<mode_t>* restore) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::openat(parent, name, flags));
    struct stat st;
    // A mode of 0300, for example, refuses the first open; it becomes 0700 for the second, and
    // `restore` receives 0300. It is set even if the second open fails, so the caller can put the
    // mode back in either case.
    if (!fd.valid() && errno == EACCES && ::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode) &&
        ::fchmodat(parent, name, (st.st_mode & 07777) | S_IRUSR | S_IXUSR, 0) == 0) {
        fd = UniqueFd(::openat(parent, name, flags));
        if (restore)
            *restore = st.st_mode & 07777;
    }
    return fd;
}

FolderReader::FolderReader(UniqueFd folder) {
    // fdopendir takes the descriptor over only when it succeeds, and closedir then closes it;
    // after a failure it is still `folder` that closes it.
    m_dir = folder.valid() ? ::fdopendir(folder.get()) : nullptr;
    if (m_dir)
        folder.release();
}

FolderReader::~FolderReader() {
    if (m_dir)
        ::closedir(m_dir);
}

const dirent* FolderReader::next() {
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(m_dir);
        m_error = entry ? 0 : errno;
        if (!entry || !isDotOrDotDot(entry->d_name))
            return entry;
    }
}

int copyItem(int from, const QByteArray& name, int to, const QByteArray& copy,
             HeldFolder::Identity& made) {
    // An inode of 0 means that nothing was made yet.
    made = {};
    const int error = copyEntry(from, name.constData(), to, copy.constData(), &made);
    // Only what this copy made goes: a name it found taken keeps what stands there.
    if (error != 0 && made.inode != 0)
        removeItem(to, copy, made);
    return error;
}

void removeItem(int folder, const QByteArray& name, const HeldFolder::Identity& expected) {
    struct stat st;
    // Inode numbers are unique only within one file system, so the device must match too. A
    // missing or different item is left alone without a report; a caller that needs it gone has to
    // check.
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        st.st_dev != expected.device || st.st_ino != expected.inode)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(folder, name.constData(), 0);
        return;
    }
    FolderRemoval::removeContents(FolderRemoval::openOwnFolder(folder, name.constData(), expected),
                                  expected.device);
    FolderRemoval::removeOwnEmptyFolder(folder, name.constData(), expected);
}

} // namespace ExtractionCopy
