#pragma once

#include <QFrame>

class QVBoxLayout;

// A rounded, bordered card that groups the rows of one section. Rows go into contentLayout(),
// 8 pt apart, 12 pt inside the border.
class SectionBox : public QFrame {
    Q_OBJECT
public:
    explicit SectionBox(Qt::Alignment alignment = Qt::AlignLeft, QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return m_layout; }
    // Adds a row with the box's alignment.
    void addRow(QWidget* row);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout = nullptr;
    Qt::Alignment m_alignment;
};
