#pragma once

#include "ui/controls/RowTableView.h"

#include <QColor>
#include <QImage>
#include <QItemSelectionModel>

namespace testsupport {

// Whether the table shows that the keyboard is on `row`: the 2-px outline just inside its band,
// in the accent (white on the highlight of other selected rows), or the highlight of the one
// row selected.
inline bool showsRowMark(RowTableView* table, int row) {
    const QImage image = table->viewport()->grab().toImage();
    const qreal scale = image.devicePixelRatio();
    const QRect band = table->rowRect(row);
    const QItemSelectionModel* selection = table->selectionModel();
    const bool onHighlight = selection->isRowSelected(row, QModelIndex());
    const bool alone = onHighlight && selection->selectedRows().size() == 1;
    int marked = 0;
    for (int y = int((band.top() + 6) * scale); y < int((band.bottom() - 6) * scale); ++y) {
        bool found = false;
        for (int x = int((band.left() + 1) * scale); x < int((band.left() + 5) * scale); ++x) {
            const QColor c = image.pixelColor(x, y);
            const bool accent = c.blue() > 180 && c.red() < 120;
            const bool white = c.red() > 240 && c.green() > 240 && c.blue() > 240;
            found = found || (onHighlight && !alone ? white : accent);
        }
        marked += found ? 1 : 0;
    }
    return marked > int(8 * scale);
}

} // namespace testsupport
