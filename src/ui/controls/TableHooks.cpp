/*
 * Searches the widget tree for a table, writes optional notes about tables to the log, and hands a
 * table the keyboard on request. TableFocusRequester compares a counter with the last one it saw
 * and, when it differs, queues a search that starts at its anchor and widens through the
 * ancestors.
 */
#include "ui/controls/TableHooks.h"

#include "platform/ChromeLog.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QTableView>
#include <QTimer>

namespace TableHooks {

bool isVerboseLogging() {
    return qEnvironmentVariableIsSet("BV_DEBUG_TABLE") ||
           QFileInfo::exists(QLatin1String(kDebugMarkerFile));
}

void logNote(const QString& message) {
    ChromeLog::logNote(message);
}

void noteDoubleClickAttached(const QAbstractItemView& table) {
    if (!isVerboseLogging())
        return;
    const int rows = table.model() ? table.model()->rowCount() : 0;
    logNote(QStringLiteral("双击已挂上：table=") +
            QString::fromLatin1(table.metaObject()->className()) + QStringLiteral(" rows=") +
            QString::number(rows));
}

QTableView* findTableViewIn(QWidget* within) {
    if (!within)
        return nullptr;
    if (auto* table = qobject_cast<QTableView*>(within))
        return table;
    // Direct children only, since the recursion goes deeper by itself: a table nested in the first
    // child is found before one that is the second child.
    for (QWidget* child : within->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (QTableView* found = findTableViewIn(child))
            return found;
    }
    return nullptr;
}

QTableView* findTableViewNear(QWidget* widget) {
    // Each step up searches the whole subtree of that ancestor, including the part already
    // searched, so a table in a sibling branch is found too.
    for (QWidget* level = widget; level; level = level->parentWidget()) {
        if (QTableView* found = findTableViewIn(level))
            return found;
    }
    return nullptr;
}

} // namespace TableHooks

TableFocusRequester::TableFocusRequester(QWidget* anchor) : QObject(anchor), m_anchor(anchor) {}

void TableFocusRequester::setTrigger(int trigger) {
    if (trigger == m_lastTrigger)
        return;
    m_lastTrigger = trigger;
    // With this object as context, the call is dropped if the requester is destroyed first. The
    // search runs when the call fires, and a null anchor simply finds no table.
    QTimer::singleShot(0, this, [this] {
        QTableView* table = TableHooks::findTableViewNear(m_anchor);
        if (table && table->window())
            table->setFocus(Qt::OtherFocusReason);
    });
}
