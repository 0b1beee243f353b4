#include "model/HistoryStore.h"

HistoryStore::HistoryStore(QObject* parent) : QObject(parent) {}
