#include "platform/Locations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace platform::Locations {

namespace {

QString fromEnv(const char* name, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(name);
    // XDG base directories must be absolute; a relative value is ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(homeFolder() + QLatin1Char('/') + fallbackUnderHome);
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

QString configFolder() {
    return configHome() + QStringLiteral("/brimvale");
}

QString stateFolder() {
    return stateHome() + QStringLiteral("/brimvale");
}

QString cacheFolder() {
    return cacheHome() + QStringLiteral("/brimvale");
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
