#pragma once

#include <QWidget>

class PlainTextField;

// A search field in a capsule: a magnifying glass and a plain text field on the control
// background, outlined, 240 by 28.
class SearchField : public QWidget {
    Q_OBJECT
public:
    explicit SearchField(QWidget* parent = nullptr);

    PlainTextField* field() const { return m_field; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlainTextField* m_field = nullptr;
};
