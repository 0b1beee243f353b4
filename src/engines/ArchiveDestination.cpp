/*
 * Works out where a finished archive may go and puts it there by rename, without following the
 * path a second time. The constructor opens the parent folder once and settles the name and
 * whether an existing item may be replaced. Later checks and renames work relative to that held
 * descriptor, and place() loops between renameInto() and refused() until the rename succeeds or an
 * error is thrown. m_name and m_number may advance in that loop, so fileName() is final only after
 * place() returns.
 */
#include "engines/ArchiveDestination.h"

#include "engines/ExtractionCopy.h"
#include "engines/FileSystemFailure.h"
#include "platform/PrivateFiles.h"
#include "text/L10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The root folder already ends in a slash, so "/" and "a.zip" give "/a.zip" and not "//a.zip".
QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Only ENOENT counts as free. Any other failure, such as a denied lookup, counts as taken, and a
// dangling link does too, since links are not followed.
bool exists(int folder, const QByteArray& name) {
    struct stat st;
    return ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

} // namespace

ArchiveDestination::ArchiveDestination(const QString& destination, CompressionFormat format,
                                       const QString& freeNameStem)
    : m_shown(QFileInfo(destination).absoluteFilePath()), m_stem(freeNameStem),
      m_extension(QLatin1Char('.') + CompressionFormats::fileExtension(format)) {
    // Cleaning drops a trailing slash, so "/home/a/x.zip/" still splits into the folder "/home/a"
    // and the name "x.zip".
    const QFileInfo cleaned(QDir::cleanPath(m_shown));
    m_givenFolder = cleaned.absolutePath();
    m_name = QFile::encodeName(cleaned.fileName());
    const auto folderThere = [this] {
        return ArchiveEngineError::compressionFailed(
            L10n::format(QStringLiteral("compress.error.destinationIsFolder"), m_shown));
    };
    if (m_name.isEmpty())
        throw folderThere(); // the root folder
    try {
        m_folder = HeldFolder::openChosen(m_givenFolder);
    } catch (const HeldFolder::Refusal& refusal) {
        // A link on the way that others may have put there is their choice of place, not hers.
        throw ArchiveEngineError::compressionFailed(
            L10n::format(QStringLiteral("compress.error.destinationLink"),
                         HeldFolder::shown(QFile::decodeName(
                             QByteArray::fromStdString(refusal.path1().string())))));
    }
    if (!exists(m_folder.descriptor(), m_name))
        return;
    // With a stem the taken name is left alone and m_replaces stays false, so later renames still
    // refuse to overwrite.
    if (!m_stem.isEmpty()) {
        m_name = nextFreeName();
        return;
    }
    // The user chose to replace what is there, which is never a folder, nor one a link leads to.
    struct stat st;
    // Flags of 0 follow a link here, unlike in exists(), so a link to a folder is refused as well
    // as a folder itself.
    if (::fstatat(m_folder.descriptor(), m_name.constData(), &st, 0) == 0 && S_ISDIR(st.st_mode))
        throw folderThere();
    m_replaces = true;
}

QString ArchiveDestination::fileName() const {
    return QFile::decodeName(m_name);
}

// Counts on from m_number, which starts at 1: the stem "Photos" with ".zip" first tries "Photos
// 2.zip", then "Photos 3.zip". The count is kept between calls, so numbers already tried are not
// tried again.
QByteArray ArchiveDestination::nextFreeName() {
    for (;;) {
        ++m_number;
        const QByteArray candidate =
            QFile::encodeName(m_stem + QLatin1Char(' ') + QString::number(m_number) + m_extension);
        if (!exists(m_folder.descriptor(), candidate))
            return candidate;
    }
}

// Gives 0 or an errno value, which place() and copyInto() pass on to refused().
int ArchiveDestination::renameInto(int from, const QByteArray& name) const {
    if (!m_replaces)
        return platform::PrivateFiles::renameNoReplace(from, name, m_folder.descriptor(), m_name);
    return ::renameat(from, name.constData(), m_folder.descriptor(), m_name.constData()) == 0
               ? 0
               : errno;
}

// Returns only after choosing another name, which tells the caller to try the rename again.
void ArchiveDestination::refused(int error) {
    if (error == EEXIST && !m_replaces) {
        if (!m_stem.isEmpty()) {
            m_name = nextFreeName();
            return;
        }
        throw ArchiveEngineError::compressionFailed(
            L10n::format(QStringLiteral("compress.error.destinationTaken"), m_shown));
    }
    // Nothing can be made in a folder that was removed.
    struct stat st;
    // ENOENT alone could also mean the source is missing. A link count of 0 on the held descriptor
    // shows that the folder itself was removed.
    if (error == ENOENT && ::fstat(m_folder.descriptor(), &st) == 0 && st.st_nlink == 0)
        throw ArchiveEngineError::compressionFailed(
            L10n::format(QStringLiteral("compress.error.destinationFolderGone"), m_givenFolder));
    failAt("cannot place the archive", joined(m_givenFolder, fileName()), error);
}

QString ArchiveDestination::place(int workFolder, const QByteArray& name) {
    for (;;) {
        const int error = renameInto(workFolder, name);
        if (error == 0)
            break;
        // A rename cannot cross file systems, so the data is copied into the held folder first and
        // the last step is again a rename within one folder.
        if (error == EXDEV) {
            copyInto(workFolder, name);
            break;
        }
        refused(error);
    }
    return joined(folderNow(), fileName());
}

void ArchiveDestination::copyInto(int workFolder, const QByteArray& name) {
    const int folder = m_folder.descriptor();
    // Made here, never opened: whatever else takes the name first, the copy is not written there.
    const QByteArray hidden =
        ".brimvale-part-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    HeldFolder::Identity made;
    if (const int error = ExtractionCopy::copyItem(workFolder, name, folder, hidden, made))
        failAt("cannot copy the archive", joined(m_givenFolder, fileName()), error);
    try {
        // Only the rename is repeated when the name is taken; the copy under the hidden name is
        // reused.
        for (int refusal = renameInto(folder, hidden); refusal != 0;
             refusal = renameInto(folder, hidden))
            refused(refusal);
    } catch (...) {
        ExtractionCopy::removeItem(folder, hidden, made);
        throw;
    }
}

QString ArchiveDestination::folderNow() const {
    const HeldFolder::Identity held = m_folder.identity();
    struct stat st;
    // The path may now lead to a different folder, so device and inode must both match the held
    // one.
    if (::stat(QFile::encodeName(m_givenFolder).constData(), &st) == 0 &&
        st.st_dev == held.device && st.st_ino == held.inode)
        return m_givenFolder;
    // Moved: the system knows where the held folder is now.
    const QByteArray link = QFile::encodeName(m_folder.path());
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(link.constData(), target.data(), size_t(target.size()));
    // readlink cuts a long target silently, so a result that fills all 4096 bytes may be
    // incomplete and the given path is used instead.
    if (length <= 0 || length >= target.size() || target.at(0) != '/')
        return m_givenFolder;
    target.truncate(length);
    return target.endsWith(" (deleted)") ? m_givenFolder : QFile::decodeName(target);
}
