#include "engines/HeldArchive.h"

#include "engines/ArchiveEngine.h"
#include "engines/ArchiveFileTypes.h"
#include "engines/FileSystemFailure.h"
#include "engines/HeldFolder.h"
#include "engines/RarArchiveProbe.h"
#include "text/L10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::UniqueFd;

namespace {

// The held archives by their view's descriptor, for a path in a view to lead back to its archive.
struct Views {
    std::mutex lock;
    QHash<int, std::weak_ptr<const HeldArchive>> byDescriptor;
};

Views& views() {
    static Views* const instance = new Views;
    return *instance;
}

std::mutex openedHookLock;
std::function<void(const HeldArchive&)> openedHook;
// Read first, so an opening with no hook set (every one but a test's) takes no lock.
std::atomic<bool> openedHookSet{false};

QString procPath(int fd) {
    return QStringLiteral("/proc/self/fd/") + QString::number(fd);
}

// A way to the archive the user could not have chosen: a link anybody may have put there.
ArchiveEngineError linkRefused(const HeldFolder::Refusal& refusal) {
    const QString place =
        HeldFolder::shown(QFile::decodeName(QByteArray::fromStdString(refusal.path1().string())));
    return ArchiveEngineError::extractionFailed(
        L10n::format(QStringLiteral("open.error.archiveLink"), place));
}

struct Volume {
    HeldFolder folder; // where it was found
    QByteArray name;   // its name there
    UniqueFd fd;       // open for reading
};

enum class Absence { missing, notAFile };

// The regular file at `path`, reached by the walk and opened for reading through what the walk
// found; why there is none, when nothing or no regular file is there. Nothing is opened for
// reading until the entry proves a regular file: opening a pipe would wait for a writer. A link
// on the way that is not followed is refused in the program's words.
std::variant<Volume, Absence> findVolume(const QString& path) {
    HeldFolder::Entry entry;
    try {
        entry = HeldFolder::openEntry(path);
    } catch (const HeldFolder::Refusal& refusal) {
        throw linkRefused(refusal);
    } catch (const std::filesystem::filesystem_error& error) {
        switch (error.code().value()) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP: // a link that leads nowhere, or round in a circle
            return Absence::missing;
        case EISDIR:
            return Absence::notAFile;
        default:
            throw;
        }
    }
    // A folder would have the tool open every file inside it as an archive of its own.
    if (!S_ISREG(entry.status.st_mode))
        return Absence::notAFile;
    UniqueFd fd(::open(QFile::encodeName(procPath(entry.fd.get())).constData(),
                       O_RDONLY | O_CLOEXEC | O_NOCTTY));
    // A tool's standard streams take 0 to 2: a volume it is handed must not be among them.
    if (fd.valid() && fd.get() <= 2)
        fd.reset(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
    if (!fd.valid())
        failAt("cannot open", entry.shown, errno);
    return Volume{std::move(entry.folder), std::move(entry.name), std::move(fd)};
}

// The same, every way of not finding one told in the program's words, which name the file
// `fileName`.
Volume openVolume(const QString& path, const QString& fileName) {
    std::variant<Volume, Absence> found = findVolume(path);
    if (Volume* volume = std::get_if<Volume>(&found))
        return std::move(*volume);
    throw ArchiveEngineError::extractionFailed(L10n::format(
        std::get<Absence>(found) == Absence::missing ? QStringLiteral("engine.archiveMissing")
                                                     : QStringLiteral("engine.notAFile"),
        fileName));
}

// The volumes of the set `first` starts, `first` included, as far as they are files beside it:
// numbered pieces ("x.7z.001", "x.7z.002", ...), the pieces before a split zip ("x.z01", "x.z02",
// ... for "x.zip"), RAR volumes in either naming. Any other archive is a set of one.
QStringList volumesBeside(const QString& first) {
    const QStringList pieces = ArchiveFileTypes::numberedPieces(first);
    if (pieces.size() > 1)
        return pieces;
    const QFileInfo info(first);
    const QString name = info.fileName();
    if (name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        QStringList volumes{first};
        const QChar z = name.at(name.size() - 3).isUpper() ? QLatin1Char('Z') : QLatin1Char('z');
        for (int n = 1;; ++n) {
            const QString next = info.dir().filePath(
                name.chopped(3) + z + QString::number(n).rightJustified(2, QLatin1Char('0')));
            if (!QFileInfo(next).isFile())
                return volumes;
            volumes << next;
        }
    }
    return RarArchiveProbe::volumeSet(first);
}

} // namespace

std::shared_ptr<const HeldArchive> HeldArchive::open(const QString& path) {
    const QString cleaned =
        QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    const QString givenName = QFileInfo(cleaned).fileName();
    Volume given = openVolume(cleaned, givenName);

    // The set is read from its first volume, and the tools find the others beside it by name:
    // each is reached from the folder held, by the walk's rules, and held too.
    const QString folder = given.folder.path();
    const QString firstPath =
        ArchiveFileTypes::openingVolume(folder + QLatin1Char('/') + QFile::decodeName(given.name));
    std::vector<Volume> volumes;
    if (QFileInfo(firstPath).fileName() != QFile::decodeName(given.name))
        volumes.push_back(openVolume(firstPath, QFileInfo(firstPath).fileName()));
    else
        volumes.push_back(std::move(given));
    const QStringList beside = volumesBeside(firstPath);
    for (qsizetype i = 1; i < beside.size(); ++i) {
        // Gone or no file by now: the set ends before it, as a tool would find it. A volume
        // behind a link others may have put there is refused with the whole set.
        std::variant<Volume, Absence> found = findVolume(beside.at(i));
        Volume* volume = std::get_if<Volume>(&found);
        if (!volume)
            break;
        volumes.push_back(std::move(*volume));
    }

    std::shared_ptr<HeldArchive> held(new HeldArchive);
    // A set of one is shown under the name the user chose it by, which its tools read too (a
    // link of hers may lead to a file named otherwise).
    held->m_name = volumes.size() == 1 ? QFile::encodeName(givenName) : volumes.front().name;
    held->m_view.emplace(QStringLiteral("brimvale-archive-"));
    HeldFolder& view = held->m_view->folder();
    std::vector<int> descriptors;
    for (qsizetype i = 0; i < qsizetype(volumes.size()); ++i) {
        const QByteArray name = i == 0 ? held->m_name : volumes[size_t(i)].name;
        const QByteArray target = QFile::encodeName(procPath(volumes[size_t(i)].fd.get()));
        if (::symlinkat(target.constData(), view.descriptor(), name.constData()) != 0)
            failAt("cannot create a work folder", view.shownPath(), errno);
        descriptors.push_back(volumes[size_t(i)].fd.get());
        held->m_volumes.push_back(std::move(volumes[size_t(i)].fd));
    }
    view.reachesAlso(descriptors);
    // Places in the view read as in the folder the user chose the archive in.
    const QString shownFolder = QFileInfo(HeldFolder::shown(cleaned)).path();
    view.showAs(shownFolder == QLatin1String("/") ? QString() : shownFolder);

    {
        Views& v = views();
        const std::lock_guard guard(v.lock);
        v.byDescriptor.insert(view.descriptor(), held);
    }
    if (openedHookSet.load(std::memory_order_acquire)) {
        std::function<void(const HeldArchive&)> hook;
        {
            const std::lock_guard guard(openedHookLock);
            hook = openedHook;
        }
        if (hook)
            hook(*held);
    }
    return held;
}

void HeldArchive::setOpenedHook(std::function<void(const HeldArchive&)> hook) {
    const std::lock_guard guard(openedHookLock);
    openedHookSet.store(bool(hook), std::memory_order_release);
    openedHook = std::move(hook);
}

std::shared_ptr<const HeldArchive> HeldArchive::reach(const QString& path) {
    if (const std::optional<int> folder = HeldFolder::descriptorOf(path)) {
        std::shared_ptr<const HeldArchive> held;
        {
            Views& v = views();
            const std::lock_guard guard(v.lock);
            held = v.byDescriptor.value(*folder).lock();
        }
        // A path in a view is never walked: its links lead through this process's descriptors.
        if (held)
            return held;
    }
    return open(path);
}

HeldArchive::~HeldArchive() {
    if (!m_view)
        return;
    Views& v = views();
    const std::lock_guard guard(v.lock);
    v.byDescriptor.remove(m_view->descriptor());
}

QString HeldArchive::path() const {
    return m_view->path() + QLatin1Char('/') + QFile::decodeName(m_name);
}

QString HeldArchive::shownPath() const {
    return HeldFolder::shown(path());
}

std::vector<int> HeldArchive::descriptors() const {
    std::vector<int> all{m_view->descriptor()};
    for (const UniqueFd& volume : m_volumes)
        all.push_back(volume.get());
    return all;
}
