#pragma once

#include "model/HistoryStore.h"
#include "ui/history/HistoryFilter.h"
#include "ui/history/HistoryRecordRow.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class ArchiveWorkspaceModel;
class PlainTextField;
class QAbstractButton;
class SegmentedControl;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The archives the user extracted and created, newest first, narrowed by kind and by a search
// of their paths. A row shows its archive in the file manager or leaves the history; the
// history can be cleared at once. The page reads the store and calls its operations; the store
// keeps every change. The model shows the file manager and the page's one notice.
class HistoryPage : public QWidget {
    Q_OBJECT
public:
    HistoryPage(HistoryStore* store, ArchiveWorkspaceModel* model, QWidget* parent = nullptr);

    HistoryFilter::Filter filter() const { return m_filter; }
    void setFilter(HistoryFilter::Filter filter);
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    // The records listed now, in the store's order.
    QList<HistoryStore::Record> filteredRecords() const;

    // Shows the record's archive in the file manager, or says that it is gone.
    void openInFileManager(const HistoryStore::Record& record);

    // The rows listed now, in the store's order.
    QList<HistoryRecordRow*> rows() const;
    QAbstractButton* filterButton(HistoryFilter::Filter filter) const;
    PlainTextField* searchField() const { return m_search; }
    QPushButton* clearAllButton() const { return m_clearAll; }
    QLabel* emptyLabel() const { return m_empty; }

    // The row Tab reaches in the list and the keys move from: the first shown, until the
    // keyboard goes to another; none while no row is shown.
    HistoryRecordRow* currentRow() const { return m_current; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Line;
    void rebuild();
    Line makeLine(const HistoryStore::Record& record);
    void showKeptRows();
    void keepFocusOnTheList(const QList<HistoryRecordRow*>& shownBefore,
                            const QHash<QUuid, Line>& leaving);
    void setCurrentRow(HistoryRecordRow* row);
    // Up, Down, Home, End, PageUp and PageDown from a row to another; false for other keys.
    bool moveFrom(HistoryRecordRow* row, int key);
    void retranslate();

    QPointer<HistoryStore> m_store;
    QPointer<ArchiveWorkspaceModel> m_model;
    HistoryFilter::Filter m_filter = HistoryFilter::Filter::all;
    QString m_searchText;

    SegmentedControl* m_filterPicker = nullptr;
    PlainTextField* m_search = nullptr;
    QPushButton* m_clearAll = nullptr;
    QStackedWidget* m_content = nullptr;
    QLabel* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    // Each record's row and the divider under it.
    struct Line {
        HistoryRecordRow* row;
        QWidget* rule;
    };
    QList<Line> m_lines;
    QPointer<HistoryRecordRow> m_current;
};
