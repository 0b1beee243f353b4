#pragma once

#include "ui/controls/TextButton.h"

// A button drawn as a link: its text in the accent colour, no bezel, underlined while the
// pointer is over it. Its text is also its accessible name.
class LinkButton : public TextButton {
    Q_OBJECT
public:
    explicit LinkButton(int pixelSize, QWidget* parent = nullptr);

protected:
    QColor textColour() const override;
    bool underlined() const override { return m_hovered && isEnabled(); }
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovered = false;
};
