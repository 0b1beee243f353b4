/*
 * Makes labels and tooltips show their text literally: labels by their format setting, tooltips by
 * turning the text into escaped rich text.
 */
#include "ui/controls/PlainText.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

namespace ui {

QLabel* plainLabel(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString plainToolTip(const QString& text) {
    // Converting an empty text would give markup, which is no longer empty and so would count as a
    // tooltip.
    if (text.isEmpty())
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

bool showPlainItemToolTip(QAbstractItemView& view, QHelpEvent* event) {
    const QModelIndex index = view.indexAt(event->pos());
    const QString text = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    if (text.isEmpty()) {
        // Takes down a tooltip still showing for the item the mouse was on before.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(event->globalPos(), plainToolTip(text), view.viewport(),
                       view.visualRect(index));
    return true;
}

} // namespace ui
