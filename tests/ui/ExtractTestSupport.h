#pragma once

#include "UiTestSupport.h"
#include "model/ModelTestSupport.h"
#include "ui/extract/ArchiveTableModel.h"
#include "ui/extract/ArchiveTablePanel.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

namespace extracttest {

using uitest::dropFiles;

// The tree the extract tests browse: folders before files at every level, one member whose
// only match for "rep" lies three folders down, and sizes that add up to a known total.
struct SampleArchive {
    QString source;
    QString zip;
    qint64 totalBytes = 0;
};

inline SampleArchive makeSampleArchive(const QString& name = QStringLiteral("sample.zip")) {
    SampleArchive sample;
    sample.source = testsupport::makeTempDir(QStringLiteral("sample"));
    const std::pair<const char*, qsizetype> files[] = {
        {"notes.txt", 6},           {"report.pdf", 1500},
        {"docs/guide.txt", 20},     {"docs/deep/inner/report-final.txt", 30},
        {"photos/beach.jpg", 2000}, {"photos/city.png", 3000},
    };
    for (const auto& [path, size] : files) {
        testsupport::writeFile(sample.source + QLatin1Char('/') + QLatin1String(path),
                               QByteArray(size, 'x'));
        sample.totalBytes += size;
    }
    sample.zip = testsupport::makeTempDir(QStringLiteral("archives")) + QLatin1Char('/') + name;
    modeltest::makeArchive(sample.zip, sample.source, {QStringLiteral("-tzip")});
    return sample;
}

// The names of the rows shown, in order.
inline QStringList rowNames(const ArchiveTablePanel& panel) {
    QStringList names;
    for (const ArchiveBrowserRow& row : panel.rows())
        names << row.name;
    return names;
}

inline QModelIndex rowIndex(const ArchiveTablePanel& panel, const QString& name) {
    const QList<ArchiveBrowserRow>& rows = panel.rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).name == name)
            return panel.tableModel()->index(i, ArchiveTableModel::name);
    }
    ADD_FAILURE() << "no row " << name.toStdString();
    return {};
}

// Clicks a row as the user does, with the given keys held.
inline void clickRow(const ArchiveTablePanel& panel, const QString& name,
                     Qt::KeyboardModifiers keys = Qt::NoModifier) {
    ArchiveTableView* view = panel.view();
    const QModelIndex index = rowIndex(panel, name);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, keys, view->visualRect(index).center());
}

// A double-click as the window system delivers it: press, release, double-click, release.
inline void doubleClickAt(QWidget* widget, QPoint at) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
}

inline void doubleClickRow(const ArchiveTablePanel& panel, const QString& name) {
    ArchiveTableView* view = panel.view();
    const QModelIndex index = rowIndex(panel, name);
    view->scrollTo(index);
    doubleClickAt(view->viewport(), view->visualRect(index).center());
}

// A double-click on the empty part of the table, below the last row.
inline void doubleClickBelowRows(const ArchiveTablePanel& panel) {
    ArchiveTableView* view = panel.view();
    const QPoint below(view->viewport()->width() / 2, view->viewport()->height() - 4);
    EXPECT_FALSE(view->indexAt(below).isValid());
    doubleClickAt(view->viewport(), below);
}

} // namespace extracttest
