#include "engines/DamageEvidence.h"

#include "engines/LibarchiveBridge.h"
#include "engines/QuorvinEngine.h"
#include "engines/ZipHeaderCheck.h"

#include <QFile>

#include <algorithm>

namespace {

std::optional<qint64> number(QByteArrayView text) {
    bool ok = false;
    const qint64 value = text.toByteArray().toLongLong(&ok);
    return ok && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

// The formats whose members follow one another with nothing after them that says how many
// there are.
bool endToEnd(const QByteArray& type) {
    for (const char* name : {"tar", "cpio", "ar"}) {
        if (type.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Whether the file holds a byte other than zero from `from` to its end.
bool anyNonZero(QFile& file, qint64 from) {
    if (!file.seek(from))
        return false;
    constexpr qint64 chunk = 64 * 1024;
    while (true) {
        const QByteArray bytes = file.read(chunk);
        if (bytes.isEmpty())
            return false;
        if (std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return c != 0; }))
            return true;
    }
}

} // namespace

namespace DamageEvidence {

std::optional<ArchiveRecord> outerRecord(QByteArrayView output) {
    std::optional<ArchiveRecord> record;
    QList<QByteArray>* kinds = nullptr; // under a heading of the report
    for (qsizetype start = 0; start < output.size();) {
        qsizetype end = output.indexOf('\n', start);
        if (end < 0)
            end = output.size();
        const QByteArrayView raw = output.sliced(start, end - start);
        const QByteArrayView line = raw.trimmed();
        start = end + 1;
        if (!record) {
            if (line == QByteArrayView("--"))
                record.emplace();
            continue;
        }
        // The record ends at a blank line or at the next record; a comment (a value of several
        // lines, which opens with a "{" line) may say anything.
        if (line.isEmpty() || line.startsWith("----") || line == QByteArrayView("{"))
            break;
        if (line == QByteArrayView("ERRORS:")) {
            kinds = &record->errors;
            continue;
        }
        if (line == QByteArrayView("WARNINGS:")) {
            kinds = &record->warnings;
            continue;
        }
        const qsizetype equals = raw.indexOf(QByteArrayView(" = "));
        if (equals < 0) {
            if (kinds)
                kinds->append(line.toByteArray());
            continue;
        }
        kinds = nullptr;
        const QByteArrayView name = raw.first(equals).trimmed();
        const QByteArrayView value = raw.sliced(equals + 3).trimmed();
        if (name == QByteArrayView("Type") && record->type.isEmpty())
            record->type = value.toByteArray();
        else if (name == QByteArrayView("Offset"))
            record->offset = number(value);
        else if (name == QByteArrayView("Physical Size"))
            record->physicalSize = number(value);
        else if (name == QByteArrayView("Tail Size"))
            record->tailSize = number(value);
    }
    return record;
}

bool endLeftUnread(const QString& path, const ArchiveRecord& record) {
    if (!endToEnd(record.type) || !record.errors.isEmpty() ||
        !record.warnings.contains(QByteArrayView("There are data after the end of archive")))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // The sizes are the tool's numbers, none larger than the file.
    const qint64 offset = record.offset.value_or(0);
    qint64 end = -1;
    if (record.tailSize && *record.tailSize <= size)
        end = size - *record.tailSize;
    else if (record.physicalSize && offset <= size && *record.physicalSize <= size - offset)
        end = offset + *record.physicalSize;
    return end >= 0 && end < size && anyNonZero(file, end);
}

} // namespace DamageEvidence

QuorvinEngine::DamageReport QuorvinEngine::damageFound(const QString& toolInput, int exitCode,
                                                       const QByteArray& errorOutput,
                                                       const QByteArray& output,
                                                       QByteArrayView head) {
    DamageReport report = reportedDamage(exitCode, errorOutput, output);
    const std::optional<DamageEvidence::ArchiveRecord> record = DamageEvidence::outerRecord(head);
    if (!record)
        return report;
    if (DamageEvidence::endLeftUnread(toolInput, *record)) {
        // Told as the library tells the end of a stream it could not read.
        const QString unreadEnd = QLatin1String(LibarchiveUnreadableEnd);
        if (!report.kinds.contains(unreadEnd))
            report.kinds.append(unreadEnd);
    }
    // A member whose data failed its checksum fails the run: one that ends well read every
    // member it was given whole, and the warning is about the form of the headers alone.
    const QString headers = QStringLiteral("Headers Error");
    if (exitCode == 0 && report.kinds == QStringList{headers} && record->type == "zip" &&
        record->errors.isEmpty() && ZipHeaderCheck::onlyRoomyLocalSizes(toolInput))
        report.kinds.clear();
    report.alone = !report.kinds.isEmpty() && (exitCode == 0 || !report.otherTrouble);
    return report;
}
