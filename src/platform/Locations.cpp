#include "platform/Locations.h"

#include "platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLocations, "com.tarnwick.lumera.Locations")

namespace platform::Locations {

namespace {

// Says once in the process's life why a place is not used: the places are looked up on every
// use, a log line or a setting at a time.
void tellRefused(const char* what, const QString& problem) {
    static std::mutex lock;
    static QSet<QString> told;
    {
        const std::lock_guard guard(lock);
        const QString telling = QLatin1String(what) + QLatin1Char('\n') + problem;
        if (told.contains(telling))
            return;
        told.insert(telling);
    }
    qCWarning(lcLocations, "%s is not used: %s", what, qUtf8Printable(problem));
}

QString fromEnv(const char* name, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(name);
    // XDG base directories must be absolute; a relative value is ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(homeFolder() + QLatin1Char('/') + fallbackUnderHome);
}

// A folder found to be the user's own stays so until she changes it herself: nobody else can
// change the folders above it. So the walk to it is made once, and a later look only checks that
// the folder taken is still there as it was, closed to others; when it is not, the walk is made
// again. (Settings are looked up for every item handed to the program: thousands at a time.)
struct Found {
    QString named;
    QString standard;
    QString folder;
    dev_t device = 0;
    ino_t inode = 0;
};

std::mutex foundLock;
QHash<QString, Found>& found() {
    static QHash<QString, Found> places;
    return places;
}

bool isStillTheOne(const Found& place) {
    struct stat st {};
    return ::lstat(QFile::encodeName(place.folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 && st.st_dev == place.device &&
           st.st_ino == place.inode;
}

QString remember(const char* variable, const QString& named, const QString& standard,
                 const QString& folder) {
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) == 0) {
        const std::lock_guard guard(foundLock);
        found().insert(QLatin1String(variable), {named, standard, folder, st.st_dev, st.st_ino});
    }
    return folder;
}

// The program's folder in `place`, as PrivateFiles::ownFolder gives it; never in a home folder
// that does not exist.
std::optional<QString> ownFolderIn(const QString& place, QString* why) {
    const QString folder = place + QStringLiteral("/brimvale");
    if (isInMissingHome(folder)) {
        *why = homeFolder() + QStringLiteral(": the home folder does not exist");
        return std::nullopt;
    }
    return PrivateFiles::ownFolder(folder, true, true, why);
}

// The program's folder in the place `variable` names, else in the standard place under the home
// folder: a place named in the environment that is not the user's own (a folder her team may
// write in, say) is passed over for the standard one rather than leaving her without settings,
// logs or cache. Nothing when neither can be had.
QString ownFolder(const char* variable, const QString& underHome, const char* what,
                  QString* problem) {
    const QString named = fromEnv(variable, underHome);
    const QString standard = QDir::cleanPath(homeFolder() + QLatin1Char('/') + underHome);
    {
        const std::lock_guard guard(foundLock);
        const auto it = found().constFind(QLatin1String(variable));
        if (it != found().cend() && it->named == named && it->standard == standard &&
            isStillTheOne(*it))
            return it->folder;
    }
    QString why;
    if (const std::optional<QString> folder = ownFolderIn(named, &why))
        return remember(variable, named, standard, *folder);
    if (standard != named) {
        QString standardWhy;
        if (const std::optional<QString> folder = ownFolderIn(standard, &standardWhy)) {
            tellRefused(what,
                        why + QStringLiteral("; ") + *folder + QStringLiteral(" is used instead"));
            return remember(variable, named, standard, *folder);
        }
        why += QStringLiteral("; ") + standardWhy;
    }
    tellRefused(what, why);
    if (problem)
        *problem = why;
    return {};
}

} // namespace

QString homeFolder() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(home);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return QString::fromLocal8Bit(pw->pw_dir);
    return QDir::homePath();
}

bool isInMissingHome(const QString& path) {
    const QString home = homeFolder();
    const QString cleaned = QDir::cleanPath(path);
    if (home == QStringLiteral("/") ||
        (cleaned != home && !cleaned.startsWith(home + QLatin1Char('/'))))
        return false;
    struct stat st {};
    return ::stat(QFile::encodeName(home).constData(), &st) != 0 &&
           (errno == ENOENT || errno == ENOTDIR);
}

QString configHome() {
    return fromEnv("XDG_CONFIG_HOME", QStringLiteral(".config"));
}
QString dataHome() {
    return fromEnv("XDG_DATA_HOME", QStringLiteral(".local/share"));
}
QString stateHome() {
    return fromEnv("XDG_STATE_HOME", QStringLiteral(".local/state"));
}
QString cacheHome() {
    return fromEnv("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

QString resourceRoot() {
    const QString env = qEnvironmentVariable("BRIMVALE_RESOURCES");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    QString exeDir;
    if (QCoreApplication::instance()) {
        exeDir = QCoreApplication::applicationDirPath();
    } else {
        exeDir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    }
    const QString installed = QDir::cleanPath(exeDir + QStringLiteral("/../share/brimvale"));
    if (QFileInfo(installed).isDir())
        return installed;
#ifdef BRIMVALE_SOURCE_RESOURCES
    return QStringLiteral(BRIMVALE_SOURCE_RESOURCES);
#else
    return installed;
#endif
}

QString configFolder(QString* problem) {
    return ownFolder("XDG_CONFIG_HOME", QStringLiteral(".config"), "the settings folder", problem);
}

QString stateFolder(QString* problem) {
    return ownFolder("XDG_STATE_HOME", QStringLiteral(".local/state"), "the state folder", problem);
}

QString cacheFolder(QString* problem) {
    return ownFolder("XDG_CACHE_HOME", QStringLiteral(".cache"), "the cache folder", problem);
}

QString temporaryFolder() {
    const QString named = qEnvironmentVariable("TMPDIR");
    QString problem;
    if (!named.isEmpty()) {
        if (const std::optional<QString> folder = PrivateFiles::sharedParent(named, &problem))
            return *folder;
        tellRefused("the temporary folder $TMPDIR", problem);
    }
    const QString standard = QStringLiteral("/tmp");
    if (const std::optional<QString> folder = PrivateFiles::sharedParent(standard, &problem))
        return *folder;
    tellRefused("the temporary folder", problem);
    throw std::filesystem::filesystem_error(
        "no temporary folder of this user's own",
        std::filesystem::path(QFile::encodeName(named.isEmpty() ? standard : named).toStdString()),
        std::make_error_code(std::errc::permission_denied));
}

bool isTemporaryFolder(const QString& folder) {
    try {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        return !canonical.isEmpty() &&
               canonical == QFileInfo(temporaryFolder()).canonicalFilePath();
    } catch (const std::filesystem::filesystem_error&) {
        return false;
    }
}

QString mountRoot() {
    const QString user = qEnvironmentVariable("USER");
    if (!user.isEmpty()) {
        const QString runMedia = QStringLiteral("/run/media/") + user;
        if (QFileInfo(runMedia).isDir())
            return runMedia;
    }
    return QStringLiteral("/media");
}

} // namespace platform::Locations
