#include "model/PreviewFolders.h"

#include "model/PreviewPanel.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

QString PreviewFolders::create() {
    const QString folder = QDir::tempPath() + QLatin1Char('/') +
                           QLatin1String(PreviewPanel::folderPrefix) +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), 0700) != 0) {
        throw std::filesystem::filesystem_error("cannot create the preview folder",
                                                std::filesystem::path(encoded.toStdString()),
                                                std::error_code(errno, std::generic_category()));
    }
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
        info.isSymLink() || !info.isDir())
        return;
    if (QFileInfo(info.absolutePath()).canonicalFilePath() !=
        QFileInfo(QDir::tempPath()).canonicalFilePath())
        return;
    // An archive's read-only folders are opened up rather than left behind.
    platform::PrivateFiles::removeTree(info.absoluteFilePath());
}
