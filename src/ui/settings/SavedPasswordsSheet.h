#pragma once

#include "ui/settings/SavedPasswordList.h"

#include <QDialog>
#include <QSet>

class ElidedLabel;
class PlainTextField;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SegmentedControl;
class SymbolButton;

// One saved password: the archive, when and what for, the password masked unless revealed,
// and buttons to reveal it, show the archive and delete the entry.
class SavedPasswordRow : public QWidget {
    Q_OBJECT
public:
    SavedPasswordRow(const SavedPasswordList::Entry& entry, bool isRevealed,
                     QWidget* parent = nullptr);

    const SavedPasswordList::Entry& entry() const { return m_entry; }
    bool isRevealed() const { return m_revealed; }
    void setRevealed(bool revealed);
    // The password as shown: in clear, or masked.
    QString passwordText() const;
    SymbolButton* revealButton() const { return m_reveal; }
    SymbolButton* showButton() const { return m_show; }
    SymbolButton* deleteButton() const { return m_delete; }

    static constexpr int kHeight = 70;

signals:
    void toggleReveal();
    void showRequested();
    void deleteRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    SavedPasswordList::Entry m_entry;
    bool m_revealed;
    QLabel* m_date = nullptr;
    QLabel* m_purpose = nullptr;
    QLabel* m_password = nullptr;
    SymbolButton* m_reveal = nullptr;
    SymbolButton* m_show = nullptr;
    SymbolButton* m_delete = nullptr;
};

// The remembered archive passwords, newest first, narrowed by purpose and by a search over the
// archive path. It never changes the list itself: it asks for deletions and for showing an
// archive, and shows whatever list it is given next.
class SavedPasswordsSheet : public QDialog {
    Q_OBJECT
public:
    explicit SavedPasswordsSheet(QWidget* parent = nullptr);

    void setEntries(const QList<SavedPasswordList::Entry>& entries);

    SavedPasswordList::Filter filter() const { return m_filter; }
    void setFilter(SavedPasswordList::Filter filter);
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    const QSet<QString>& revealedIDs() const { return m_revealedIDs; }
    QList<SavedPasswordList::Entry> filteredEntries() const;

    // What is on screen now: the rows in order, or the empty text.
    const QList<SavedPasswordRow*>& rows() const { return m_rows; }
    QLabel* emptyText() const { return m_empty; }
    bool showsEmptyText() const;
    SegmentedControl* filterPicker() const { return m_filterPicker; }
    PlainTextField* searchField() const { return m_search; }
    QPushButton* closeButton() const { return m_close; }

    static constexpr int kWidth = 760;
    static constexpr int kHeight = 440;

signals:
    void deleteRequested(const SavedPasswordList::Entry& entry);
    void showRequested(const QString& archivePath);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void retranslate();

    QList<SavedPasswordList::Entry> m_entries;
    SavedPasswordList::Filter m_filter = SavedPasswordList::Filter::all;
    QString m_searchText;
    QSet<QString> m_revealedIDs;

    SegmentedControl* m_filterPicker = nullptr;
    PlainTextField* m_search = nullptr;
    QPushButton* m_close = nullptr;
    QStackedWidget* m_content = nullptr;
    QLabel* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QList<SavedPasswordRow*> m_rows;
};
