#include "model/UpdateChecker.h"

UpdateChecker::UpdateChecker(QObject* parent) : QObject(parent) {}
