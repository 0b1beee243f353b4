#pragma once

#include <QPointer>
#include <QWidget>

class ArchiveWorkspaceModel;
class ImageView;
class QLabel;
class QPushButton;
class QTimer;

// Whether the file-manager menus are on: a line when they are, a warning with a way to turn
// them on and a re-check when they are not, nothing while the menu switch is off. Once
// started, it asks the model to judge again every 3 seconds while the switch is on.
class FileManagerMenusBanner : public QWidget {
    Q_OBJECT
public:
    explicit FileManagerMenusBanner(ArchiveWorkspaceModel* model, QWidget* parent = nullptr);

    // Judges once and starts the clock; the page calls it when it comes on screen.
    void start();
    bool isRunning() const;

    static constexpr int kInterval = 3000;

    QWidget* enabledLine() const { return m_enabledLine; }
    QWidget* warningPanel() const { return m_warningPanel; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();
    void tick();
    void retranslate();

    QPointer<ArchiveWorkspaceModel> m_model;
    QTimer* m_clock = nullptr;
    QWidget* m_enabledLine = nullptr;
    QLabel* m_enabledText = nullptr;
    QWidget* m_warningPanel = nullptr;
    QLabel* m_warningTitle = nullptr;
    QLabel* m_warningBody = nullptr;
    QPushButton* m_openSettings = nullptr;
    QPushButton* m_recheck = nullptr;
};
