#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

// A titled list of check boxes; the page names them and binds each to a setting.
class SettingsToggleSection : public QWidget {
    Q_OBJECT
public:
    explicit SettingsToggleSection(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QLabel* title() const { return m_title; }
    // Adds a check box below the ones already there.
    QCheckBox* addItem();

private:
    QLabel* m_title = nullptr;
};
