#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Dates written the way a language writes them: `skeleton` names the fields wanted ("yMMMMd"
// for year, full month name and day, "EEEE" for the weekday, "HHmmss" for a 24-hour time), and
// the locale decides their order, words and punctuation. The date is shown in the local time
// zone.
namespace LocalizedDateText {

QString format(const QDateTime& date, const QString& skeleton, const QLocale& locale);

} // namespace LocalizedDateText
