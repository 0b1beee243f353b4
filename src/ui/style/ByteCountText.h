#pragma once

#include <QLocale>
#include <QString>

// Sizes as a file manager shows them: decimal units (1 KB is 1,000 bytes); whole kilobytes,
// one decimal for megabytes, two from gigabytes on, trailing zeros dropped; "Zero KB" for
// nothing; numbers in the interface language's locale. The tables and the preview's details
// use this one formatter, so the same file never shows two sizes.
namespace ByteCountText {

QString file(qint64 bytes, const QLocale& locale);
// In the interface language.
QString file(qint64 bytes);

} // namespace ByteCountText
