#pragma once

#include <QLineEdit>

// A borderless text field without a background of its own: its caller draws the field's
// frame. Every keystroke is reported through textEdited(); syncText() puts a value from outside
// into the field only when it differs, so the caret and the selection stay where the user left
// them.
class PlainTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit PlainTextField(const QString& placeholder, QWidget* parent = nullptr);

    void syncText(const QString& text);
};
