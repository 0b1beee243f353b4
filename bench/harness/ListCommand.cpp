// brimvale-bench list [--count] ARCHIVE   (--count: the number of entries only)
// brimvale-bench repair ARCHIVE
#include "bench/harness/Harness.h"

#include "engines/DisguisedZipRepair.h"
#include "engines/HeldArchive.h"
#include "engines/HeldFolder.h"
#include "engines/QuorvinEngine.h"

#include <QDate>

#include <charconv>
#include <cstring>
#include <limits>

namespace harness {

namespace {

void appendNumber(QByteArray& out, qint64 value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

char* twoDigits(char* p, int value) {
    *p++ = char('0' + value / 10);
    *p++ = char('0' + value % 10);
    return p;
}

// ISO 8601 in UTC, milliseconds only when there are any. Members of one archive mostly share
// a few days, so the date's text is kept for the next entry.
void appendUtcTimestamp(QByteArray& out, const QDateTime& when) {
    const qint64 msecs = when.toMSecsSinceEpoch();
    constexpr qint64 msecsPerDay = 86400000;
    qint64 day = msecs / msecsPerDay;
    qint64 rest = msecs % msecsPerDay;
    if (rest < 0) {
        rest += msecsPerDay;
        --day;
    }
    static qint64 cachedDay = std::numeric_limits<qint64>::min();
    static char dateText[11];
    if (day != cachedDay) {
        const QDate date = QDate::fromJulianDay(day + 2440588);
        const int year = date.year();
        if (year < 0 || year > 9999) {
            out.append(when.toUTC().toString(Qt::ISODateWithMs).toUtf8());
            return;
        }
        char* p = twoDigits(dateText, year / 100);
        p = twoDigits(p, year % 100);
        *p++ = '-';
        p = twoDigits(p, date.month());
        *p++ = '-';
        twoDigits(p, date.day());
        cachedDay = day;
    }
    char text[32];
    std::memcpy(text, dateText, 10);
    char* p = text + 10;
    *p++ = 'T';
    const int seconds = int(rest / 1000);
    p = twoDigits(p, seconds / 3600);
    *p++ = ':';
    p = twoDigits(p, seconds / 60 % 60);
    *p++ = ':';
    p = twoDigits(p, seconds % 60);
    if (const int millis = int(rest % 1000)) {
        *p++ = '.';
        *p++ = char('0' + millis / 100);
        p = twoDigits(p, millis % 100);
    }
    *p++ = 'Z';
    out.append(text, p - text);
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
    // Each entry is written as the tool lists it and then dropped. A name whose bytes are not
    // UTF-8 is printed in the engine's form (each such byte as U+EF80..U+EFFF, EntryNames.h),
    // which `extract ... MEMBER=RELPATH` takes back as it is.
    QByteArray& buffer = out.buffer();
    QuorvinEngine::listContents(archive, invocation.password, [&](ArchiveEntry&& e) {
        using namespace Qt::StringLiterals;
        buffer.append("{\"path\":"_ba);
        appendJsonString(buffer, e.path);
        buffer.append(",\"name\":"_ba);
        appendJsonString(buffer, e.name);
        buffer.append(",\"byteCount\":"_ba);
        appendNumber(buffer, e.byteCount);
        buffer.append(e.isDirectory ? ",\"isDirectory\":true"_ba : ",\"isDirectory\":false"_ba);
        if (e.modifiedAt) {
            buffer.append(",\"modifiedAt\":\""_ba);
            appendUtcTimestamp(buffer, *e.modifiedAt);
            buffer.append("\"}\n"_ba);
        } else {
            buffer.append(",\"modifiedAt\":null}\n"_ba);
        }
        out.flushIfLarge();
    });
    return 0;
}

// Prints the path the tool would read; a repaired copy, which the tool reaches through its held
// folder, by where that folder is. A repaired copy is left in place for inspection.
int repair(const Invocation& invocation) {
    if (invocation.arguments.size() != 1)
        return usageError(QStringLiteral("repair takes one archive"));
    // Read as every road reads it: opened once, and the repair given what was opened.
    const std::shared_ptr<const HeldArchive> archive =
        HeldArchive::open(invocation.arguments.first());
    const DisguisedZipRepair::Prepared prepared = DisguisedZipRepair::prepared(archive->path());
    Output out;
    out.write(HeldFolder::shown(prepared.path).toUtf8() + '\n');
    return 0;
}

const Registration listRegistration{
    {QStringLiteral("list"), QStringLiteral("list [--count] ARCHIVE"), list, {}}};
const Registration repairRegistration{
    {QStringLiteral("repair"), QStringLiteral("repair ARCHIVE"), repair, {}}};

} // namespace

} // namespace harness
