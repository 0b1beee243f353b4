/*
 * Stacks a title label and check boxes in one vertical layout: the title goes in at construction,
 * and each box is appended, so boxes stand in the order they were added.
 */
#include "ui/settings/SettingsToggleSection.h"

#include "ui/settings/SettingsGroup.h"
#include "ui/style/QVStyle.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

SettingsToggleSection::SettingsToggleSection(QWidget* parent)
    : QWidget(parent), m_title(settingsui::label(12, QFont::Medium, true, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_title);
}

void SettingsToggleSection::setTitle(const QString& title) {
    m_title->setText(title);
}

// The section is the box's Qt parent and deletes it, so callers must not.
QCheckBox* SettingsToggleSection::addItem() {
    auto* box = new QCheckBox(this);
    box->setFont(QVStyle::font(13));
    layout()->addWidget(box);
    return box;
}
