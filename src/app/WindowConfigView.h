#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

// The background of the main window's content. It marks its window as a main window (the
// window services look for it) and keeps the window's chrome configured: white, opaque, kept
// when closed, movable by dragging the strip above the pages. On the first configuration of a
// window it writes a snapshot of the decorations to the chrome log.
//
// The title bar and its buttons belong to the window manager here, so the steps that repair
// decoration views inside the window (separators, the button container, hidden buttons) find
// nothing to do; the snapshot shows the buttons as absent.
class WindowConfigView : public QWidget {
    Q_OBJECT
public:
    explicit WindowConfigView(QWidget* parent = nullptr);
    ~WindowConfigView() override;

    // Configure the window now and once more a moment later; a burst of calls leaves one
    // delayed configuration, 50 ms after the last call.
    void refreshAfterLayout();

    static void configure(QWidget* window);
    // Writes a snapshot block with `note` to the chrome log.
    static void logWindowChrome(QWidget* window, const QString& note);
    // Windows whose first-configuration snapshot was written and that still exist.
    static int loggedWindowCount();

    QWidget* observedWindow() const { return m_observedWindow; }
    static constexpr int kRefreshDelayMs = 50;
    // The height of the strip at the top of the content that drags the window.
    static constexpr int kDragStripHeight = 28;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void observe(QWidget* window);
    void stopObservingWindow();

    QPointer<QWidget> m_observedWindow;
    QTimer m_pendingRefresh;
};
