#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstdlib>

// Gives the fuzz process private XDG folders, on a memory-backed file system where there is
// one, so targets that read through the preference store never touch the user's own files.
// The folder is removed when the process exits normally.
inline void usePrivateXdgFolders() {
    static QByteArray root;
    if (!root.isEmpty())
        return;
    const char* base =
        QDir(QStringLiteral("/dev/shm")).exists() ? "/dev/shm" : std::getenv("TMPDIR");
    root = QByteArray(base ? base : "/tmp") + "/brimvale-fuzz-XXXXXX";
    if (!mkdtemp(root.data()))
        std::abort();
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        const QByteArray folder = root + '/' + name;
        QDir().mkpath(QString::fromLocal8Bit(folder));
        setenv(name, folder.constData(), 1);
    }
    std::atexit([] { QDir(QString::fromLocal8Bit(root)).removeRecursively(); });
}
