#include "app/WindowConfigView.h"

#include "app/AppWindows.h"
#include "platform/ChromeLog.h"

#include <QEvent>
#include <QHash>
#include <QMouseEvent>
#include <QPalette>
#include <QWindow>

namespace {

// Windows already logged. Entries leave the set when their window is destroyed, so the set
// never points at a dead window (and a new window at a reused address is logged afresh).
QHash<QWidget*, QMetaObject::Connection>& loggedWindows() {
    static QHash<QWidget*, QMetaObject::Connection> windows;
    return windows;
}

QStringList chromeSnapshot(QWidget* window, const QString& note) {
    QStringList lines = ChromeLog::headerLines(note);
    lines << QStringLiteral("窗口: frame=") + ChromeLog::formatRect(window->frameGeometry()) +
                 QStringLiteral(" styleMask=") +
                 QString::number(static_cast<quint32>(window->windowFlags().toInt())) +
                 QStringLiteral(" contentHeight=") + ChromeLog::formatNumber(window->height());
    // The close, minimise and zoom buttons are drawn by the window manager, outside the
    // window's own widgets.
    for (const char* name : {"close", "mini", "zoom"})
        lines << QLatin1String(name) + QStringLiteral(": 不存在");
    lines << QString();
    lines << QString();
    return lines;
}

} // namespace

WindowConfigView::WindowConfigView(QWidget* parent) : QWidget(parent) {
    m_pendingRefresh.setSingleShot(true);
    m_pendingRefresh.setInterval(kRefreshDelayMs);
    connect(&m_pendingRefresh, &QTimer::timeout, this, [this] {
        if (m_observedWindow)
            configure(m_observedWindow);
    });
}

WindowConfigView::~WindowConfigView() {
    stopObservingWindow();
}

void WindowConfigView::refreshAfterLayout() {
    QWidget* w = window();
    // A window is configured once it is on screen; its showing brings it here.
    if (!w || w == this || !w->isVisible())
        return;
    configure(w);
    m_pendingRefresh.start();
}

void WindowConfigView::configure(QWidget* window) {
    if (!window)
        return;
    // Closing hides the main window; it is kept for the rest of the process.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (window->palette().color(QPalette::Window) != Qt::white || !window->autoFillBackground()) {
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, Qt::white);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
    }
    auto& logged = loggedWindows();
    if (!logged.contains(window)) {
        logged.insert(window, QObject::connect(window, &QObject::destroyed,
                                               [window] { loggedWindows().remove(window); }));
        logWindowChrome(window, QStringLiteral("窗口 chrome 首次配置快照"));
    }
}

void WindowConfigView::logWindowChrome(QWidget* window, const QString& note) {
    ChromeLog::writeBlock(chromeSnapshot(window, note));
}

int WindowConfigView::loggedWindowCount() {
    return loggedWindows().size();
}

bool WindowConfigView::event(QEvent* event) {
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::ParentChange ||
        (event->type() == QEvent::Show && m_observedWindow != window())) {
        stopObservingWindow();
        QWidget* w = window();
        if (w && w != this) {
            observe(w);
            refreshAfterLayout();
        }
    }
    return result;
}

bool WindowConfigView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_observedWindow) {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::Resize:
            refreshAfterLayout();
            break;
        case QEvent::Close: {
            // A close that is accepted hides the window right after this event; one that is
            // refused leaves it visible, and the mark is taken back on the next turn.
            AppWindows::markClosed(m_observedWindow, true);
            QPointer<QWidget> w = m_observedWindow;
            QTimer::singleShot(0, this, [w] {
                if (w && w->isVisible())
                    AppWindows::markClosed(w, false);
            });
            break;
        }
        case QEvent::Show:
            AppWindows::markClosed(m_observedWindow, false);
            refreshAfterLayout();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WindowConfigView::mousePressEvent(QMouseEvent* event) {
    // The strip above the pages is the window's own drag area; a click anywhere else in the
    // body stays a click.
    if (event->button() == Qt::LeftButton && event->position().y() < kDragStripHeight) {
        if (QWindow* handle = window()->windowHandle(); handle && handle->startSystemMove()) {
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void WindowConfigView::observe(QWidget* window) {
    m_observedWindow = window;
    window->installEventFilter(this);
}

void WindowConfigView::stopObservingWindow() {
    if (m_observedWindow)
        m_observedWindow->removeEventFilter(this);
    m_observedWindow = nullptr;
    m_pendingRefresh.stop();
}
