/*
 * Keeps a process-wide table, guarded by one mutex, of which staging folders are filling which
 * destination, and sums the bytes for progress from it. A Registration adds its row when
 * constructed and takes it out when destroyed. In between, measure() copies the rows under the
 * lock, does the slow folder walks outside it, and adds the destination's remembered size to what
 * each staging folder holds.
 */
#include "engines/ExtractionStaging.h"

#include "engines/FileByteCounting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMultiHash>

#include <memory>
#include <mutex>
#include <optional>

namespace ExtractionStaging {

namespace {

struct Running {
    QString staging;
    std::shared_ptr<FileByteCounting::GrowingFolderMeasure> measure;
    // The staging folder's entry in the destination itself, when it lies there: measured as
    // the staging folder, never a second time as part of the destination.
    QByteArray entryInDestination;
};

// The first path component of `path` below `folder`: "/a/b" and "/a/b/.tmp/x" give ".tmp". The
// slash added to the prefix keeps "/a/bc" from passing as inside "/a/b"; a path outside gives an
// empty result.
QByteArray entryInFolder(const QString& folder, const QString& path) {
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return {};
    return QFile::encodeName(path.mid(prefix.size()).section(QLatin1Char('/'), 0, 0));
}

struct Registry {
    std::mutex lock;
    QMultiHash<QString, Running> running;
    // The destination's own bytes, measured once while extractions into it run: they do not
    // change until the results are moved in.
    QHash<QString, qint64> destinationBytes;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Relative and absolute spellings of one folder must meet in the same row, so every lookup goes
// through here. Symbolic links are not resolved.
QString key(const QString& destination) {
    return QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
}

} // namespace

Registration::Registration(const QString& destination, const QString& staging,
                           const QByteArray& entryInDestination)
    : m_destination(key(destination)), m_staging(staging) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.running.insert(
        m_destination,
        Running{m_staging, std::make_shared<FileByteCounting::GrowingFolderMeasure>(m_staging),
                entryInDestination.isEmpty() ? entryInFolder(m_destination, key(m_staging))
                                             : entryInDestination});
}

Registration::~Registration() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // Several extractions may share a destination, so the row is found by its staging folder and
    // just one is removed.
    for (auto it = r.running.find(m_destination);
         it != r.running.end() && it.key() == m_destination; ++it) {
        if (it->staging == m_staging) {
            r.running.erase(it);
            break;
        }
    }
    if (!r.running.contains(m_destination))
        r.destinationBytes.remove(m_destination);
}

QStringList foldersFor(const QString& destination) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    QStringList folders;
    for (const Running& running : r.running.values(key(destination)))
        folders << running.staging;
    return folders;
}

qint64 measure(const QString& destination) {
    const QString k = key(destination);
    Registry& r = registry();
    // The copies share ownership of each measure, so one stays alive even if its Registration ends
    // during the walk below.
    QList<Running> running;
    std::optional<qint64> destinationBytes;
    {
        std::lock_guard guard(r.lock);
        running = r.running.values(k);
        if (r.destinationBytes.contains(k))
            destinationBytes = r.destinationBytes.value(k);
    }
    if (running.isEmpty())
        return FileByteCounting::directoryBytes(destination);
    if (!destinationBytes) {
        QList<QByteArray> staged;
        for (const Running& one : running) {
            if (!one.entryInDestination.isEmpty())
                staged << one.entryInDestination;
        }
        destinationBytes = FileByteCounting::directoryBytesLeavingOut(destination, staged);
        std::lock_guard guard(r.lock);
        // The last registration may have ended during the walk; a size stored then would outlive
        // its removal and be served, outdated, to the next extraction.
        if (r.running.contains(k))
            r.destinationBytes.insert(k, *destinationBytes);
    }
    qint64 total = *destinationBytes;
    for (const Running& one : running)
        total += one.measure->measure();
    return total;
}

} // namespace ExtractionStaging
