#pragma once

#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

namespace modeltest {

// Every item under `root` by its relative path: a file's bytes, "<dir>" for a folder, the
// target for a link (never followed). Two trees are equal byte for byte when their snapshots
// are.
inline QMap<QString, QByteArray> treeSnapshot(const QString& root) {
    return testsupport::snapshotTree(
        root, {.folder = "<dir>", .unreadable = "<unreadable>", .linkPrefix = "<link> "});
}

// The snapshot of several sources as an archive holds them: each under its own name.
inline QMap<QString, QByteArray> sourcesSnapshot(const QStringList& sources) {
    QMap<QString, QByteArray> items;
    for (const QString& source : sources) {
        const QFileInfo info(source);
        if (info.isDir()) {
            items.insert(info.fileName(), "<dir>");
            const auto inner = treeSnapshot(source);
            for (auto i = inner.cbegin(); i != inner.cend(); ++i)
                items.insert(info.fileName() + "/" + i.key(), i.value());
        } else {
            QFile file(source);
            items.insert(info.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : "");
        }
    }
    return items;
}

} // namespace modeltest
