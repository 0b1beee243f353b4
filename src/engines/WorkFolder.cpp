#include "engines/WorkFolder.h"

#include "engines/FileSystemFailure.h"
#include "platform/Locations.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

namespace {

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

WorkFolder::WorkFolder(const QString& prefix) {
    makeInTemporaryDirectory(prefix, newUuid(), platform::Locations::temporaryFolder());
}

WorkFolder::WorkFolder(const QString& prefix, const HeldFolder& resultsGoTo) {
    const QString uuid = newUuid();
    const QString temp = platform::Locations::temporaryFolder();
    struct stat st;
    // A temporary directory that is not there yet is taken for another file system.
    if (resultsGoTo.isHeld() && (::stat(QFile::encodeName(temp).constData(), &st) != 0 ||
                                 st.st_dev != resultsGoTo.identity().device)) {
        const QByteArray name = QFile::encodeName(QLatin1Char('.') + prefix + uuid);
        // The record comes first and learns what the folder is the moment it exists.
        m_record = FolderRecord(HeldFolder::shownBelow(resultsGoTo, name), uuid);
        try {
            m_folder = HeldFolder::make(resultsGoTo, name, 0700, HeldFolder::Access::privateToUser);
            m_record.made(m_folder);
            return;
        } catch (const std::filesystem::filesystem_error&) {
            // Not writable there: the temporary directory still works, only slower.
            m_record.forget();
        }
    }
    makeInTemporaryDirectory(prefix, uuid, temp);
}

void WorkFolder::makeInTemporaryDirectory(const QString& prefix, const QString& uuid,
                                          const QString& temp) {
    QDir().mkpath(temp);
    const QString name = prefix + uuid;
    m_record = FolderRecord(temp + QLatin1Char('/') + name, uuid);
    try {
        const HeldFolder parent = HeldFolder::openExisting(temp);
        m_folder = HeldFolder::make(parent, QFile::encodeName(name), 0700,
                                    HeldFolder::Access::privateToUser);
    } catch (const std::filesystem::filesystem_error& error) {
        m_record.forget();
        failAt("cannot create a work folder", temp + QLatin1Char('/') + name, error.code().value());
    }
    m_record.made(m_folder);
}

WorkFolder::~WorkFolder() {
    m_folder.remove();
    m_record.forget();
}

bool WorkFolder::sameFileSystem(const QString& a, const QString& b) {
    struct stat sa, sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev;
}

void WorkFolder::removeTree(const QString& path) {
    platform::PrivateFiles::removeTree(path);
}

void WorkFolder::removeTree(const QByteArray& nativePath) {
    platform::PrivateFiles::removeTree(nativePath);
}

// ---------------------------------------------------------------------------------------------
// StagingFolder

StagingFolder::StagingFolder(const QString& prefix, const QString& destination) {
    FolderRecord::removeAbandoned();
    const QString target = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    const QString uuid = newUuid();
    const QString name = QStringLiteral(".") + prefix + uuid;
    // Started before anything is made, so that each folder is noted as soon as it exists.
    m_record = FolderRecord(target + QLatin1Char('/') + name, uuid);
    for (int attempt = 1;; ++attempt) {
        try {
            m_destination.emplace(ExtractionDestination::open(target));
            m_work = HeldFolder::make(m_destination->folder(), QFile::encodeName(name), 0700,
                                      HeldFolder::Access::privateToUser);
            break;
        } catch (const std::filesystem::filesystem_error& error) {
            // Another process's sweep may just have removed an empty destination folder that a
            // dead run had made: it is made again.
            m_destination.reset();
            if (error.code().value() == ENOENT && attempt < 3)
                continue;
            m_record.forget();
            failAt("cannot create a work folder", target, error.code().value());
        } catch (...) {
            m_record.forget();
            throw;
        }
    }
    m_record.made(m_work);
    try {
        m_items = HeldFolder::make(m_work, "out", 0700, HeldFolder::Access::privateToUser);
    } catch (const std::filesystem::filesystem_error& error) {
        m_work.remove();
        m_record.forget();
        m_destination.reset();
        failAt("cannot create a work folder", target, error.code().value());
    }
}

StagingFolder::~StagingFolder() {
    m_items.close();
    m_work.remove();
    m_record.forget();
}

std::vector<int> StagingFolder::descriptors() const {
    // Lists go in the staging folder, the items in "out"; the destination is this process's.
    return {m_work.descriptor(), m_items.descriptor()};
}

QByteArray StagingFolder::nameInDestination() const {
    return QFile::encodeName(QFileInfo(m_work.shownPath()).fileName());
}
