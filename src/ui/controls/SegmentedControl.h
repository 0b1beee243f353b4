#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QButtonGroup;

// A row of exclusive segments, one of them selected, drawn as one rounded control. Each
// segment is a button named by its title.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(int segments, QWidget* parent = nullptr);

    void setTitles(const QStringList& titles);
    int selectedIndex() const;
    // Selects without reporting a change.
    void setSelectedIndex(int index);
    QAbstractButton* segment(int index) const;

signals:
    // The user clicked a segment (also the one already selected).
    void selectionChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QButtonGroup* m_group = nullptr;
    QList<QAbstractButton*> m_segments;
};
