#pragma once

#include "model/HistoryStore.h"

#include <QWidget>

#include <functional>

class ElidedLabel;
class QAbstractButton;
class QLabel;

// One history record: the action's badge, the archive's path, the date and the action, and two
// buttons that show the archive in the file manager and remove the record. The row itself takes
// the keyboard as a line of its list, marked while it has it, and a screen reader names it by
// its archive.
class HistoryRecordRow : public QWidget {
    Q_OBJECT
public:
    HistoryRecordRow(const HistoryStore::Record& record, std::function<void()> revealAction,
                     std::function<void()> deleteAction, QWidget* parent = nullptr);

    const HistoryStore::Record& record() const { return m_record; }
    QAbstractButton* revealButton() const { return m_reveal; }
    QAbstractButton* deleteButton() const { return m_delete; }
    // "<date>    <action>", in the interface language.
    QString detailText() const;

    static constexpr int kHeight = 70;

signals:
    // The keyboard came to the row or to one of its buttons.
    void focusEntered();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void retranslate();

    HistoryStore::Record m_record;
    ElidedLabel* m_path = nullptr;
    QLabel* m_detail = nullptr;
    QAbstractButton* m_reveal = nullptr;
    QAbstractButton* m_delete = nullptr;
};
