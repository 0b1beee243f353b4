#pragma once

#include <QWidget>

class WindowConfigView;

// The root view of the main window. Its whole background is the chrome view, which also marks
// the window that shows it as a main window.
class MainWindowView : public QWidget {
    Q_OBJECT
public:
    explicit MainWindowView(QWidget* parent = nullptr);

    WindowConfigView* chromeView() const { return m_chrome; }

signals:
    // The view came on screen for the first time.
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WindowConfigView* m_chrome = nullptr;
    bool m_appeared = false;
};
