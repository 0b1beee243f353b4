#pragma once

#include <QColor>
#include <QWidget>

// What a row is for: its symbol in the purpose's colour on a pale disc of the same colour.
class PurposeBadge : public QWidget {
    Q_OBJECT
public:
    PurposeBadge(const QString& symbol, const QColor& colour, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }

    static constexpr int kSize = 42;
    static constexpr int kSymbolSize = 20;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_colour;
};
