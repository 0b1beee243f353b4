#pragma once

#include <QAbstractButton>

// One row of the sidebar: an icon and a title on a rounded row that is blue while its page is
// shown. The help text is also its accessible description; the title is its name. Space,
// Return and Enter press it, as a click does. It is checked while its page is shown, so a
// screen reader says which page is current and hears the change.
class SidebarNavButton : public QAbstractButton {
    Q_OBJECT
public:
    SidebarNavButton(const QString& imageName, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    void setTitle(const QString& title, const QString& tooltip);
    const QString& imageName() const { return m_imageName; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kMinimumHeight = 34;
    static constexpr int kIconSize = 24;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A press never checks or unchecks it: the page it leads to does, once shown.
    void nextCheckState() override {}

private:
    QString m_imageName;
};
