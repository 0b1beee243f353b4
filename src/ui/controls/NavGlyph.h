#pragma once

#include <QAbstractButton>

// A small square button with one symbol (back and forward in a toolbar). Callers give it its
// help text with ui::setHelp, which also names it for screen readers.
class NavGlyph : public QAbstractButton {
    Q_OBJECT
public:
    NavGlyph(const QString& systemImage, QWidget* parent = nullptr);

    const QString& systemImage() const { return m_systemImage; }
    QSize sizeHint() const override { return {kSize, kSize}; }

    static constexpr int kSize = 24;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_systemImage;
};
