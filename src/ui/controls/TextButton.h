#pragma once

#include <QAbstractButton>

// A button that is its title alone, drawn without a bezel in the interface font, with room
// around the text for the focus ring. Its title is also its accessible name. What colour the
// text takes is the kind of button's own.
class TextButton : public QAbstractButton {
    Q_OBJECT
public:
    void setTitle(const QString& title);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    TextButton(int pixelSize, int padding, QWidget* parent);

    // The text's colour as the button stands now (pressed, disabled).
    virtual QColor textColour() const = 0;
    virtual bool underlined() const { return false; }

    void paintEvent(QPaintEvent* event) override;

private:
    int m_padding;
};
