/*
 * Turns Word documents, workbooks and text files into plain text for a preview, limited in length
 * and line width. The kind is picked from a name and the content read from a path. An Office
 * package is opened once, and an external unzip unpacks its members from the inherited descriptor
 * under a byte and a time limit; the XML then goes through an extractor for its kind. Text files
 * are read directly and their encoding is judged from the bytes. Failed reads give no value, which
 * for Office files ends in a localized message.
 */
#include "model/OfficePreview.h"

#include "platform/RegularFile.h"
#include "text/L10n.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace OfficePreview {

namespace {

using platform::RegularFile;

// An absolute path, so the search path has no say in which program runs.
const QString unzipProgram = QStringLiteral("/usr/bin/unzip");
// The package is handed to unzip as this descriptor: unzip reads a zip-file argument as a
// wildcard pattern with no way to escape it, so a path never reaches its command line.
constexpr int childPackageFd = 3;
// Must name the same number as childPackageFd. The child resolves it against its own descriptors,
// so the parent's descriptor 3 does not matter.
const QString childPackagePath = QStringLiteral("/dev/fd/3");

const QStringList wordExtensions = {QStringLiteral("doc"),  QStringLiteral("docx"),
                                    QStringLiteral("docm"), QStringLiteral("dot"),
                                    QStringLiteral("dotx"), QStringLiteral("dotm")};
// The Word kinds that are zip packages. The others in wordExtensions are still recognized as Word
// documents, but get the message instead of text.
const QStringList readableWordExtensions = {QStringLiteral("docx"), QStringLiteral("docm"),
                                            QStringLiteral("dotx"), QStringLiteral("dotm")};
const QStringList spreadsheetExtensions = {QStringLiteral("xlsx"), QStringLiteral("xlsm"),
                                           QStringLiteral("xltx"), QStringLiteral("xltm")};
// The order here is the order of the parts in the preview.
const QStringList wordParts = {
    QStringLiteral("word/document.xml"), QStringLiteral("word/footnotes.xml"),
    QStringLiteral("word/endnotes.xml"), QStringLiteral("word/comments.xml")};
const QString sharedStringsMember = QStringLiteral("xl/sharedStrings.xml");
const QString worksheetPrefix = QStringLiteral("xl/worksheets/sheet");
const QString worksheetSuffix = QStringLiteral(".xml");

// Compared with lowerSuffix, so entries must be lower case and have no dot.
const QSet<QString>& textExtensions() {
    static const QSet<QString> set = {
        QStringLiteral("c"),    QStringLiteral("cc"),    QStringLiteral("cpp"),
        QStringLiteral("css"),  QStringLiteral("csv"),   QStringLiteral("h"),
        QStringLiteral("hpp"),  QStringLiteral("htm"),   QStringLiteral("html"),
        QStringLiteral("ini"),  QStringLiteral("java"),  QStringLiteral("js"),
        QStringLiteral("json"), QStringLiteral("log"),   QStringLiteral("m"),
        QStringLiteral("md"),   QStringLiteral("mm"),    QStringLiteral("plist"),
        QStringLiteral("py"),   QStringLiteral("rb"),    QStringLiteral("sh"),
        QStringLiteral("sql"),  QStringLiteral("swift"), QStringLiteral("toml"),
        QStringLiteral("ts"),   QStringLiteral("tsx"),   QStringLiteral("txt"),
        QStringLiteral("xml"),  QStringLiteral("yaml"),  QStringLiteral("yml")};
    return set;
}

QString lowerSuffix(const QString& path) {
    return QFileInfo(path).suffix().toLower();
}

// Runs unzip and returns its whole standard output, or nothing if it fails to start, exceeds the
// byte limit, runs out of time or ends with an error. A negative packageFd means that no package
// is handed over.
std::optional<QByteArray> runUnzipWithPackage(const QStringList& arguments, qint64 byteLimit,
                                              int timeoutMs, int packageFd) {
    QProcess process;
    process.setProgram(unzipProgram);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // A session of its own gives unzip no terminal to ask a password on: an encrypted member
    // then fails at once instead of waiting for an answer nobody will type.
    process.setChildProcessModifier([packageFd] {
        ::setsid();
        if (packageFd < 0)
            return;
        // Duplicating a descriptor onto itself changes nothing and would leave a close-on-exec
        // flag in place, so the flag is cleared by hand. In the other case the copy made by dup2
        // never carries that flag.
        if (packageFd == childPackageFd)
            ::fcntl(childPackageFd, F_SETFD, 0);
        else
            ::dup2(packageFd, childPackageFd);
    });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted())
        return std::nullopt;

    // The time is counted from here, after the program has started.
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray collected;
    // Waits for the killed process to be gone, so none is still running when the process object is
    // destroyed.
    const auto stop = [&process] {
        process.kill();
        process.waitForFinished(-1);
        return std::nullopt;
    };
    // Checks the limit after each piece, so the collected bytes pass it by at most one piece.
    // Output of exactly byteLimit bytes is accepted.
    const auto drain = [&] {
        while (process.bytesAvailable() > 0) {
            collected += process.read(std::min(process.bytesAvailable(), unzipReadSize));
            if (collected.size() > byteLimit)
                return false;
        }
        return true;
    };
    for (;;) {
        // Draining comes before the state check and the wait, so output that is already buffered
        // is never left waiting and the limit is noticed early.
        if (!drain())
            return stop();
        if (process.state() == QProcess::NotRunning)
            break;
        if (deadline.hasExpired())
            return stop();
        // At least 1 ms, because the time left can reach zero after the check above; the next
        // round then ends the loop.
        process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    // Picks up output that arrived between the last drain and the end of the process. Nothing is
    // left to kill here, so too much output simply gives no value.
    if (!drain())
        return std::nullopt;
    // Output from a failed run may be incomplete, so none of it is returned. A member the package
    // does not hold also ends here, since unzip reports it through its exit code.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return collected;
}

QStringList listEntries(int packageFd) {
    // These options make unzip print the bare member names, one per line.
    const auto bytes =
        runUnzipWithPackage({QStringLiteral("-Z"), QStringLiteral("-1"), childPackagePath},
                            memberListByteLimit, unzipTimeoutMs, packageFd);
    if (!bytes)
        return {};
    // Stateless, so a sequence cut off at the end counts as an error instead of being kept for a
    // next call. A single name that is not UTF-8 makes the whole list empty.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return {};
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::optional<QByteArray> readMember(int packageFd, const QString& memberName, qint64 byteLimit) {
    // With -p the member's bytes go to standard output without any headings. The name is escaped
    // because unzip treats member arguments as patterns too.
    return runUnzipWithPackage(
        {QStringLiteral("-p"), childPackagePath, escapedMemberName(memberName)}, byteLimit,
        unzipTimeoutMs, packageFd);
}

// Feeds every event of a well-formed document to `handler`; false when it is not.
template <typename Handler> bool parseXml(const QByteArray& xml, Handler&& handler) {
    QXmlStreamReader reader(xml);
    // Names then keep their prefix, as in w:t, and localName strips it. A prefix that was never
    // declared is no error this way.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        reader.readNext();
        // Office parts never declare a DTD, and the reader would expand the entities one
        // defines: a few hundred bytes of nested definitions make megabytes of text, and a
        // part of a few megabytes would make gigabytes.
        if (reader.tokenType() == QXmlStreamReader::DTD)
            return false;
        // The handler has already seen the events before an error by the time it is found, so
        // callers must check the result before they use what was gathered.
        handler(reader);
    }
    return !reader.hasError();
}

QString trimmedLine(const QString& line) {
    return line.trimmed();
}

// Overwrites out even when it fails, so out means something only after a true result.
bool decodeStrictly(QStringDecoder::Encoding encoding, QByteArrayView bytes, QString& out,
                    QStringDecoder::Flags flags = QStringDecoder::Flag::Stateless) {
    QStringDecoder decoder(encoding, flags);
    out = decoder.decode(bytes);
    return !decoder.hasError();
}

// UTF-16 without a byte-order mark is taken only when its zero bytes show it (the high bytes
// of Latin letters, digits and line ends): nearly every even-sized byte sequence decodes as
// UTF-16, so the decoding alone proves nothing.
std::optional<QStringDecoder::Encoding> unmarkedUtf16(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() % 2 != 0)
        return std::nullopt;
    qsizetype evenZeros = 0;
    qsizetype oddZeros = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0')
            (i % 2 == 0 ? evenZeros : oddZeros)++;
    }
    const qsizetype units = bytes.size() / 2;
    const qsizetype dominant = std::max(evenZeros, oddZeros);
    const qsizetype other = std::min(evenZeros, oddZeros);
    // Zeros must fill one side in at least a quarter of the units, and the other side may have at
    // most a quarter as many. The bytes 48 00 69 00 are two units with two odd zeros and no even
    // ones: 2 * 4 is not below 2, so they pass as little-endian. Plain ASCII has no zeros and is
    // refused.
    if (dominant * 4 < units || other * 4 > dominant)
        return std::nullopt;
    // Big-endian puts the high byte first, at the even positions.
    return evenZeros > oddZeros ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE;
}

std::optional<QString> wordDocumentText(const QString& path) {
    // All parts are read through this one descriptor, so they come from the same file even if the
    // path is replaced meanwhile.
    const RegularFile package(path);
    if (!package.isOpen())
        return std::nullopt;
    QStringList texts;
    for (const QString& part : wordParts) {
        const auto bytes = readMember(package.fd(), part, memberByteLimit);
        // A part that is absent or cannot be parsed is passed over; the document fails only when
        // no part gives text.
        if (!bytes)
            continue;
        WordXMLTextExtractor extractor;
        if (!extractor.parse(*bytes))
            continue;
        const QString text = extractor.normalizedText();
        if (!text.isEmpty())
            texts << text;
    }
    if (texts.isEmpty())
        return std::nullopt;
    return texts.join(QStringLiteral("\n\n"));
}

} // namespace

std::optional<QString> previewText(const QString& path) {
    return previewText(path, path);
}

// The name alone decides the kind and the path is only read, so the path needs no fitting suffix.
// That is why wordDocumentText is called here and not readWordDocument, which checks the suffix of
// the path.
std::optional<QString> previewText(const QString& path, const QString& name) {
    if (isWordDocument(name)) {
        if (readableWordExtensions.contains(lowerSuffix(name))) {
            if (auto text = wordDocumentText(path))
                return boundedForDisplay(*text);
        }
        // A recognized Word document always gives some text, if only this message. A text file
        // that cannot be read gives no value instead.
        return L10n::s(QStringLiteral("preview.wordUnsupported"));
    }
    if (isSpreadsheet(name)) {
        if (auto text = readSpreadsheetDocument(path))
            return boundedForDisplay(*text);
        return L10n::s(QStringLiteral("preview.spreadsheetUnsupported"));
    }
    if (isTextFile(name)) {
        if (auto text = readTextFile(path))
            return boundedForDisplay(*text);
    }
    return std::nullopt;
}

QString boundedForDisplay(const QString& text) {
    // The limit counts UTF-16 units, so a character outside the basic plane takes two.
    qsizetype end = qMin(text.size(), displayCharacterLimit);
    // A pair the limit falls in is left out whole rather than cut to half a character.
    if (end < text.size() && end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    // A first pass looks for a line that is too long, stopping at the first. Text that needs
    // neither a break nor a cut is returned as it is, without building a copy.
    bool needsBreaks = false;
    for (qsizetype start = 0; start < end && !needsBreaks;) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), start);
        if (lineEnd < 0 || lineEnd > end)
            lineEnd = end;
        needsBreaks = lineEnd - start > displayLineLength;
        start = lineEnd + 1;
    }
    if (!needsBreaks && end == text.size())
        return text;
    QString bounded;
    // Room for the inserted breaks and for the two characters of the closing mark.
    bounded.reserve(end + end / displayLineLength + 2);
    qsizetype column = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            // The increment at the end of the round brings this to 0, so the line feed itself
            // takes no column.
            column = -1;
        } else if (!c.isLowSurrogate() &&
                   column + (c.isHighSurrogate() ? 2 : 1) > displayLineLength) {
            // A line this long is continued on the next one: laid out whole it would hold
            // the window for as long as it takes to measure every character. A surrogate
            // pair stays together.
            bounded += QLatin1Char('\n');
            // If displayLineLength were 10, a line of 25 plain characters would come out as pieces
            // of 10, 10 and 5: the break is put in before the character that would be the
            // eleventh.
            column = 0;
        }
        bounded += c;
        ++column;
    }
    // Shows that text was left out; inserted breaks alone do not add it.
    if (end < text.size())
        bounded += QStringLiteral("\n…");
    return bounded;
}

bool isWordDocument(const QString& path) {
    return wordExtensions.contains(lowerSuffix(path));
}

bool isSpreadsheet(const QString& path) {
    return spreadsheetExtensions.contains(lowerSuffix(path));
}

bool isTextFile(const QString& path) {
    // By name only: sniffing the content would open whatever the path names.
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // Markup that draws a picture (SVG) is an image, not text.
    if (type.isValid() && !type.isDefault() && !type.name().startsWith(u"image/") &&
        type.inherits(QStringLiteral("text/plain")))
        return true;
    // The list covers suffixes that the system's MIME database does not know or does not class as
    // text.
    return textExtensions().contains(lowerSuffix(path));
}

std::optional<QString> readWordDocument(const QString& path) {
    // Unlike previewText, this goes by the suffix of the path itself.
    if (!readableWordExtensions.contains(lowerSuffix(path)))
        return std::nullopt;
    return wordDocumentText(path);
}

std::optional<QString> readSpreadsheetDocument(const QString& path) {
    const RegularFile package(path);
    if (!package.isOpen())
        return std::nullopt;

    // Read before the sheets, because their cells refer to these strings by index. If the member
    // is absent or malformed the list stays empty and such cells show the bare index.
    QStringList sharedStrings;
    if (const auto bytes = readMember(package.fd(), sharedStringsMember, memberByteLimit)) {
        SharedStringsXMLParser parser;
        if (parser.parse(*bytes))
            sharedStrings = parser.strings;
    }

    QStringList sheets;
    for (const QString& name : listEntries(package.fd())) {
        if (name.startsWith(worksheetPrefix) && name.endsWith(worksheetSuffix))
            sheets << name;
    }
    // Sorted before the cut, so which sheets are kept does not depend on their order in the
    // package.
    std::sort(sheets.begin(), sheets.end());
    if (sheets.size() > worksheetLimit)
        sheets.resize(worksheetLimit);

    QStringList texts;
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const auto bytes = readMember(package.fd(), sheets[i], memberByteLimit);
        if (!bytes)
            continue;
        // A new extractor for each sheet, so no rows or half-read cell carry over from the one
        // before.
        SheetXMLTextExtractor extractor(sharedStrings);
        if (!extractor.parse(*bytes) || extractor.rows.isEmpty())
            continue;
        const QString rows = extractor.rows.mid(0, worksheetRowLimit).join(QLatin1Char('\n'));
        if (rows.isEmpty())
            continue;
        // The number is the sheet's place in the sorted list, so a skipped sheet leaves a gap:
        // without text in the second, the headings go from Sheet 1 to Sheet 3. The rows are filled
        // in last, so a %1 inside a cell is not taken for a placeholder.
        texts << QStringLiteral("Sheet %1\n%2").arg(i + 1).arg(rows);
    }
    if (texts.isEmpty())
        return std::nullopt;
    return texts.join(QStringLiteral("\n\n"));
}

std::optional<QString> readTextFile(const QString& path) {
    const RegularFile file(path);
    if (!file.isOpen() || file.size() > quint64(textFileByteLimit))
        return std::nullopt;
    // Read up to one byte past the limit: a file that grew since it was measured must not be
    // read whole.
    QByteArray bytes(qsizetype(file.size()) + 1, Qt::Uninitialized);
    qsizetype total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (total > textFileByteLimit)
                return std::nullopt;
            // Growth stops at one byte past the limit, and a buffer filled that far is refused by
            // the check above on the next round.
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, textFileByteLimit + 1));
        }
        const ssize_t n = ::read(file.fd(), bytes.data() + total, size_t(bytes.size() - total));
        if (n < 0) {
            // A signal interrupted the read before any data came, so it is tried again.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        total += n;
    }
    if (total > textFileByteLimit)
        return std::nullopt;
    // Drops the tail of the buffer, which was never written.
    bytes.truncate(total);
    return decodeText(bytes);
}

// Tries the encodings from the surest evidence to the weakest. A mark at the start is only a hint:
// if the bytes do not decode strictly, the later attempts still run.
QString decodeText(const QByteArray& bytes) {
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF") && decodeStrictly(QStringDecoder::Utf8, bytes, text))
        return text;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const auto encoding =
            bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE;
        if (bytes.size() % 2 == 0 && decodeStrictly(encoding, bytes, text))
            return text;
    }
    // Must come before the plain UTF-8 attempt: Latin text in UTF-16 is also valid UTF-8, with a
    // NUL between the letters, and would be accepted there.
    if (const auto encoding = unmarkedUtf16(bytes)) {
        if (decodeStrictly(*encoding, bytes, text))
            return text;
    }
    if (decodeStrictly(QStringDecoder::Utf8, bytes, text))
        return text;
    // Latin-1 gives a character for every byte, so this last step cannot fail.
    return QString::fromLatin1(bytes);
}

QStringList listZipEntries(const QString& path) {
    const RegularFile package(path);
    if (!package.isOpen())
        return {};
    return listEntries(package.fd());
}

std::optional<QByteArray> readZipMember(const QString& path, const QString& memberName,
                                        qint64 byteLimit) {
    const RegularFile package(path);
    if (!package.isOpen())
        return std::nullopt;
    return readMember(package.fd(), memberName, byteLimit);
}

std::optional<QByteArray> runUnzip(const QStringList& arguments, qint64 byteLimit, int timeoutMs) {
    // With -1 the child gets no package descriptor, so the arguments must not rely on
    // childPackagePath.
    return runUnzipWithPackage(arguments, byteLimit, timeoutMs, -1);
}

QString escapedMemberName(const QString& name) {
    QString escaped;
    escaped.reserve(name.size());
    // A leading '-' would make the name an option.
    if (name.startsWith(QLatin1Char('-')))
        escaped += QLatin1Char('\\');
    // The backslash is escaped as well, or one in the name would be read as escaping the next
    // character. For example a[1].xml becomes a\[1\].xml.
    for (const QChar c : name) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('*') || c == QLatin1Char('?') ||
            c == QLatin1Char('[') || c == QLatin1Char(']'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// Both w:t and t give t. A name with no pieces, empty or only colons, is returned unchanged.
QString localName(QStringView qualifiedName) {
    const auto pieces = qualifiedName.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return qualifiedName.toString();
    return pieces.last().toString();
}

// ---- WordXMLTextExtractor

bool WordXMLTextExtractor::parse(const QByteArray& xml) {
    // Adds a line feed only if the text does not already end in one, so a break at the end of a
    // paragraph does not leave an empty line.
    const auto appendLineFeed = [this] {
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
    };
    return parseXml(xml, [&](const QXmlStreamReader& reader) {
        if (reader.isStartElement()) {
            const QString name = localName(reader.qualifiedName());
            if (name == u"t")
                isReadingText = true;
            else if (name == u"tab")
                text += QLatin1Char('\t');
            else if (name == u"br" || name == u"cr")
                appendLineFeed();
        } else if (reader.isEndElement()) {
            const QString name = localName(reader.qualifiedName());
            if (name == u"t")
                isReadingText = false;
            else if (name == u"p")
                appendLineFeed();
        } else if (reader.isCharacters() && isReadingText) {
            // Only characters inside a t element count, which keeps out the white space between
            // elements and the content of others. A paragraph with A, a br and B gives A, line
            // feed, B, line feed.
            text += reader.text();
        }
    });
}

// Trims each line and drops those left empty, so tabs survive only between words. An empty result
// tells wordDocumentText to leave the part out.
QString WordXMLTextExtractor::normalizedText() const {
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = trimmedLine(line);
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    return lines.join(QLatin1Char('\n'));
}

// ---- SharedStringsXMLParser

bool SharedStringsXMLParser::parse(const QByteArray& xml) {
    return parseXml(xml, [&](const QXmlStreamReader& reader) {
        if (reader.isStartElement()) {
            const QString name = localName(reader.qualifiedName());
            // One si element is one shared string, even when its text is split over several t
            // elements: runs Ab and c are joined to Abc.
            if (name == u"si")
                currentText.clear();
            else if (name == u"t")
                isReadingText = true;
        } else if (reader.isEndElement()) {
            const QString name = localName(reader.qualifiedName());
            if (name == u"t") {
                isReadingText = false;
            } else if (name == u"si") {
                // Empty strings are added too, because cells refer to a string by its position and
                // leaving one out would shift all that follow.
                strings << currentText;
                currentText.clear();
            }
        } else if (reader.isCharacters() && isReadingText) {
            currentText += reader.text();
        }
    });
}

// ---- SheetXMLTextExtractor

SheetXMLTextExtractor::SheetXMLTextExtractor(QStringList sharedStrings, int rowLimit)
    : sharedStrings(std::move(sharedStrings)), rowLimit_(rowLimit) {}

bool SheetXMLTextExtractor::parse(const QByteArray& xml) {
    return parseXml(xml, [&](const QXmlStreamReader& reader) {
        if (reader.isStartElement()) {
            const QString name = localName(reader.qualifiedName());
            if (name == u"row") {
                currentRow.clear();
            } else if (name == u"c") {
                const QXmlStreamAttributes attributes = reader.attributes();
                currentCellColumn = columnIndex(attributes.value(QStringLiteral("r")));
                // The type is reset for a cell without one, or it would inherit the type of the
                // cell before it.
                if (attributes.hasAttribute(QStringLiteral("t")))
                    currentCellType = attributes.value(QStringLiteral("t")).toString();
                else
                    currentCellType.reset();
                // Cleared at the start of each cell, so a cell without a value cannot take over
                // the previous text.
                currentValue.clear();
            } else if (name == u"v" || name == u"t") {
                isReadingValue = true;
            }
        } else if (reader.isEndElement()) {
            const QString name = localName(reader.qualifiedName());
            // A cell's text may stand in a v element or in a t element; both feed the same value.
            if (name == u"v" || name == u"t") {
                isReadingValue = false;
            } else if (name == u"c") {
                const QString text = resolvedValue(currentValue, currentCellType);
                // Empty cells are not stored, so a row without any text stays empty and
                // appendCurrentRow passes it over.
                if (!text.isEmpty())
                    currentRow[currentCellColumn] = text;
            } else if (name == u"row") {
                appendCurrentRow();
            }
        } else if (reader.isCharacters() && isReadingValue) {
            currentValue += reader.text();
        }
    });
}

// For a cell of type s the text is an index counted from 0, so 2 stands for the third shared
// string. An index that is no number or out of range falls through and is shown as it stands;
// other types show their trimmed text.
QString SheetXMLTextExtractor::resolvedValue(const QString& cellText,
                                             const std::optional<QString>& type) const {
    const QString trimmed = cellText.trimmed();
    if (type == QStringLiteral("s") && !trimmed.isEmpty()) {
        bool ok = false;
        const qlonglong index = trimmed.toLongLong(&ok);
        if (ok && index >= 0 && index < sharedStrings.size())
            return sharedStrings.at(qsizetype(index));
    }
    return trimmed;
}

void SheetXMLTextExtractor::appendCurrentRow() {
    if (currentRow.isEmpty())
        return;
    // The budget is shared by all rows of the sheet, and tabs count towards it. Once it or the row
    // limit is used up, later rows are still parsed but not kept.
    const qint64 budget = textCharacterLimit - keptCharacters_;
    if (rows.size() < rowLimit_ && budget > 0) {
        bool hasText = false;
        for (const QString& value : std::as_const(currentRow))
            hasText = hasText || !value.isEmpty();
        if (hasText) {
            // Built only up to what is left of the budget: every cell may name the same long
            // shared string, and a small sheet would otherwise spell it out thousands of times.
            QString row;
            const qint64 last = currentRow.lastKey();
            // Walks over the gaps as well, so columns stay aligned: text in columns 0 and 2 only
            // gives the first value, two tabs and the second value.
            for (qint64 column = 0; column <= last && row.size() < budget; ++column) {
                if (column > 0)
                    row += QLatin1Char('\t');
                row += currentRow.value(column);
            }
            // The loop checks the budget only between cells, so the last cell added may have gone
            // past it.
            row.truncate(qsizetype(std::min<qint64>(row.size(), budget)));
            keptCharacters_ += row.size();
            rows << row;
        }
    }
    currentRow.clear();
}

// Reads the letters of a cell reference as a number in base 26 and returns the column counted from
// 0. AB12 gives 1 for A, then 1 * 26 + 2 = 28 for B, stops at the digit and returns 27. A
// reference that is empty or does not start with a capital letter gives column 0.
qint64 SheetXMLTextExtractor::columnIndex(QStringView reference) {
    qint64 n = 0;
    for (const QChar c : reference) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            break;
        // Capped after every letter, so a long run of letters cannot overflow and the result is at
        // most maxColumn.
        n = std::min<qint64>(n * 26 + (c.unicode() - 'A' + 1), maxColumn + 1);
    }
    return std::max<qint64>(n - 1, 0);
}

} // namespace OfficePreview
