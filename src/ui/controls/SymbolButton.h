#pragma once

#include <QAbstractButton>
#include <QColor>

// A borderless button that is one tinted symbol. Its help text (ui::setHelp) names it.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, int pixelSize, const QColor& tint,
                 QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    const QString& symbol() const { return m_symbol; }

    QSize sizeHint() const override { return {m_pixels + 4, m_pixels + 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_pixels;
    QColor m_tint;
};
