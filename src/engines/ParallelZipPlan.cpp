#include "engines/ParallelZipPlan.h"

#include "engines/EntryNames.h"

#include <QSet>

#include <algorithm>

namespace {

// Below this the archive goes to one run without being listed first: listing it would cost a
// noticeable part of what several runs could save.
constexpr qint64 kMinArchiveBytes = 16 * 1024 * 1024;
// Each run should have at least this much to write, or starting it costs more than it saves.
constexpr qint64 kMinBytesPerRun = 8 * 1024 * 1024;
// What creating one file costs, in bytes written, when the runs are balanced.
constexpr qint64 kBytesPerFile = 32 * 1024;

struct Member {
    QString path;
    qint64 size = 0;
    bool folder = false;
};

// A name the tool matches as exactly this one member and writes under the same path: no
// absolute or parent part, nothing it would rewrite or trim, nothing that is not valid UTF-8 and
// no character of the block that stands for such bytes (the tool takes those back from a list
// file as a different name, or refuses the list).
bool plainName(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.trimmed() != path ||
        EntryNames::hasRawBytes(path))
        return false;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\') ||
            c == QChar::ReplacementCharacter)
            return false;
    }
    for (const QStringView part : QStringView(path).split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

std::optional<qint64> number(QByteArrayView text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

namespace ParallelZipPlan {

bool worthListing(const QByteArray& head, const QByteArray& tail, qint64 archiveBytes, int cores) {
    if (cores < 2 || archiveBytes < kMinArchiveBytes || !head.startsWith("PK\x03\x04"))
        return false;
    // The end record: its signature, then at offset 10 the number of members in two bytes
    // (0xffff when a larger count is kept elsewhere, which is more than one all the same).
    const qsizetype end = tail.lastIndexOf("PK\x05\x06");
    if (end < 0 || end + 22 > tail.size())
        return true; // the tool finds out
    const auto* record = reinterpret_cast<const uchar*>(tail.constData() + end);
    return (record[10] | record[11] << 8) > 1;
}

std::optional<Plan> plan(const QByteArray& listing, int cores) {
    if (cores < 2)
        return std::nullopt;
    QList<Member> members;
    QByteArray archiveType;
    bool afterSeparator = false;
    Member* current = nullptr;
    for (qsizetype start = 0; start < listing.size();) {
        qsizetype end = listing.indexOf('\n', start);
        if (end < 0)
            end = listing.size();
        QByteArrayView line(listing.constData() + start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (!afterSeparator) {
            if (line.startsWith("Type = "))
                archiveType = line.sliced(7).toByteArray();
            else if (line.size() >= 10 &&
                     std::all_of(line.begin(), line.end(), [](char c) { return c == '-'; }))
                afterSeparator = true;
            continue;
        }
        // A line that is no field: a name with a line break in it, or a message of the tool's.
        // Either way the names cannot be told apart for sure.
        if (!line.isEmpty() && !line.contains(QByteArrayView(" = ")))
            return std::nullopt;
        if (line.startsWith("Path = ")) {
            // The name as the tool printed it, byte for byte: it is handed back the same way.
            members.append(Member{EntryNames::fromBytes(line.sliced(7)), 0, false});
            current = &members.last();
        } else if (!current) {
            continue;
        } else if (line.startsWith("Size = ")) {
            current->size = number(line.sliced(7)).value_or(0);
        } else if (line == QByteArrayView("Folder = +")) {
            current->folder = true;
        } else if (line.startsWith("Attributes = D")) {
            current->folder = true;
        }
    }
    if (!afterSeparator || archiveType != "zip")
        return std::nullopt;

    // Every name once, and no file where another member has a folder: the tool would take a
    // name of either kind for everything below it as well.
    QSet<QString> names, parents;
    for (const Member& m : std::as_const(members)) {
        if (!plainName(m.path) || names.contains(m.path))
            return std::nullopt;
        names.insert(m.path);
        for (qsizetype slash = m.path.indexOf(QLatin1Char('/')); slash > 0;
             slash = m.path.indexOf(QLatin1Char('/'), slash + 1))
            parents.insert(m.path.left(slash));
    }
    Plan result;
    qint64 total = 0;
    for (const Member& m : std::as_const(members)) {
        if (m.folder) {
            result.folders << m.path;
            continue;
        }
        if (parents.contains(m.path))
            return std::nullopt;
        result.files << m.path;
        total += std::max<qint64>(m.size, 0) + kBytesPerFile;
    }
    const qint64 runs =
        std::min<qint64>({qint64(cores), qint64(result.files.size()), total / kMinBytesPerRun});
    if (runs < 2)
        return std::nullopt;

    // Stretches of the archive's order, each closed once it reaches its share of the bytes.
    result.fileSets.resize(runs);
    qint64 done = 0;
    qsizetype set = 0;
    for (const Member& m : std::as_const(members)) {
        if (m.folder)
            continue;
        // A run may close early, but never leaves a later run without files.
        while (set + 1 < runs && done >= total * (set + 1) / runs)
            ++set;
        result.fileSets[set] << m.path;
        done += std::max<qint64>(m.size, 0) + kBytesPerFile;
    }
    result.fileSets.removeIf([](const QStringList& s) { return s.isEmpty(); });
    if (result.fileSets.size() < 2)
        return std::nullopt;
    return result;
}

} // namespace ParallelZipPlan
