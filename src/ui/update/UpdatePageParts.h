#pragma once

#include "ui/controls/TextButton.h"

#include <QAbstractButton>
#include <QBasicTimer>
#include <QColor>
#include <QWidget>

class ElidedLabel;
class QLabel;
class QVBoxLayout;

// The pieces the update page is drawn with.
namespace updateui {

// A rounded card of radius 10: a fill, a border drawn inside its edge, and its content 14 pt
// inside.
class Card : public QWidget {
    Q_OBJECT
public:
    Card(const QColor& fill, const QColor& border, qreal borderWidth, QWidget* parent = nullptr);

    QVBoxLayout* content() const { return m_content; }
    const QColor& fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_content = nullptr;
    QColor m_fill;
    QColor m_border;
    qreal m_borderWidth;
};

// A small indeterminate spinner. It turns only while it is on screen.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {kSize, kSize}; }
    bool isSpinning() const { return m_timer.isActive(); }

    static constexpr int kSize = 16;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QBasicTimer m_timer;
    int m_step = 0;
};

// The header's close button: the "xmark" symbol on a light circle. Its help text names it.
class CircleCloseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CircleCloseButton(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {kSize, kSize}; }

    static constexpr int kSymbolPixels = 12;
    static constexpr int kSize = kSymbolPixels + 2 * 6;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The footer's main action: its title in white on the accent colour, as wide as it is given.
class PrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PrimaryButton(QWidget* parent = nullptr);

    void setTitle(const QString& title);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A button that is its title alone, in the secondary label colour.
class PlainTextButton : public TextButton {
    Q_OBJECT
public:
    explicit PlainTextButton(int pixelSize, QWidget* parent = nullptr);

protected:
    QColor textColour() const override;
};

// A one-line label in the interface font; its text is never read as markup.
QLabel* label(int pixelSize, QFont::Weight weight, const QColor& colour, QWidget* parent);

// A text that wraps onto as many lines as it needs, breaking inside a word only when the word
// alone is wider than a line (a long address in a release note). Drawn as plain text.
ElidedLabel* wrappingText(const QString& text, int pixelSize, QFont::Weight weight,
                          const QColor& colour, QWidget* parent);

// A symbol of `pixels` in a frame `frameWidth` wide, centred in it.
QWidget* symbol(const QString& name, int pixels, const QColor& tint, int frameWidth,
                QWidget* parent);

} // namespace updateui
