#pragma once

#include <QStringList>

namespace harness {
int run(const QStringList& args);
}
