/*
 * Supplies the common look of the settings cards, labels and sheets. SettingsGroup only sets
 * margins and row spacing on the layout of its base class, while the functions in settingsui style
 * a new label or prepare a dialog given by the caller.
 */
#include "ui/settings/SettingsGroup.h"

#include "ui/style/QVStyle.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

SettingsGroup::SettingsGroup(QWidget* parent) : SectionBox(Qt::Alignment(), parent) {
    contentLayout()->setContentsMargins(14, 14, 14, 14);
    contentLayout()->setSpacing(10);
}

namespace settingsui {

QLabel* label(int pixelSize, QFont::Weight weight, bool secondary, QWidget* parent) {
    auto* text = new QLabel(parent);
    // Paths and passwords are shown as they are, never read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setFont(QVStyle::font(pixelSize, weight));
    QVStyle::setTextColour(text,
                           secondary ? QVStyle::secondaryLabelColor() : QVStyle::labelColor());
    return text;
}

SheetFrame frameSheet(QDialog* sheet, QSize size) {
    sheet->setFixedSize(size);
    // The dialog deletes itself on closing, so a pointer kept to it must not be used after that.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    QVStyle::fillWhite(sheet);
    SheetFrame frame;
    frame.column = new QVBoxLayout(sheet);
    frame.column->setContentsMargins(0, 0, 0, 0);
    frame.column->setSpacing(0);
    frame.header = new QHBoxLayout;
    frame.header->setContentsMargins(16, 16, 16, 16);
    frame.header->setSpacing(10);
    // The header layout has no parent until this call, which puts it under the column and so under
    // the sheet.
    frame.column->addLayout(frame.header);
    return frame;
}

} // namespace settingsui
