#include "model/PreviewFolders.h"

#include "engines/FolderRecord.h"
#include "engines/HeldFolder.h"
#include "model/PreviewPanel.h"
#include "platform/Locations.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThreadPool>
#include <QUuid>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace {

// The records of the preview folders that exist, by folder: a folder's record is held from
// just before it is made until it is removed, whoever removes it (the model, the panel, work
// that finishes after the folder was given up), so a crash leaves nothing that a later start
// does not remove.
struct Records {
    QMutex mutex;
    std::map<QString, FolderRecord> byFolder;
};

Records& records() {
    static Records* const instance = new Records;
    return *instance;
}

void keepRecord(const QString& folder, FolderRecord record) {
    Records& all = records();
    const QMutexLocker lock(&all.mutex);
    all.byFolder.insert_or_assign(folder, std::move(record));
}

void dropRecord(const QString& folder) {
    Records& all = records();
    const QMutexLocker lock(&all.mutex);
    all.byFolder.erase(folder);
}

} // namespace

void PreviewFolders::removeAbandonedInBackground() {
    QThreadPool::globalInstance()->start([] { FolderRecord::removeAbandoned(); });
}

QString PreviewFolders::create() {
    // Copies left by a process that died go, as staging folders do.
    removeAbandonedInBackground();
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString name = QLatin1String(PreviewPanel::folderPrefix) + uuid;
    const QString folder = platform::Locations::temporaryFolder() + QLatin1Char('/') + name;
    // The record comes first and learns what the folder is the moment it exists.
    FolderRecord record(folder, uuid);
    try {
        const HeldFolder made =
            HeldFolder::make(HeldFolder::openExisting(platform::Locations::temporaryFolder()),
                             QFile::encodeName(name), 0700, HeldFolder::Access::privateToUser);
        record.made(made);
    } catch (const std::filesystem::filesystem_error& error) {
        throw std::filesystem::filesystem_error("cannot create the preview folder",
                                                std::filesystem::path(error.path1()), error.code());
    }
    keepRecord(folder, std::move(record));
    m_folders.insert(folder, std::make_shared<std::atomic<bool>>(false));
    return folder;
}

void PreviewFolders::remove(const QString& folder) {
    // The flag first: work that finishes after the removal then clears up after itself.
    if (const AbandonFlag flag = m_folders.take(folder))
        flag->store(true);
    removeFolder(folder);
}

void PreviewFolders::removeAll() {
    const QHash<QString, AbandonFlag> folders = std::exchange(m_folders, {});
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        it.value()->store(true);
        removeFolder(it.key());
    }
}

void PreviewFolders::removeFolder(const QString& folder) {
    if (folder.isEmpty())
        return;
    const QFileInfo info(folder);
    if (!info.fileName().startsWith(QLatin1String(PreviewPanel::folderPrefix)) ||
        info.isSymLink() || (info.exists() && !info.isDir()))
        return;
    if (!platform::Locations::isTemporaryFolder(info.absolutePath()))
        return;
    if (!info.exists()) {
        // Already gone (a temporary-files cleaner, the user): only its record is left.
        dropRecord(folder);
        return;
    }
    // By the names' own bytes: a folder of an archive may hold names that are not UTF-8, which
    // Qt could neither name nor remove. Links inside are removed, never followed, and folders
    // the archive made read-only are opened up rather than left behind.
    platform::PrivateFiles::removeTree(info.absoluteFilePath());
    // Only once the folder is gone: until then a crash must still leave it to the sweep.
    if (!QFileInfo::exists(folder))
        dropRecord(folder);
}
