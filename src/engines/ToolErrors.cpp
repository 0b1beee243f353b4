#include "engines/QuorvinEngine.h"

#include "engines/HeldFolder.h"
#include "engines/StreamSignatures.h"
#include "text/L10n.h"

#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

// ---------------------------------------------------------------------------------------------
// Error messages

namespace {

const QStringList& errorPrefixes() {
    static const QStringList prefixes{QStringLiteral("ERROR"),
                                      QStringLiteral("Open ERROR"),
                                      QStringLiteral("System ERROR"),
                                      QStringLiteral("Cannot "),
                                      QStringLiteral("Can't "),
                                      QStringLiteral("Wrong password"),
                                      QStringLiteral("No more files"),
                                      QStringLiteral("Sub items Errors"),
                                      QStringLiteral("Decompression Errors"),
                                      QStringLiteral("Unsupported"),
                                      QStringLiteral("Missing "),
                                      QStringLiteral("Data Error"),
                                      QStringLiteral("CRC Failed"),
                                      QStringLiteral("Command Line Error")};
    return prefixes;
}

// The tool's tallies at the end of a run ("Sub items Errors: 2", "Can't open as archive: 1")
// count what its own lines already said.
bool isCountingLine(const QString& line) {
    const qsizetype colon = line.lastIndexOf(QStringLiteral(": "));
    if (colon <= 0 || colon + 2 >= line.size())
        return false;
    for (qsizetype i = colon + 2; i < line.size(); ++i) {
        if (!line.at(i).isDigit())
            return false;
    }
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = line.at(i);
        if (!c.isLetter() && c != QLatin1Char(' ') && c != QLatin1Char('\''))
            return false;
    }
    return true;
}

bool isErrorLine(const QString& line) {
    if (isCountingLine(line))
        return false;
    for (const QString& prefix : errorPrefixes()) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

QString trimmedBlanks(const QString& line) {
    qsizetype begin = 0, end = line.size();
    while (begin < end &&
           (line.at(begin) == QLatin1Char(' ') || line.at(begin) == QLatin1Char('\t')))
        ++begin;
    while (end > begin &&
           (line.at(end - 1) == QLatin1Char(' ') || line.at(end - 1) == QLatin1Char('\t') ||
            line.at(end - 1) == QLatin1Char('\r')))
        --end;
    return line.mid(begin, end - begin);
}

// The lines of `text` that report errors, each once, in order.
QStringList errorLines(const QStringList& lines) {
    QStringList kept;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (!isErrorLine(line))
            continue;
        // A bare heading ("ERRORS:", "ERROR:") says nothing by itself: the tool puts the
        // reason on the next line. A system error keeps its heading with the reason
        // ("System ERROR: errno=28 : No space left on device").
        // A refused command line tells its complaint over the lines that follow ("Command Line
        // Error:", "Multiple instances for switch:", "-scsUTF-8"): all of them make the reason.
        if (line == QLatin1String("Command Line Error:")) {
            QString reason = line;
            while (i + 1 < lines.size() && !isErrorLine(lines.at(i + 1)))
                reason += QLatin1Char(' ') + lines.at(++i);
            if (!kept.contains(reason))
                kept.append(reason);
            continue;
        }
        const bool systemError = line == QLatin1String("System ERROR:");
        if ((systemError ||
             (line.endsWith(QLatin1Char(':')) && !line.contains(QLatin1Char(' ')))) &&
            i + 1 < lines.size() && !isErrorLine(lines.at(i + 1))) {
            ++i;
            const QString reason =
                systemError ? line + QLatin1Char(' ') + lines.at(i) : lines.at(i);
            if (!kept.contains(reason))
                kept.append(reason);
            continue;
        }
        if (!kept.contains(line))
            kept.append(line);
    }
    return kept;
}

QStringList nonBlankLines(const QString& text) {
    QStringList lines;
    for (const QString& raw : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString line = trimmedBlanks(raw);
        if (!line.isEmpty())
            lines.append(std::move(line));
    }
    return lines;
}

// What the tool itself says on its error lines and its password prompt, without the names it
// reports them for. An item's error reads "ERROR: <message> : <member name>", an archive's
// "ERROR: <archive> : <message>"; a member named "passwords.txt" is no evidence.
// `archiveNames` are the ways the archive itself may be named.
QStringList toolWords(const QString& text, const QStringList& archiveNames) {
    const QStringList lines = nonBlankLines(text);
    QStringList said = errorLines(lines);
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("Enter password")))
            said.append(line);
    }
    QStringList words;
    for (QString line : said) {
        for (const QLatin1String prefix : {QLatin1String("Open ERROR:"), QLatin1String("ERROR:")}) {
            if (line.startsWith(prefix)) {
                line.remove(0, prefix.size());
                break;
            }
        }
        QStringList parts;
        for (const QString& part : line.split(QStringLiteral(" : "))) {
            if (!part.trimmed().isEmpty())
                parts.append(part.trimmed());
        }
        if (parts.isEmpty())
            continue;
        const QString& first = parts.first();
        if (first.startsWith(QLatin1Char('/')) || archiveNames.contains(first))
            words += parts.mid(1); // the archive, then what the tool says about it
        else
            words.append(first); // what the tool says, then the member it says it about
    }
    return words;
}

bool saysPassword(const QString& text, const QStringList& archiveNames) {
    for (const QString& words : toolWords(text, archiveNames)) {
        if (words.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
            words.contains(QLatin1String("encrypted"), Qt::CaseInsensitive) ||
            words.contains(QStringLiteral("密码")))
            return true;
    }
    return false;
}

// A file of one compressed stream (gzip, bzip2, xz, ...) holds one item, the stream's content,
// whatever name the tool gives it: the tool's report that this item's data fail their check, do
// not decode or end early is the damage of the archive itself, told in the program's words.
// Nothing when the tool's errors say anything else, or `toolInput` is no such file.
std::optional<QString> streamDamage(const QStringList& errors, const QString& toolInput,
                                    const QString& archiveName) {
    if (errors.isEmpty())
        return std::nullopt;
    const auto says = [](const QString& line, QLatin1String kind) {
        return line.startsWith(QLatin1String("ERROR: ")) && line.mid(7).startsWith(kind) &&
               line.mid(7 + kind.size()).startsWith(QLatin1String(" : "));
    };
    bool truncated = true;
    for (const QString& line : errors) {
        if (says(line, QLatin1String("CRC Failed")) || says(line, QLatin1String("Data Error")))
            truncated = false;
        else if (!says(line, QLatin1String("Unexpected end of data")))
            return std::nullopt;
    }
    if (!StreamSignatures::startsCompressedStream(toolInput))
        return std::nullopt;
    return L10n::format(truncated ? QStringLiteral(L10N_KEY("xad.error.truncatedStream"))
                                  : QStringLiteral(L10N_KEY("xad.error.damagedStream")),
                        archiveName);
}

// What the tool may say of an archive as a whole under "ERRORS:" or "WARNINGS:".
enum class ArchiveReport { damage, harmless, other };

std::optional<ArchiveReport> archiveReport(QByteArrayView line) {
    // Parts of the archive are missing or could not be read: what the tool wrote is only what
    // it could read past them.
    static constexpr QByteArrayView damage[] = {"Headers Error",
                                                "Unexpected end of archive",
                                                "Unavailable start of archive",
                                                "Unconfirmed start of archive",
                                                "CRC Error",
                                                "Data Error"};
    static constexpr QByteArrayView other[] = {"Is not archive", "Unsupported method",
                                               "Unsupported feature"};
    if (std::find(std::begin(damage), std::end(damage), line) != std::end(damage))
        return ArchiveReport::damage;
    if (line == QByteArrayView("There are data after the end of archive"))
        return ArchiveReport::harmless;
    if (std::find(std::begin(other), std::end(other), line) != std::end(other))
        return ArchiveReport::other;
    return std::nullopt;
}

} // namespace

QByteArray QuorvinEngine::ownLines(QByteArrayView output) {
    QByteArray head, tail;
    bool afterValue = false; // the first value of several lines has begun
    bool mayOpen = false;    // the last line was a field with an empty value
    qsizetype start = 0;
    while (start < output.size()) {
        qsizetype end = output.indexOf('\n', start);
        if (end < 0)
            end = output.size();
        const QByteArrayView line = output.sliced(start, end - start);
        start = end + 1;
        const QByteArrayView bare = line.trimmed();
        const qsizetype equals = line.indexOf(QByteArrayView(" = "));
        if (afterValue) {
            if (equals >= 0 || bare == QByteArrayView("{") || bare == QByteArrayView("}")) {
                tail.clear();
            } else {
                tail.append(line);
                tail.append('\n');
            }
            continue;
        }
        if (mayOpen && bare == QByteArrayView("{")) {
            afterValue = true;
            continue;
        }
        mayOpen = equals >= 0 && line.sliced(equals + 3).trimmed().isEmpty();
        if (equals < 0) {
            head.append(line);
            head.append('\n');
        }
    }
    return head + tail;
}

QuorvinEngine::DamageReport QuorvinEngine::reportedDamage(int exitCode,
                                                          const QByteArray& errorOutput,
                                                          const QByteArray& output) {
    DamageReport report;
    // 1: warnings, 2: errors; anything else is a failure of another kind (a refused command
    // line, too little memory, a stop).
    bool otherTrouble = exitCode != 0 && exitCode != 1 && exitCode != 2;
    // The tool calls a header it does not understand (hard links in the old portable cpio form)
    // a headers error as well: beside an unsupported feature, its words are no proof of damage.
    bool unsupported = false;
    // What an archive's comment says is its author's, whatever it looks like.
    const QByteArray said = ownLines(output);
    for (const QByteArray* stream : {&errorOutput, &said}) {
        bool inReport = false;
        for (const QByteArray& raw : stream->split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line == "ERRORS:" || line == "WARNINGS:") {
                inReport = true;
                continue;
            }
            if (inReport) {
                if (const std::optional<ArchiveReport> kind = archiveReport(line)) {
                    const QString words = QString::fromLatin1(line);
                    if (*kind == ArchiveReport::damage && !report.kinds.contains(words))
                        report.kinds.append(words);
                    otherTrouble = otherTrouble || *kind == ArchiveReport::other;
                    unsupported = unsupported || line == QByteArrayView("Unsupported feature");
                    continue;
                }
                inReport = false;
            }
            const QString text = QString::fromUtf8(line);
            if (isErrorLine(text) || text.startsWith(QLatin1String("WARNING")) ||
                text.startsWith(QLatin1String("Sub items Errors")))
                otherTrouble = true;
        }
    }
    if (unsupported)
        report.kinds.removeAll(QStringLiteral("Headers Error"));
    report.otherTrouble = otherTrouble;
    report.alone = !report.kinds.isEmpty() && (exitCode == 0 || !otherTrouble);
    return report;
}

std::optional<QString> QuorvinEngine::cleanedErrorMessage(const QString& text) {
    const QStringList lines = nonBlankLines(text);
    if (lines.isEmpty())
        return std::nullopt;
    const QStringList kept = errorLines(lines);
    if (!kept.isEmpty())
        return kept.join(QStringLiteral(" | "));
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!isCountingLine(*line))
            return *line;
    }
    return std::nullopt;
}

ArchiveEngineError QuorvinEngine::mapError(const QString& messages, const QString& archivePath,
                                           const QString& toolInputPath) {
    // The user's own paths are no evidence: "passwords.zip" failing to open is not locked.
    QStringList paths;
    for (const QString& p :
         {toolInputPath, archivePath, QFileInfo(archivePath).absoluteFilePath()}) {
        // Only whole absolute paths (the engine hands the tool absolute paths): removing a
        // bare name such as "s" would cut letters out of the tool's own words.
        if (p.startsWith(QLatin1Char('/')) && p.size() > 1 && !paths.contains(p))
            paths.append(p);
    }
    // Longest first, so a path is never half-removed by a shorter one it contains.
    std::sort(paths.begin(), paths.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    const QString fileName = QFileInfo(archivePath).fileName();
    // "ERROR: <archive> : <archive>" only repeats the name; the reason follows on its own line.
    QStringList messageLines = messages.split(QLatin1Char('\n'));
    messageLines.removeIf([&](const QString& line) {
        const QString trimmed = line.trimmed();
        for (const QString& p : paths) {
            if (trimmed == QStringLiteral("ERROR: ") + p + QStringLiteral(" : ") + p)
                return true;
        }
        return false;
    });
    QString searched = messageLines.join(QLatin1Char('\n'));
    QString shown = searched;
    for (const QString& p : paths) {
        searched.remove(p);
        // A repaired copy lives under a private folder with a generated name; show the
        // user's file instead.
        shown.replace(p, p == toolInputPath && p != archivePath ? fileName : HeldFolder::shown(p));
    }

    if (saysPassword(searched, {archivePath, fileName})) {
        // Only the tool's error lines: the rest of its chatter means nothing to the user, and
        // an empty detail gives the standard text.
        return ArchiveEngineError::passwordRequired(
            errorLines(nonBlankLines(shown)).join(QStringLiteral(" | ")));
    }
    if (const std::optional<QString> damage =
            streamDamage(errorLines(nonBlankLines(searched)),
                         toolInputPath.isEmpty() ? archivePath : toolInputPath, fileName))
        return ArchiveEngineError::extractionFailed(*damage);
    return ArchiveEngineError::extractionFailed(cleanedErrorMessage(shown).value_or(fileName));
}
