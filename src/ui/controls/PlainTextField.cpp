/*
 * Sets up a line edit without frame, focus rectangle or background, so that it blends into what
 * its caller draws.
 */
#include "ui/controls/PlainTextField.h"

#include "ui/controls/Accessibility.h"
#include "ui/style/QVStyle.h"

#include <QPalette>

PlainTextField::PlainTextField(const QString& placeholder, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(placeholder);
    setFrame(false);
    setFont(QVStyle::font(13));
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, QVStyle::labelColor());
    colours.setColor(QPalette::PlaceholderText, QVStyle::softText());
    setPalette(colours);
    setAutoFillBackground(false);
    ui::sayFieldOnTab(this);
}

void PlainTextField::syncText(const QString& text) {
    // setText moves the caret to the end and clears the undo history, so an equal text is left
    // alone.
    if (this->text() != text)
        setText(text);
}
