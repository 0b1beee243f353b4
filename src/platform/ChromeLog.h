#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

// The chrome log: a plain UTF-8 text file of window-decoration snapshots and short notes from
// the window code, kept in the logs folder. It is appended to and never truncated; once it
// grows past `kRotateBytes` the current file is renamed to "<name>.1" (replacing an older one)
// and a fresh file is started, so it cannot fill the disk.
namespace ChromeLog {

inline constexpr qint64 kRotateBytes = 4 * 1024 * 1024;

// <logs folder>/window-chrome.log; empty when the state folder cannot be used.
QString filePath();

// The two lines every block starts with: "=== <date> <note> ===" and the system line.
QStringList headerLines(const QString& note);

// Appends a block made of the two header lines, ending with a line feed.
void logNote(const QString& note);

// Joins `lines` with line feeds and appends the text to the log, creating the folder when the
// file does not exist yet. Errors are ignored: a lost block never disturbs the windows.
void writeBlock(const QStringList& lines);

// Number texts of the log: at least one fractional digit ("980.0", "0.5"), and rectangles as
// "(x, y, width, height)".
QString formatNumber(double value);
QString formatRect(const QRectF& rect);

} // namespace ChromeLog
