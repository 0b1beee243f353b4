#include "app/AppWindows.h"

#include <QApplication>
#include <QHash>
#include <QWindow>

namespace AppWindows {

namespace {
constexpr const char* kNumberProperty = "brimvaleWindowNumber";
constexpr const char* kClosedProperty = "brimvaleWindowClosed";
int g_nextNumber = 1;
} // namespace

QList<QWidget*> list() {
    QList<QWidget*> result;
    if (!qApp)
        return result;
    // Each native window's widget looked up once: the lists grow together (a dialog per item
    // would otherwise make every look at the windows cost the square of their number).
    QHash<const QWindow*, QWidget*> byHandle;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const QWindow* handle = widget->isWindow() ? widget->windowHandle() : nullptr;
        if (handle && !byHandle.contains(handle))
            byHandle.insert(handle, widget);
    }
    for (const QWindow* handle : QGuiApplication::topLevelWindows()) {
        if (QWidget* widget = byHandle.value(handle)) {
            // Windows not numbered yet get their numbers in list order.
            number(widget);
            result.append(widget);
        }
    }
    return result;
}

int number(QWidget* window) {
    const QVariant stored = window->property(kNumberProperty);
    if (stored.isValid())
        return stored.toInt();
    const int assigned = g_nextNumber++;
    window->setProperty(kNumberProperty, assigned);
    return assigned;
}

bool isPanel(const QWidget* window) {
    switch (window->windowType()) {
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Popup:
    case Qt::Tool:
    case Qt::ToolTip:
    case Qt::SplashScreen:
        return true;
    default:
        return false;
    }
}

bool isSheet(const QWidget* window) {
    if (window->windowType() == Qt::Sheet)
        return true;
    return window->parentWidget() != nullptr && window->windowModality() == Qt::WindowModal;
}

bool isClosed(const QWidget* window) {
    return window->property(kClosedProperty).toBool();
}

void markClosed(QWidget* window, bool closed) {
    window->setProperty(kClosedProperty, closed ? QVariant(true) : QVariant());
}

void resetForTesting() {
    g_nextNumber = 1;
}

} // namespace AppWindows
