#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace ui {

// A date written the way `locale` writes the fields a skeleton names ("yMMMMdHHmm": year, full
// month name, day, 24-hour hour and minutes), in the order and with the words of that locale,
// in the local time zone.
QString localizedDate(const QDateTime& when, const QString& skeleton, const QLocale& locale);

} // namespace ui
