#include "platform/ChromeLog.h"

#include "platform/Locations.h"
#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>

namespace ChromeLog {

QString filePath() {
    return platform::Locations::stateFolder() + QStringLiteral("/window-chrome.log");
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
    lines << QString();
    writeBlock(lines);
}

void writeBlock(const QStringList& lines) {
    const QString path = filePath();
    const QFileInfo info(path);
    if (!platform::PrivateFiles::makeFolder(info.absolutePath(), true))
        return;
    if (info.exists() && info.size() > kRotateBytes) {
        const QString older = path + QStringLiteral(".1");
        QFile::remove(older);
        QFile::rename(path, older);
    }
    platform::PrivateFiles::append(path, lines.join(QLatin1Char('\n')).toUtf8());
}

QString formatNumber(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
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
