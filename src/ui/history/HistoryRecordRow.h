#pragma once

#include "model/HistoryStore.h"

#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include <functional>

class ElidedLabel;
class QLabel;
class QToolButton;

// One history record: the action's icon, the archive's path, the date and the action, and two
// buttons that show the archive in the file manager and remove the record.
class HistoryRecordRow : public QWidget {
    Q_OBJECT
public:
    // The symbols every row shows, drawn once for a whole list.
    struct Symbols {
        QIcon reveal;
        QIcon remove;
        QPixmap compression;
        QPixmap extraction;
        static Symbols make(qreal devicePixelRatio);
    };

    HistoryRecordRow(const HistoryStore::Record& record, const Symbols& symbols,
                     std::function<void()> revealAction, std::function<void()> deleteAction,
                     QWidget* parent = nullptr);

    const HistoryStore::Record& record() const { return m_record; }
    QToolButton* revealButton() const { return m_reveal; }
    QToolButton* deleteButton() const { return m_delete; }
    // "<date>    <action>", in the interface language.
    QString detailText() const;

    static constexpr int kHeight = 70;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    HistoryStore::Record m_record;
    ElidedLabel* m_path = nullptr;
    QLabel* m_detail = nullptr;
    QToolButton* m_reveal = nullptr;
    QToolButton* m_delete = nullptr;
};
