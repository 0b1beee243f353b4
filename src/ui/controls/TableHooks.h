#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractItemView;
class QTableView;
class QWidget;

// What the program's tables share besides their views: the debugging notes written to the
// chrome log, and finding a table near a widget.
namespace TableHooks {

// The marker file that turns the notes on, like the environment variable "BV_DEBUG_TABLE"
// (any value, also an empty one).
inline constexpr const char* kDebugMarkerFile = "/tmp/bv-debug-table";

// Read afresh on every call, so the switch works while the program runs.
bool isVerboseLogging();
// Appends one note to the chrome log; never fails to the caller.
void logNote(const QString& message);
// The note that a table's double-click action is in place, written only when verbose.
void noteDoubleClickAttached(const QAbstractItemView& table);

// The first table in the widget's subtree, the widget itself included, depth first.
QTableView* findTableViewIn(QWidget* within);
// The table of the nearest enclosing subtree that holds one: the widget's own subtree first,
// then each ancestor's, up to the window.
QTableView* findTableViewNear(QWidget* widget);

} // namespace TableHooks

// Gives the nearest table keyboard focus each time its counter changes; the first value, 0,
// asks for nothing. The focus is given on the next turn of the event loop, once the widgets
// the change brought are in place.
class TableFocusRequester : public QObject {
    Q_OBJECT
public:
    explicit TableFocusRequester(QWidget* anchor);

    void setTrigger(int trigger);
    int trigger() const { return m_lastTrigger; }

private:
    QPointer<QWidget> m_anchor;
    int m_lastTrigger = 0;
};
