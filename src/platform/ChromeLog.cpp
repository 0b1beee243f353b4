/*
 * Appends blocks of text to a log in the state folder, and turns numbers and rectangles into text.
 * A note becomes header lines that pass through the same block writer as other text, and that
 * writer moves an overgrown log aside before appending. The path is looked up anew for each write.
 */
#include "platform/ChromeLog.h"

#include "platform/Locations.h"
#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSysInfo>

#include <cstdio>

#include <sys/stat.h>

namespace ChromeLog {

QString filePath() {
    const QString folder = platform::Locations::stateFolder();
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/window-chrome.log");
}

QStringList headerLines(const QString& note) {
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
        QStringLiteral(" +0000");
    return {QStringLiteral("=== ") + stamp + QLatin1Char(' ') + note + QStringLiteral(" ==="),
            QStringLiteral("系统: ") + QSysInfo::prettyProductName()};
}

void logNote(const QString& note) {
    QStringList lines = headerLines(note);
    // The empty last entry makes the joined text end in a line break.
    lines << QString();
    writeBlock(lines);
}

void writeBlock(const QStringList& lines) {
    // Only in a state folder of the user's own (made when missing): nothing is written through
    // what someone else could have put there.
    const QString path = filePath();
    if (path.isEmpty())
        return;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat does not follow links, so only a regular file at the path itself is moved. The size is
    // tested before the append, so a block may carry the log past the limit until the next write.
    if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kRotateBytes)
        ::rename(native.constData(), (native + ".1").constData()); // replaces an older one
    platform::PrivateFiles::append(path, lines.join(QLatin1Char('\n')).toUtf8());
}

QString formatNumber(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Whole numbers gain a decimal part: 3 becomes "3.0", while 0.5, 1e+20, inf and nan stay as
    // they are.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
        !text.contains(QLatin1String("inf")) && !text.contains(QLatin1String("nan")))
        text += QStringLiteral(".0");
    return text;
}

QString formatRect(const QRectF& rect) {
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(formatNumber(rect.x()), formatNumber(rect.y()), formatNumber(rect.width()),
             formatNumber(rect.height()));
}

} // namespace ChromeLog
