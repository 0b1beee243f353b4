#pragma once

#include <QObject>

// The observable history of extractions and compressions.
class HistoryStore : public QObject {
    Q_OBJECT
public:
    explicit HistoryStore(QObject* parent = nullptr);
};
