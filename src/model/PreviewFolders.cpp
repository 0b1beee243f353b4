#include "model/PreviewFolders.h"

#include "model/PreviewPanel.h"
#include "platform/Locations.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QUuid>

#include <filesystem>
#include <utility>
#include <vector>

namespace {

// Records of folders this process could not empty: held until it ends, so that the next start
// removes what is left.
void keepUntilExit(FolderRecord record) {
    static std::mutex lock;
    static auto* const kept = new std::vector<FolderRecord>;
    const std::lock_guard guard(lock);
    kept->push_back(std::move(record));
}

} // namespace

PreviewFolder::PreviewFolder(HeldFolder folder, FolderRecord record)
    : m_folder(std::move(folder)), m_record(std::move(record)) {}

PreviewFolder::~PreviewFolder() {
    remove();
    if (m_record.isHeld())
        keepUntilExit(std::move(m_record));
}

void PreviewFolder::remove() {
    m_abandoned.store(true);
    const std::lock_guard guard(m_lock);
    m_folder.emptyOut();
    // A folder moved aside keeps its new name, emptied: only the one at the name it was made
    // under, while it is still this one, can be taken away.
    const bool gone = m_folder.removeIfEmpty();
    if (gone || m_folder.isEmpty())
        m_record.forget();
}

void PreviewFolder::clearUpIfAbandoned() {
    if (m_abandoned.load())
        remove();
}

void PreviewFolders::removeAbandonedInBackground() {
    QThreadPool::globalInstance()->start([] { FolderRecord::removeAbandoned(); });
}

std::shared_ptr<PreviewFolder> PreviewFolders::create() {
    // Copies left by a process that died go, as staging folders do.
    removeAbandonedInBackground();
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString name = QLatin1String(PreviewPanel::folderPrefix) + uuid;
    const QString temporary = platform::Locations::temporaryFolder();
    const QString folder = temporary + QLatin1Char('/') + name;
    // The record comes first and learns what the folder is the moment it exists.
    FolderRecord record(folder, uuid);
    HeldFolder made;
    try {
        made = HeldFolder::make(HeldFolder::openExisting(temporary), QFile::encodeName(name), 0700,
                                HeldFolder::Access::privateToUser);
    } catch (const std::filesystem::filesystem_error& error) {
        throw std::filesystem::filesystem_error("cannot create the preview folder",
                                                std::filesystem::path(error.path1()), error.code());
    }
    record.made(made);
    auto held = std::make_shared<PreviewFolder>(std::move(made), std::move(record));
    m_folders.append(held);
    return held;
}

void PreviewFolders::remove(const std::shared_ptr<PreviewFolder>& folder) {
    if (!folder)
        return;
    m_folders.removeOne(folder);
    folder->remove();
}

void PreviewFolders::removeAll() {
    const QList<std::shared_ptr<PreviewFolder>> folders = std::exchange(m_folders, {});
    for (const std::shared_ptr<PreviewFolder>& folder : folders)
        folder->remove();
}
