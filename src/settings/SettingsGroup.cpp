/*
 * Supplies the settings pages' building blocks: a padded group box, a hairline divider and a
 * factory for styled text labels.
 */
#include "settings/SettingsGroup.h"

#include "ui/style/QVStyle.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

SettingsGroup::SettingsGroup(QWidget* parent) : SectionBox(Qt::Alignment(), parent) {
    contentLayout()->setContentsMargins(14, 14, 14, 14);
    contentLayout()->setSpacing(10);
}

SettingsDivider::SettingsDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    // Stretches across the layout's width while the height stays at one pixel.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Alpha 26 of 255 is about a tenth, so the background shows through the black.
    painter.fillRect(rect(), QColor(0, 0, 0, 26));
}

namespace settingsui {

QLabel* label(int pixelSize, QFont::Weight weight, bool secondary, QWidget* parent) {
    auto* text = new QLabel(parent);
    // Paths and passwords are shown as they are, never read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setFont(QVStyle::font(pixelSize, weight));
    // This is a copy: the colour reaches the label only through setPalette below.
    QPalette colours = text->palette();
    colours.setColor(QPalette::WindowText,
                     secondary ? QVStyle::secondaryLabelColor() : QVStyle::labelColor());
    text->setPalette(colours);
    return text;
}

} // namespace settingsui
