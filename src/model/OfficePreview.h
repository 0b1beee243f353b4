#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Turns a previewed file into plain text for the preview panel's text view: Word documents and
// spreadsheets (zip packages whose members are read with /usr/bin/unzip) and plain-text files.
// Every function blocks until it is done and may run on any thread; none throws, a failure
// comes back as nothing, an empty list or false.
namespace OfficePreview {

inline constexpr qint64 memberByteLimit = 20 * 1024 * 1024;
inline constexpr qint64 memberListByteLimit = 16 * 1024 * 1024;
inline constexpr qint64 unzipReadSize = 1024 * 1024;
inline constexpr qint64 textFileByteLimit = 10 * 1024 * 1024;
inline constexpr int worksheetLimit = 8;
inline constexpr int worksheetRowLimit = 200;
// A run of unzip that takes longer than this is stuck (a pipe or a slow mount) and is killed.
inline constexpr int unzipTimeoutMs = 20000;

// What the text view holds at most: longer lines are continued on the next line, and text past
// the character limit is left out (an ellipsis line says so). The text view lays a line out
// whole on the window's thread, so one long line would freeze the window.
inline constexpr qsizetype displayLineLength = 1000;
inline constexpr qsizetype displayCharacterLimit = 10 * 1024 * 1024;

// The text the panel shows for the file at `path`: the document's text, the "not supported"
// text for a Word document or spreadsheet without readable text, or nothing when the file
// itself should be shown.
std::optional<QString> previewText(const QString& path);
// The same for the file at `path` (one the program opened, "/proc/self/fd/N") whose kind is told
// by `name`.
std::optional<QString> previewText(const QString& path, const QString& name);
// `text` within the display bounds above.
QString boundedForDisplay(const QString& text);

bool isWordDocument(const QString& path);
bool isSpreadsheet(const QString& path);
bool isTextFile(const QString& path);

std::optional<QString> readWordDocument(const QString& path);
std::optional<QString> readSpreadsheetDocument(const QString& path);
std::optional<QString> readTextFile(const QString& path);
// Decodes the bytes of a text file: UTF-8, UTF-16 (with a byte-order mark, or without one when
// its zero bytes show it), else ISO Latin-1.
QString decodeText(const QByteArray& bytes);

QStringList listZipEntries(const QString& path);
// The bytes of one member, whose name is taken literally (never as a pattern).
std::optional<QByteArray> readZipMember(const QString& path, const QString& memberName,
                                        qint64 byteLimit = memberByteLimit);
// Runs /usr/bin/unzip without a shell, terminal or input. Gives its standard output when it
// exits with 0 within `timeoutMs` and writes at most `byteLimit` bytes; it is killed as soon as
// its output passes the limit or the time is up.
std::optional<QByteArray> runUnzip(const QStringList& arguments, qint64 byteLimit,
                                   int timeoutMs = unzipTimeoutMs);
// A member name as a literal for unzip's name matching: wildcards, the escape character and a
// leading '-' (which would read as an option) are escaped.
QString escapedMemberName(const QString& name);

// The last non-empty piece of a qualified XML name split at ':'; the whole name when none.
QString localName(QStringView qualifiedName);

// Collects the text of a WordprocessingML part: runs, tabs, breaks and paragraph ends.
class WordXMLTextExtractor {
public:
    // False when the bytes are not well-formed XML.
    bool parse(const QByteArray& xml);

    // The lines of `text`, each trimmed, empty ones dropped, joined with "\n".
    QString normalizedText() const;

    QString text;
    bool isReadingText = false;
};

// Collects the shared strings of a workbook, in index order.
class SharedStringsXMLParser {
public:
    bool parse(const QByteArray& xml);

    QStringList strings;
    QString currentText;
    bool isReadingText = false;
};

// Collects the cached cell values of a worksheet row by row.
class SheetXMLTextExtractor {
public:
    // Columns past this one (XFD, the widest a workbook has) are folded into it, so a forged
    // reference cannot make a row absurdly long.
    static constexpr qint64 maxColumn = 16383;
    // The most text the kept rows hold together; the row that reaches it is cut there.
    static constexpr qint64 textCharacterLimit = 10'000'000;

    explicit SheetXMLTextExtractor(QStringList sharedStrings,
                                   int rowLimit = OfficePreview::worksheetRowLimit);

    bool parse(const QByteArray& xml);

    QString resolvedValue(const QString& cellText, const std::optional<QString>& type) const;
    void appendCurrentRow();
    static qint64 columnIndex(QStringView reference);

    QStringList sharedStrings;
    // Kept rows, each one's texts joined with a tab. Only the first `rowLimit` are stored, and
    // no more than `textCharacterLimit` characters in all; the rest of the sheet is still parsed.
    QStringList rows;
    QMap<qint64, QString> currentRow;
    qint64 currentCellColumn = 0;
    std::optional<QString> currentCellType;
    QString currentValue;
    bool isReadingValue = false;

private:
    int rowLimit_;
    qint64 keptCharacters_ = 0;
};

} // namespace OfficePreview
