// Fuzzes the reading of the archive tool's output: the technical listing parser (whole and as
// the output arrives in pieces), the tool's own lines and its description of the archive, the
// cleaning of error messages and the mapping of a failed run to an error. The output carries
// member names and comments chosen by whoever made the archive.
//
// The input is one run's standard output, e.g. a real "7zz l -slt" listing.
#include "FuzzCheck.h"

#include "engines/DamageEvidence.h"
#include "engines/EntryNames.h"
#include "engines/QuorvinEngine.h"

#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// An entry without its id, which is new on every parse.
struct Shape {
    QString name, path;
    qint64 byteCount;
    bool isDirectory;
    std::optional<QDateTime> modifiedAt;
    bool operator==(const Shape&) const = default;
};

QList<Shape> shapes(const QList<ArchiveEntry>& entries) {
    QList<Shape> out;
    for (const ArchiveEntry& e : entries)
        out.append(Shape{e.name, e.path, e.byteCount, e.isDirectory, e.modifiedAt});
    return out;
}

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\n');
}

bool mentionsPassword(const QString& text) {
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("password")) ||
           lower.contains(QLatin1String("encrypted")) || text.contains(QStringLiteral("密码"));
}

// Feeds `bytes` to a listing parser in pieces of `step` bytes, the way the tool's output
// arrives. The parser has had two interfaces (a growing buffer; or the unread rest, with the
// lines that are no fields kept as messages); both are driven here.
template <typename Parser>
QList<ArchiveEntry> parseInPieces(const QByteArray& bytes, qsizetype step,
                                  const QString& singleStreamName, QByteArray* messages) {
    Parser parser(singleStreamName);
    QByteArray pending;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        pending.append(bytes.constData() + at, qMin(step, bytes.size() - at));
        if constexpr (requires(Parser p, const char* d, qsizetype n) { p.consume(d, n); }) {
            const qsizetype used = parser.consume(pending.constData(), pending.size());
            FUZZ_CHECK(used >= 0 && used <= pending.size());
            FUZZ_CHECK(used == 0 || pending.at(used - 1) == '\n');
            pending.remove(0, used);
        } else {
            parser.consume(pending);
        }
    }
    if constexpr (requires(Parser p) { p.messages(); }) {
        QList<ArchiveEntry> entries = parser.finish(pending.constData(), pending.size());
        *messages = parser.messages();
        return entries;
    } else {
        return parser.finish(pending);
    }
}

void checkListing(const QByteArray& bytes, const QString& singleStreamName) {
    const QList<ArchiveEntry> entries = QuorvinEngine::parseListing(bytes, singleStreamName);

    qsizetype fieldLines = 0;
    for (const QByteArray& line : bytes.split('\n'))
        fieldLines += line.contains(" = ") ? 1 : 0;
    // Every entry is made of at least one "Name = value" line of its own.
    FUZZ_CHECK(entries.size() <= fieldLines);

    QSet<QUuid> ids;
    for (const ArchiveEntry& e : entries) {
        ids.insert(e.id);
        FUZZ_CHECK(!e.path.isEmpty());
        FUZZ_CHECK(!e.name.isEmpty());
        FUZZ_CHECK(!e.path.startsWith(QLatin1String("__MACOSX/")));
        FUZZ_CHECK(!(e.name.contains(QLatin1String("apple_hfs"), Qt::CaseInsensitive) &&
                     e.name.contains(QLatin1String("disk image"), Qt::CaseInsensitive)));
        if (!singleStreamName.isEmpty() && e.path != singleStreamName) {
            // A "Path" value that is the current folder is no member. (The one item of a
            // single-stream archive is named by the caller, after the user's file.) A name of
            // dashes is a member like any other: the separator is a line of its own.
            FUZZ_CHECK(e.path != QLatin1String("."));
        }
        // The name is the path's last non-empty component (the path itself when it has none),
        // so it never holds a slash and never is an empty component.
        qsizetype end = e.path.size();
        while (end > 0 && e.path.at(end - 1) == QLatin1Char('/'))
            --end;
        if (end == 0) {
            FUZZ_CHECK_EQ(e.name, e.path);
        } else {
            FUZZ_CHECK(!e.name.contains(QLatin1Char('/')));
            FUZZ_CHECK(e.path.left(end).endsWith(e.name));
            FUZZ_CHECK(end == e.name.size() ||
                       e.path.at(end - e.name.size() - 1) == QLatin1Char('/'));
        }
        if (e.path.endsWith(QLatin1Char('/')))
            FUZZ_CHECK(e.isDirectory);
        if (e.modifiedAt) {
            FUZZ_CHECK(e.modifiedAt->isValid());
            FUZZ_CHECK(e.modifiedAt->timeSpec() == Qt::UTC);
        }
    }
    FUZZ_CHECK(ids.size() == entries.size());

    // Parsing the output as it arrives, in pieces of any size, gives the same entries and the
    // same messages; the messages are lines of the output that are no listing fields. Byte by
    // byte for short outputs; longer ones in pieces whose size the input decides.
    const QList<Shape> whole = shapes(entries);
    QByteArray reference;
    FUZZ_CHECK(
        shapes(parseInPieces<QuorvinEngine::ListingParser>(bytes, qMax<qsizetype>(1, bytes.size()),
                                                           singleStreamName, &reference)) == whole);
    for (const QByteArray& line : reference.split('\n'))
        FUZZ_CHECK(!line.contains(" = ") && (line.isEmpty() || bytes.contains(line)));
    const qsizetype firstStep = bytes.size() <= 512 ? 1 : 2 + bytes.size() % 7;
    for (const qsizetype step : {firstStep, qsizetype(1 + bytes.size() % 61)}) {
        QByteArray messages;
        FUZZ_CHECK(shapes(parseInPieces<QuorvinEngine::ListingParser>(bytes, step, singleStreamName,
                                                                      &messages)) == whole);
        FUZZ_CHECK_EQ(messages, reference);
    }
    // Whatever a comment holds, it adds no entry: the input as an archive's comment (a value of
    // several lines, which the tool prints between a "{" line and a "}" line, as it is, so a "}"
    // line of its own may end it early) leaves the one real member after the tool's separator
    // the only entry.
    const QList<ArchiveEntry> commented = QuorvinEngine::parseListing(
        "--\nPath = a.zip\nComment = \n{\n" + bytes + "\n}\n\n----------\nPath = m.txt\nSize = 1\n",
        singleStreamName);
    FUZZ_CHECK(commented.size() == 1 && commented.first().path == QLatin1String("m.txt") &&
               commented.first().byteCount == 1);

    // The text form reads the same as the bytes it came from.
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() == bytes)
        FUZZ_CHECK(shapes(QuorvinEngine::parseListing(text, singleStreamName)) == whole);
}

// Whatever a comment holds, the tool's words around it stay its own: its report of the archive
// before the comment, its closing lines after it, and nothing of the comment.
void checkOwnWords(const QByteArray& bytes) {
    const QByteArray described = "--\nPath = a.cpio\nType = Cpio\nWARNINGS:\n"
                                 "There are data after the end of archive\nPhysical Size = 1\n"
                                 "Comment = \n{\n" +
                                 bytes + "\n}\n\nWarnings: 1\n";
    FUZZ_CHECK_EQ(QuorvinEngine::ownLines(described),
                  QByteArray("--\nWARNINGS:\nThere are data after the end of archive\n\n"
                             "Warnings: 1\n"));
    FUZZ_CHECK(QuorvinEngine::reportedDamage(0, {}, described).kinds.isEmpty());
    QuorvinEngine::ListingParser describedParser;
    describedParser.finish(described.constData(), described.size());
    FUZZ_CHECK_EQ(describedParser.messages(),
                  QByteArray("--\nWARNINGS:\nThere are data after the end of archive\n"
                             "Warnings: 1\n"));
    const std::optional<DamageEvidence::ArchiveRecord> record =
        DamageEvidence::outerRecord(described);
    FUZZ_CHECK(record && record->type == "Cpio" && record->errors.isEmpty() &&
               record->warnings == QList<QByteArray>{"There are data after the end of archive"} &&
               record->physicalSize == 1 && !record->tailSize);
    // Read as the tool's description of an archive, the output gives report lines that are
    // no fields.
    if (const std::optional<DamageEvidence::ArchiveRecord> own =
            DamageEvidence::outerRecord(bytes)) {
        for (const QByteArray& kind : own->errors + own->warnings)
            FUZZ_CHECK(!kind.contains(" = ") && !kind.isEmpty());
    }
}

void checkMessages(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    const std::optional<QString> cleaned = QuorvinEngine::cleanedErrorMessage(text);
    bool anyText = false;
    for (QChar c : text)
        anyText = anyText || !isBlank(c);
    FUZZ_CHECK(cleaned.has_value() == anyText);
    if (cleaned) {
        FUZZ_CHECK(!cleaned->isEmpty());
        FUZZ_CHECK(!cleaned->contains(QLatin1Char('\n')));
        FUZZ_CHECK(cleaned->size() <= 3 * text.size());
    }

    // What a failed run said: standard output without its listing fields.
    ToolRunResult run;
    run.output = bytes;
    const QString messages = run.messageText();
    for (const QString& line : messages.split(QLatin1Char('\n')))
        FUZZ_CHECK(!line.contains(QLatin1String(" = ")));

    // The user's own file name says "password"; the tool reports it, and the repaired copy's
    // name, in its messages. Neither is evidence of a locked archive.
    static const QString archive = QStringLiteral("/home/u/Passwords (encrypted) 密码.zip");
    static const QString copy =
        QStringLiteral("/home/u/.cache/Quorvin-Repaired/1b4e28ba-2fa1-11d2-883f-0016d3cca427-"
                       "Passwords (encrypted) 密码.zip");
    const QString withPaths = messages + QStringLiteral("\nERROR: ") + copy +
                              QStringLiteral(" : ") + copy +
                              QStringLiteral("\nCannot open the file as archive: ") + archive +
                              QStringLiteral("\nOpen ERROR: ") + copy + QLatin1Char('\n');
    const ArchiveEngineError mapped = QuorvinEngine::mapError(withPaths, archive, copy);
    if (!mentionsPassword(messages))
        FUZZ_CHECK(mapped.kind() == ArchiveEngineError::Kind::extractionFailed);
    else
        FUZZ_CHECK(mapped.kind() == ArchiveEngineError::Kind::passwordRequired ||
                   mapped.kind() == ArchiveEngineError::Kind::extractionFailed);
    FUZZ_CHECK(!mapped.detail().contains(QLatin1Char('\n')));
    // The private copy's path is shown as the user's file name.
    if (!messages.contains(QLatin1String("Quorvin-Repaired")))
        FUZZ_CHECK(!mapped.detail().contains(copy));
    if (mapped.kind() == ArchiveEngineError::Kind::extractionFailed)
        FUZZ_CHECK(!mapped.detail().isEmpty());

    // A real password failure is never lost among whatever else the tool said.
    const ArchiveEngineError locked = QuorvinEngine::mapError(
        messages + QStringLiteral("\nERROR: Wrong password : member.txt\n"), archive, copy);
    FUZZ_CHECK(locked.kind() == ArchiveEngineError::Kind::passwordRequired);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The tool's times are UTC whatever this process's zone; one with daylight saving shows it.
    setenv("TZ", "Europe/Berlin", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // With the single stream's name given by a caller, and left to the parser as the engine
    // leaves it.
    checkListing(bytes, QStringLiteral("s.txt"));
    checkListing(bytes, QString());
    checkMessages(bytes);
    checkOwnWords(bytes);
    // A member name keeps its bytes, whatever they are, and its printed form reads back.
    const QString name = EntryNames::fromBytes(bytes);
    FUZZ_CHECK(EntryNames::toBytes(name) == bytes);
    // (Qt's decoder drops a byte-order mark at the start, which a name may well begin with.)
    const QString printed = QString::fromUtf8(name.toUtf8());
    FUZZ_CHECK(printed == name ||
               (name.startsWith(QChar(0xFEFF)) && QChar(0xFEFF) + printed == name));
    FUZZ_CHECK(EntryNames::readable(name).size() == name.size());
    return 0;
}
