// brimvale-bench list [--count] ARCHIVE   (--count: the number of entries only)
// brimvale-bench repair ARCHIVE
#include "bench/harness/Harness.h"

#include "engines/DisguisedZipRepair.h"
#include "engines/QuorvinEngine.h"

#include <QDate>

namespace harness {

namespace {

void appendNumber(QByteArray& out, qint64 value) {
    out.append(QByteArray::number(value));
}

void appendTwoDigits(QByteArray& out, int value) {
    out.append(char('0' + value / 10));
    out.append(char('0' + value % 10));
}

// ISO 8601 in UTC, milliseconds only when there are any.
void appendUtcTimestamp(QByteArray& out, const QDateTime& when) {
    const qint64 msecs = when.toMSecsSinceEpoch();
    constexpr qint64 msecsPerDay = 86400000;
    qint64 day = msecs / msecsPerDay;
    qint64 rest = msecs % msecsPerDay;
    if (rest < 0) {
        rest += msecsPerDay;
        --day;
    }
    const QDate date = QDate::fromJulianDay(day + 2440588);
    const int year = date.year();
    if (year < 0 || year > 9999) {
        out.append(when.toUTC().toString(Qt::ISODateWithMs).toUtf8());
        return;
    }
    out.append(char('0' + year / 1000));
    out.append(char('0' + year / 100 % 10));
    appendTwoDigits(out, year % 100);
    out.append('-');
    appendTwoDigits(out, date.month());
    out.append('-');
    appendTwoDigits(out, date.day());
    out.append('T');
    const int seconds = int(rest / 1000);
    appendTwoDigits(out, seconds / 3600);
    out.append(':');
    appendTwoDigits(out, seconds / 60 % 60);
    out.append(':');
    appendTwoDigits(out, seconds % 60);
    if (const int millis = int(rest % 1000)) {
        out.append('.');
        out.append(char('0' + millis / 100));
        appendTwoDigits(out, millis % 100);
    }
    out.append('Z');
}

int list(const Invocation& invocation) {
    bool countOnly = false;
    QString archive;
    for (const QString& a : invocation.arguments) {
        if (a == QLatin1String("--count"))
            countOnly = true;
        else if (archive.isEmpty())
            archive = a;
        else
            return usageError(QStringLiteral("list takes one archive"));
    }
    if (archive.isEmpty())
        return usageError(QStringLiteral("list needs an archive"));

    Output out;
    if (countOnly) {
        // The whole list, held as the workspace model holds it.
        const QList<ArchiveEntry> entries =
            QuorvinEngine().listContents(archive, invocation.password);
        out.write(QByteArray::number(entries.size()) + '\n');
        return 0;
    }
    // Each entry is written as the tool lists it and then dropped.
    QByteArray& buffer = out.buffer();
    QuorvinEngine::listContents(archive, invocation.password, [&](ArchiveEntry&& e) {
        buffer.append("{\"path\":");
        appendJsonString(buffer, e.path);
        buffer.append(",\"name\":");
        appendJsonString(buffer, e.name);
        buffer.append(",\"byteCount\":");
        appendNumber(buffer, e.byteCount);
        buffer.append(e.isDirectory ? ",\"isDirectory\":true" : ",\"isDirectory\":false");
        buffer.append(",\"modifiedAt\":");
        if (e.modifiedAt) {
            buffer.append('"');
            appendUtcTimestamp(buffer, *e.modifiedAt);
            buffer.append('"');
        } else {
            buffer.append("null");
        }
        buffer.append("}\n");
        out.flushIfLarge();
    });
    return 0;
}

// Prints the path the tool would read. A repaired copy is left in place for inspection.
int repair(const Invocation& invocation) {
    if (invocation.arguments.size() != 1)
        return usageError(QStringLiteral("repair takes one archive"));
    const DisguisedZipRepair::Prepared prepared =
        DisguisedZipRepair::prepared(invocation.arguments.first());
    Output out;
    out.write(prepared.path.toUtf8() + '\n');
    return 0;
}

const Registration listRegistration{
    {QStringLiteral("list"), QStringLiteral("list [--count] ARCHIVE"), list, {}}};
const Registration repairRegistration{
    {QStringLiteral("repair"), QStringLiteral("repair ARCHIVE"), repair, {}}};

} // namespace

} // namespace harness
