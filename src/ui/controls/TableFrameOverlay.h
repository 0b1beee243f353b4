#pragma once

#include <QWidget>

// The rounded frame of a table panel, lying over the table: what lies outside the rounded
// corners is painted with the page's white, so the table looks clipped to them, and the line
// turns blue while files hover over the panel. Clicks pass through to the table.
class TableFrameOverlay : public QWidget {
    Q_OBJECT
public:
    explicit TableFrameOverlay(QWidget* parent);

    bool isTargeted() const { return m_targeted; }
    void setTargeted(bool targeted);

    static constexpr qreal kRadius = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_targeted = false;
};
