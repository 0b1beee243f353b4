#pragma once

#include <QAbstractButton>

// A button drawn as a link: its text in the accent colour, no bezel, underlined while the
// pointer is over it. Its text is also its accessible name.
class LinkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit LinkButton(int pixelSize, QWidget* parent = nullptr);

    void setTitle(const QString& title);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovered = false;
};
