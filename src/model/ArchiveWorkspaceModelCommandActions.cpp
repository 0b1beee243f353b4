// The extraction and compression work that file-manager commands start.
#include "model/ArchiveWorkspaceModel.h"

#include <QFileInfo>

QCoro::Task<ArchiveWorkspaceModel::ContextOutcome>
ArchiveWorkspaceModel::runContextOperation(int action, QStringList paths, QStringList archives,
                                           std::optional<QString> folder) {
    Q_UNUSED(paths);
    Q_UNUSED(archives);
    Q_UNUSED(folder);
    Q_UNUSED(action);
    co_return ContextOutcome::nothingDone;
}

QCoro::Task<> ArchiveWorkspaceModel::runSilentExternalExtraction(QString archive,
                                                                 QString destination) {
    Q_UNUSED(archive);
    Q_UNUSED(destination);
    beginContextRun();
    endContextRun(ContextOutcome::nothingDone);
    co_return;
}

std::optional<QString>
ArchiveWorkspaceModel::contextCommonParentDirectory(const QStringList& paths) {
    if (paths.isEmpty())
        return std::nullopt;
    QString common = QFileInfo(paths.constFirst()).absolutePath();
    for (const QString& path : paths) {
        const QString parent = QFileInfo(path).absolutePath();
        while (common != parent && !parent.startsWith(common + QLatin1Char('/')) &&
               common != QLatin1String("/"))
            common = QFileInfo(common).absolutePath();
        if (common != parent && !parent.startsWith(common + QLatin1Char('/')) &&
            common != QLatin1String("/"))
            return std::nullopt;
    }
    return common;
}
