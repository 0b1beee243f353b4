/*
 * Exercises the document preview readers against real zip packages and plain files written into a
 * temporary folder. The package tests build their input with makeZip or, for the oversized part, a
 * Python script, then go through readWordDocument, readSpreadsheetDocument or previewText, while
 * other tests feed XML straight to the extractor classes. The readers answer nullopt when nothing
 * can be shown, and previewText turns that into a localized "unsupported" text for Word files and
 * spreadsheets but leaves it nullopt for an oversized text file. The external tools zip and
 * python3 must be installed, besides the unzip that the reading side runs.
 */
#include "model/OfficePreview.h"

#include "support/TestSupport.h"
#include "text/L10n.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QtConcurrent>

#include <sys/stat.h>

using namespace OfficePreview;
using testsupport::makeTempDir;
using testsupport::run;
using testsupport::writeFile;

namespace {

using Members = QList<std::pair<QString, QByteArray>>;

// Builds a zip package with `zip`, member names taken literally.
QString makeZip(const QString& zipPath, const Members& members) {
    // The members first become ordinary files here, because zip packs files from disk. Running it
    // with this folder as working directory makes the stored names relative, such as
    // "word/document.xml".
    const QString staging = makeTempDir(QStringLiteral("staging"));
    QStringList names;
    for (const auto& [name, bytes] : members) {
        writeFile(staging + QLatin1Char('/') + name, bytes);
        names << name;
    }
    // zip does not create the folder its archive goes into.
    QDir().mkpath(QFileInfo(zipPath).absolutePath());
    // -nw turns off zip's own wildcard handling, so a member called "s*.xml" packs that one file
    // and not its neighbours. The "--" ends the options, without which the member "-d" would be
    // taken as a switch. -X leaves out extra file attributes.
    const auto result = run(QStringLiteral("zip"),
                            QStringList{QStringLiteral("-q"), QStringLiteral("-X"),
                                        QStringLiteral("-nw"), zipPath, QStringLiteral("--")} +
                                names,
                            staging);
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
    // used in a function that returns one. The path therefore comes back even after a failed zip.
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    QDir(staging).removeRecursively();
    return zipPath;
}

// The body goes in unescaped, so callers pass finished markup with the w: prefix declared here and
// escape any literal text themselves.
QByteArray wordDocument(const QByteArray& body) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
           body + "</w:body></w:document>";
}

QByteArray worksheet(const QByteArray& rows) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
           rows + "</sheetData></worksheet>";
}

// A cell with t="s" names one of these strings by its position, so list order matters: the first
// string is index 0. Escaping keeps characters such as "<" in a string from becoming markup.
QByteArray sharedStrings(const QStringList& strings) {
    QByteArray xml = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    for (const QString& s : strings)
        xml += "<si><t>" + s.toHtmlEscaped().toUtf8() + "</t></si>";
    return xml + "</sst>";
}

// One row of inline numbers, cells A.. in order.
QByteArray numberRow(int row, const QList<int>& values) {
    QByteArray xml = "<row r=\"" + QByteArray::number(row) + "\">";
    for (qsizetype i = 0; i < values.size(); ++i) {
        // The column is a single letter, so this works for at most 26 values. Row 3 with {7, 8}
        // gives A3 = 7 and B3 = 8.
        xml += "<c r=\"" + QByteArray(1, char('A' + i)) + QByteArray::number(row) + "\"><v>" +
               QByteArray::number(values[i]) + "</v></c>";
    }
    return xml + "</row>";
}

// gtest constructs a new fixture for each test, so dir is made anew every time and the same file
// name can be used in several tests.
class OfficePreviewTest : public ::testing::Test {
protected:
    QString dir = makeTempDir(QStringLiteral("preview"));
    QString path(const QString& name) const { return dir + QLatin1Char('/') + name; }
};

} // namespace

// ---- Word documents

TEST_F(OfficePreviewTest, WordParagraphsTabsAndBreaks) {
    // Covers one rule per paragraph. The trailing space of "second " is trimmed, the empty and the
    // blank paragraph leave no line, two breaks in a row shrink to one and the final w:cr
    // disappears. Field instructions and deleted text are skipped, while escaped markup comes out
    // as literal characters. The indentation between elements must not show up either.
    const QByteArray body = R"(
        <w:p><w:r><w:t>First</w:t></w:r><w:r><w:tab/><w:t xml:space="preserve">second </w:t></w:r></w:p>
        <w:p/>
        <w:p><w:r><w:t>Line</w:t><w:br/><w:br/><w:t>after breaks</w:t><w:cr/></w:r></w:p>
        <w:p><w:r><w:instrText>PAGE \* MERGEFORMAT</w:instrText><w:delText>gone</w:delText>
             <w:t>A &amp; B &lt;b&gt;not bold&lt;/b&gt;</w:t></w:r></w:p>
        <w:p><w:r><w:t>	  </w:t></w:r></w:p>)";
    makeZip(path(QStringLiteral("doc.docx")),
            {{QStringLiteral("word/document.xml"), wordDocument(body)}});

    EXPECT_EQ(readWordDocument(path(QStringLiteral("doc.docx"))),
              QStringLiteral("First\tsecond\nLine\nafter breaks\nA & B <b>not bold</b>"));
}

TEST_F(OfficePreviewTest, WordPartsJoinedAndMissingOrBrokenPartsSkipped) {
    const Members members = {
        {QStringLiteral("word/document.xml"),
         wordDocument("<w:p><w:r><w:t>Body</w:t></w:r></w:p>")},
        // No footnotes; endnotes that are not well-formed; comments with text.
        {QStringLiteral("word/endnotes.xml"), "<w:endnotes><w:p><w:t>lost</w:p>"},
        {QStringLiteral("word/comments.xml"),
         "<w:comments xmlns:w=\"x\"><w:comment><w:p><w:r><w:t>Remark</w:t></w:r></w:p>"
         "</w:comment></w:comments>"},
    };
    // The upper-case "b.DOTM" checks that the extension is matched without regard to case.
    for (const char* name : {"a.docx", "b.DOTM", "c.docm", "d.dotx"})
        makeZip(path(QString::fromLatin1(name)), members);

    // Parts are joined by a blank line. "lost" stands before the point where the endnotes break,
    // yet it must not appear: a part that fails to parse contributes nothing, and reading goes on
    // with the comments. Those declare a different namespace address for w, so elements cannot be
    // matched by that address.
    for (const char* name : {"a.docx", "b.DOTM", "c.docm", "d.dotx"})
        EXPECT_EQ(readWordDocument(path(QString::fromLatin1(name))),
                  QStringLiteral("Body\n\nRemark"))
            << name;
}

TEST_F(OfficePreviewTest, WordWithoutTextFallsBackToTheUnsupportedText) {
    // The content is a valid document that would read as "Body" under a .docx name, so only the
    // .doc extension can be the reason for the nullopt.
    makeZip(path(QStringLiteral("old.doc")),
            {{QStringLiteral("word/document.xml"),
              wordDocument("<w:p><w:r><w:t>Body</w:t></w:r></w:p>")}});
    makeZip(path(QStringLiteral("empty.docx")),
            {{QStringLiteral("word/document.xml"), wordDocument("<w:p/>")}});
    writeFile(path(QStringLiteral("notzip.docx")), "plain bytes");

    // "missing.docx" is never created. isWordDocument still accepts it because it judges the name
    // alone, which is what lets previewText choose the Word message for a file it cannot read.
    for (const char* name : {"old.doc", "empty.docx", "notzip.docx", "missing.docx"}) {
        const QString file = path(QString::fromLatin1(name));
        EXPECT_TRUE(isWordDocument(file));
        EXPECT_EQ(readWordDocument(file), std::nullopt) << name;
        EXPECT_EQ(previewText(file), L10n::s(QStringLiteral("preview.wordUnsupported")));
    }
}

// ---- Spreadsheets

TEST_F(OfficePreviewTest, SpreadsheetCellsSharedStringsAndGaps) {
    // Row 1 skips B1, so two tabs separate its values. Row 3 holds index 5 into a list of three
    // and a non-number, and both are shown as written. Row 4 shows the stored result 7, not the
    // formula. Row 5 has no value and leaves no line. In row 6 the later A6 replaces the earlier
    // one, and the cell without a reference in row 7 lands in the first column.
    const QByteArray rows = R"(
        <row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row>
        <row r="2"><c r="B2"><v> 42 </v></c></row>
        <row r="3"><c r="A3" t="s"><v>5</v></c><c r="B3" t="s"><v>x</v></c>
                   <c r="C3" t="inlineStr"><is><t>inline</t></is></c></row>
        <row r="4"><c r="A4"><v>   </v></c><c r="B4" t="str"><f>SUM(A1)</f><v>7</v></c></row>
        <row r="5"><c r="A5"><v> </v></c><c r="B5"><f>NOW()</f></c></row>
        <row r="6"><c r="A6"><v>old</v></c><c r="A6"><v>new</v></c></row>
        <row r="7"><c><v>no reference</v></c></row>)";
    makeZip(path(QStringLiteral("book.xlsx")),
            {{QStringLiteral("xl/sharedStrings.xml"),
              sharedStrings({QStringLiteral("x"), QStringLiteral("y "), QStringLiteral("z")})},
             {QStringLiteral("xl/worksheets/sheet1.xml"), worksheet(rows)}});

    // "y " keeps its trailing space because shared strings are taken as they are, whereas the
    // plain value " 42 " is trimmed.
    EXPECT_EQ(readSpreadsheetDocument(path(QStringLiteral("book.xlsx"))),
              QStringLiteral("Sheet 1\n"
                             "x\t\ty \n"
                             "\t42\n"
                             "5\tx\tinline\n"
                             "\t7\n"
                             "new\n"
                             "no reference"));
}

TEST_F(OfficePreviewTest, SpreadsheetSheetOrderAndLimits) {
    Members members;
    // Every sheet holds its own file number, so the expected text reveals which file ended up
    // under which heading: "Sheet 2" shows 10 because sheet10.xml sorts before sheet2.xml.
    for (int i = 1; i <= 12; ++i)
        members.append(
            {QStringLiteral("xl/worksheets/sheet%1.xml").arg(i), worksheet(numberRow(1, {i}))});
    // Not worksheets by name.
    members.append({QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"), "<r/>"});
    // A chart sheet lies outside xl/worksheets/. If it were counted it would sort first and put 99
    // at the top.
    members.append({QStringLiteral("xl/chartsheets/sheet1.xml"), worksheet(numberRow(1, {99}))});
    makeZip(path(QStringLiteral("many.xlsx")), members);

    // Name order: 1, 10, 11, 12, 2, 3, 4, 5 — and no more than eight.
    EXPECT_EQ(readSpreadsheetDocument(path(QStringLiteral("many.xlsx"))),
              QStringLiteral("Sheet 1\n1\n\nSheet 2\n10\n\nSheet 3\n11\n\nSheet 4\n12\n\n"
                             "Sheet 5\n2\n\nSheet 6\n3\n\nSheet 7\n4\n\nSheet 8\n5"));

    // An empty sheet leaves a gap in the numbering; 500 rows show the first 200.
    QByteArray longRows;
    // Row r holds r and -r, which makes the last kept row easy to recognise: row 200 reads "200",
    // a tab, "-200".
    for (int r = 1; r <= 500; ++r)
        longRows += numberRow(r, {r, -r});
    makeZip(path(QStringLiteral("rows.xlsm")),
            {{QStringLiteral("xl/worksheets/sheet1.xml"), worksheet("")},
             {QStringLiteral("xl/worksheets/sheet2.xml"), worksheet(longRows)},
             {QStringLiteral("xl/worksheets/sheet3.xml"), "<broken"}});
    const auto text = readSpreadsheetDocument(path(QStringLiteral("rows.xlsm")));
    // Fatal, because text is dereferenced next. The size check below is fatal as well, since
    // lines[1] must exist.
    ASSERT_TRUE(text);
    const QStringList lines = text->split(QLatin1Char('\n'));
    // One heading and 200 rows. The broken third sheet adds neither a heading nor an error.
    ASSERT_EQ(lines.size(), 201);
    EXPECT_EQ(lines.first(), QStringLiteral("Sheet 2"));
    EXPECT_EQ(lines[1], QStringLiteral("1\t-1"));
    EXPECT_EQ(lines.last(), QStringLiteral("200\t-200"));
}

// A sheet whose only cell is blank yields no rows, and a lone "Sheet 1" heading must not pass for
// content, so the result is nullopt.
TEST_F(OfficePreviewTest, SpreadsheetWithoutTextFallsBackToTheUnsupportedText) {
    makeZip(path(QStringLiteral("blank.xltx")),
            {{QStringLiteral("xl/worksheets/sheet1.xml"),
              worksheet("<row r=\"1\"><c r=\"A1\"><v> </v></c></row>")}});
    const QString file = path(QStringLiteral("blank.xltx"));
    EXPECT_EQ(readSpreadsheetDocument(file), std::nullopt);
    EXPECT_EQ(previewText(file), L10n::s(QStringLiteral("preview.spreadsheetUnsupported")));
}

// Letters are digits 1 to 26 in base 26, less one at the end: XFD is 24*676 + 6*26 + 4 - 1 =
// 16383. Reading stops at the first character outside A to Z, so "AZ$" gives 51, and "1A" and "a1"
// give 0 for lack of leading capitals. The long run of Z would overflow any integer and is held at
// maxColumn.
TEST(SheetXMLTextExtractorTest, ColumnIndex) {
    const std::pair<const char*, qint64> cases[] = {
        {"A1", 0},   {"Z9", 25},
        {"AA3", 26}, {"XFD1", 16383},
        {"", 0},     {"1A", 0},
        {"a1", 0},   {"B", 1},
        {"AZ$", 51}, {"ZZZZZZZZZZZZZZZZZZZZ1", SheetXMLTextExtractor::maxColumn},
    };
    for (const auto& [reference, column] : cases)
        EXPECT_EQ(SheetXMLTextExtractor::columnIndex(QString::fromLatin1(reference)), column)
            << reference;
}

TEST(SheetXMLTextExtractorTest, FarColumnsStayBounded) {
    SheetXMLTextExtractor extractor({});
    ASSERT_TRUE(extractor.parse(worksheet(
        R"(<row><c r="A1"><v>a</v></c><c r="ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ1"><v>b</v></c></row>)")));
    ASSERT_EQ(extractor.rows.size(), 1);
    // "a" in column 0, maxColumn tabs up to the clamped column, then "b". Without the clamp the
    // gap would be filled with a practically endless run of tabs.
    EXPECT_EQ(extractor.rows[0].size(), 1 + SheetXMLTextExtractor::maxColumn + 1);
    EXPECT_TRUE(extractor.rows[0].endsWith(QStringLiteral("\t\tb")));
}

TEST(XmlExtractorTest, ADocumentTypeDeclarationIsRefusedBeforeItsEntitiesExpand) {
    // 300 bytes whose nested entities would make 32,000 characters; scaled up, a part of a
    // few megabytes would take gigabytes.
    const QByteArray bomb =
        R"(<?xml version="1.0"?><!DOCTYPE w:document [<!ENTITY a ")" + QByteArray(100, 'x') +
        R"("><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;">]>)"
        R"(<w:document xmlns:w="u"><w:p><w:r><w:t>&c;&c;&c;&c;&c;&c;&c;&c;</w:t></w:r></w:p>)"
        R"(</w:document>)";
    // Entity a is 100 characters, b is ten of a, c is four of b, and the text names c eight times:
    // 100*10*4*8 = 32,000. An empty text shows that parsing stopped at the declaration, before the
    // body was reached.
    WordXMLTextExtractor word;
    EXPECT_FALSE(word.parse(bomb));
    EXPECT_TRUE(word.text.isEmpty());
    SharedStringsXMLParser shared;
    // The same input with its elements renamed to those the shared strings parser collects, so the
    // empty list is not merely due to unknown tags. replace() changes its object in place, hence
    // the copy.
    EXPECT_FALSE(shared.parse(QByteArray(bomb).replace("w:t", "t").replace("w:p", "si")));
    EXPECT_TRUE(shared.strings.isEmpty());
    // Predefined entities and character references are no declaration and still read.
    WordXMLTextExtractor plain;
    ASSERT_TRUE(plain.parse(R"(<w:document xmlns:w="u"><w:p><w:r><w:t>&amp;&#x4E2D;</w:t>)"
                            R"(</w:r></w:p></w:document>)"));
    EXPECT_EQ(plain.normalizedText(), QStringLiteral("&\u4E2D"));
}

TEST(SheetXMLTextExtractorTest, CellsNamingOneLongSharedStringStayWithinTheTextLimit) {
    // 3,000 cells naming one 10,000-character string would spell out 30 million characters.
    const QString longString(10'000, QLatin1Char('s'));
    QByteArray row = "<row>";
    for (int i = 0; i < 3000; ++i) {
        // Builds distinct three-letter columns in rising order: i = 0 gives AAA, 27 gives ABB and
        // 2999 gives ELJ. Distinct columns matter because a repeated reference would replace the
        // earlier cell instead of adding text.
        const QByteArray column = QByteArray(1, char('A' + i / 26 / 26 % 26)) +
                                  char('A' + i / 26 % 26) + char('A' + i % 26);
        row += R"(<c r=")" + column + R"(1" t="s"><v>0</v></c>)";
    }
    row += "</row>";
    SheetXMLTextExtractor extractor({longString});
    // The row is given twice to show that the limit spans the whole sheet and does not start again
    // with a new row. Parsing still succeeds; the surplus is dropped without an error.
    ASSERT_TRUE(extractor.parse(worksheet(row + row)));
    qint64 total = 0;
    for (const QString& kept : extractor.rows)
        total += kept.size();
    // The sum includes the tabs between cells, so gaps count towards the limit just as text does.
    EXPECT_EQ(total, SheetXMLTextExtractor::textCharacterLimit);
    ASSERT_FALSE(extractor.rows.isEmpty());
    // Two neighbouring cells appear complete, so the limit bounds the total and does not shorten
    // single strings.
    EXPECT_TRUE(extractor.rows.first().contains(longString + QLatin1Char('\t') + longString));
}

TEST(XmlExtractorTest, LocalNamesAndMarkupAsText) {
    // The result is the last non-empty piece between colons: "a:b:c" gives "c" and "t:" gives "t".
    // A name made of colons alone has no such piece and comes back unchanged.
    EXPECT_EQ(localName(u"w:t"), QStringLiteral("t"));
    EXPECT_EQ(localName(u"t"), QStringLiteral("t"));
    EXPECT_EQ(localName(u"a:b:c"), QStringLiteral("c"));
    EXPECT_EQ(localName(u"t:"), QStringLiteral("t"));
    EXPECT_EQ(localName(u"::"), QStringLiteral("::"));

    // Shared strings: runs concatenated untrimmed, markup in text kept as text.
    SharedStringsXMLParser parser;
    ASSERT_TRUE(parser.parse(R"(<x:sst xmlns:x="u"><x:si><x:r><x:t> a </x:t></x:r>)"
                             R"(<x:r><x:t>&lt;i&gt;</x:t></x:r></x:si><x:si/></x:sst>)"));
    // The empty x:si must still take a place in the list. Skipping it would shift the index of
    // every string after it and make cells show the wrong text.
    EXPECT_EQ(parser.strings, (QStringList{QStringLiteral(" a <i>"), QString()}));
    EXPECT_FALSE(SharedStringsXMLParser().parse("<sst><si>"));
}

// ---- Text files

TEST_F(OfficePreviewTest, TextFileEncodings) {
    const QString sample = QStringLiteral("caf\u00e9 \u00fcber \u4e2d\u6587\n");
    const QString latin = QStringLiteral("caf\u00e9 na\u00efve"); // even length
    // A byte order mark decides the encoding and is not part of the text. Without one, UTF-16 has
    // to be told from its bytes, and text that is not valid UTF-8 is read as Latin-1. The first
    // Latin-1 sample has an even length so that its bytes could pass for UTF-16 units; the second
    // has three bytes. The sample with a zero byte passes its length of 12 because a plain C
    // string would end at that byte.
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"utf8.txt", sample.toUtf8(), sample},
        {"bom8.txt", "\xEF\xBB\xBF" + sample.toUtf8(), sample},
        {"le.txt", QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)(sample),
         sample},
        {"be.txt", QStringEncoder(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom)(sample),
         sample},
        {"bare-le.txt", QStringEncoder(QStringEncoder::Utf16LE)(QStringLiteral("plain text")),
         QStringLiteral("plain text")},
        {"latin1.txt", latin.toLatin1(), latin},
        {"odd-latin1.txt", QStringLiteral("\u00e9t\u00e9").toLatin1(),
         QStringLiteral("\u00e9t\u00e9")},
        {"empty.txt", QByteArray(), QString()},
        // A stray zero byte does not make UTF-8 into UTF-16.
        {"nul.txt", QByteArray("ab\0d caf\xC3\xA9 x", 12),
         QString::fromUtf8(QByteArray("ab\0d caf\xC3\xA9 x", 12))},
    };
    for (const auto& c : cases) {
        const QString file = path(QString::fromLatin1(c.name));
        writeFile(file, c.bytes);
        // An empty file must give an empty string, not nullopt, which would mean that it could not
        // be read.
        EXPECT_EQ(readTextFile(file), c.text) << c.name;
    }
}

TEST_F(OfficePreviewTest, TextFileSizeLimit) {
    const QString atLimit = path(QStringLiteral("at.log"));
    const QString overLimit = path(QStringLiteral("over.log"));
    // The limit is inclusive: a file of exactly this size is read whole, and one more byte refuses
    // it instead of cutting it short.
    writeFile(atLimit, QByteArray(textFileByteLimit, 'a'));
    writeFile(overLimit, QByteArray(textFileByteLimit + 1, 'a'));

    const auto text = readTextFile(atLimit);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), textFileByteLimit);
    EXPECT_EQ(readTextFile(overLimit), std::nullopt);
    // Text files have no "unsupported" message to fall back on, so the nullopt reaches the caller.
    EXPECT_EQ(previewText(overLimit), std::nullopt);
}

// The text view lays each line out whole on the window's thread: a text of one 10 MiB line
// froze the window for half a minute. The text it gets is cut into lines of bounded length,
// with nothing lost, and bounded in all.
TEST_F(OfficePreviewTest, PreviewTextIsBoundedForTheTextView) {
    const QString oneLine = path(QStringLiteral("one-line.log"));
    writeFile(oneLine, QByteArray(textFileByteLimit, 'x'));
    const auto text = previewText(oneLine);
    ASSERT_TRUE(text);
    const QStringList lines = text->split(QLatin1Char('\n'));
    // Division rounded up: 10 characters in lines of at most 4 would make (10 + 3) / 4 = 3 lines.
    EXPECT_EQ(lines.size(), (textFileByteLimit + displayLineLength - 1) / displayLineLength);
    for (const QString& line : lines)
        ASSERT_LE(line.size(), displayLineLength);
    // With the added line breaks taken out the original length must remain, which shows that
    // cutting only inserts breaks.
    EXPECT_EQ(QString(*text).remove(QLatin1Char('\n')).size(), textFileByteLimit);

    // One visible character but two UTF-16 units, which QString counts as size 2. Cutting between
    // them would leave two invalid halves.
    const QString pair = QStringLiteral("\U0001F600");
    struct Case {
        const char* name;
        QString text;
        QString bounded;
    };
    const QString longLine(displayLineLength, QLatin1Char('a'));
    // In the last case one unit is still free on the line but the pair needs two, so the break
    // comes early and the first line ends one short of displayLineLength.
    const Case cases[] = {
        {"short lines stay", QStringLiteral("a\nb\n"), QStringLiteral("a\nb\n")},
        {"a line at the length stays", longLine + QStringLiteral("\nb"),
         longLine + QStringLiteral("\nb")},
        {"one more goes on", longLine + QStringLiteral("bc\nd"),
         longLine + QStringLiteral("\nbc\nd")},
        {"a pair is never split", longLine.left(displayLineLength - 1) + pair,
         longLine.left(displayLineLength - 1) + QStringLiteral("\n") + pair},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boundedForDisplay(c.text), c.bounded) << c.name;

    // Past the character limit the rest is left out, and a last line says so.
    const QString huge = QString(displayCharacterLimit + 5, QLatin1Char('\n'));
    const QString cut = boundedForDisplay(huge);
    // The two extra characters are the line break and the ellipsis that mark the cut; they come on
    // top of the limit.
    EXPECT_EQ(cut.size(), displayCharacterLimit + 2);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("\n…")));
    // A pair the limit would cut in half is left out whole.
    const QString breaks(displayCharacterLimit - 1, QLatin1Char('\n'));
    const QString beforePair = boundedForDisplay(breaks + pair);
    // One unit is left below the limit and the pair needs two, so limit - 1 breaks are kept and
    // the two-character mark is added: limit + 1. The last three characters are the final kept
    // break and that mark.
    EXPECT_EQ(beforePair.size(), displayCharacterLimit + 1);
    EXPECT_EQ(beforePair.right(3), QStringLiteral("\n\n…"));
}

TEST_F(OfficePreviewTest, SpecialFilesAreNotRead) {
    // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never reaches an
    // end, so a reader that opened either like a regular file would hang. The link shows that what
    // counts is the target, not the harmless name.
    const QString fifo = path(QStringLiteral("pipe.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zeroLink = path(QStringLiteral("zero.txt"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zeroLink));
    const QString fifoPackage = path(QStringLiteral("pipe.docx"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoPackage).constData(), 0600), 0);
    QDir().mkpath(path(QStringLiteral("folder.txt")));

    EXPECT_EQ(readTextFile(fifo), std::nullopt);
    EXPECT_EQ(readTextFile(zeroLink), std::nullopt);
    EXPECT_EQ(readTextFile(path(QStringLiteral("folder.txt"))), std::nullopt);
    EXPECT_EQ(readWordDocument(fifoPackage), std::nullopt);
    // The listing reports failure as an empty list, not as nullopt like the readers.
    EXPECT_TRUE(listZipEntries(fifoPackage).isEmpty());
}

TEST(OfficePreviewKindsTest, WhichFilesAreText) {
    for (const char* name : {"a.txt", "b.PY", "c.swift", "d.tsx", "e.plist", "f.toml", "g.md",
                             "h.csv", "i.html", "j.xml", "k.yml"})
        EXPECT_TRUE(isTextFile(QString::fromLatin1(name))) << name;
    // SVG is XML underneath but does not count as text, and neither does a name without an
    // extension.
    for (const char* name : {"a.png", "b.pdf", "c.zip", "d.svg", "noext", "e.docx"})
        EXPECT_FALSE(isTextFile(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(isSpreadsheet(QStringLiteral("A.XLSX")));
    // The older .xls is not a spreadsheet here, while the older Word extensions .doc and .dot do
    // count as Word documents and so get the Word message.
    EXPECT_FALSE(isSpreadsheet(QStringLiteral("a.xls")));
    EXPECT_TRUE(isWordDocument(QStringLiteral("a.Dot")));
}

// ---- unzip runs

TEST_F(OfficePreviewTest, MemberOutputLimitIsExact) {
    const QString zip = makeZip(path(QStringLiteral("limit.zip")),
                                {{QStringLiteral("m.bin"), QByteArray(3000, 'q')}});
    EXPECT_EQ(readZipMember(zip, QStringLiteral("m.bin"), 3000), QByteArray(3000, 'q'));
    // One byte too many gives nullopt, never the first 2999 bytes, so a caller cannot mistake a
    // truncated part for a complete one.
    EXPECT_EQ(readZipMember(zip, QStringLiteral("m.bin"), 2999), std::nullopt);
    EXPECT_EQ(readZipMember(zip, QStringLiteral("absent"), 3000), std::nullopt);
    EXPECT_EQ(listZipEntries(zip), QStringList{QStringLiteral("m.bin")});
}

TEST_F(OfficePreviewTest, MemberNamesAndPackagePathsAreLiteral) {
    // unzip treats *, ?, brackets and backslashes in a member name as a pattern, and a leading
    // dash as an option. s1.xml is the decoy: "s[1].xml", "s*.xml" and "s?.xml" would all match
    // it, and the distinct contents show which member was really read.
    const QString zip =
        makeZip(path(QStringLiteral("names.zip")), {{QStringLiteral("s1.xml"), "one"},
                                                    {QStringLiteral("s[1].xml"), "bracket"},
                                                    {QStringLiteral("s*.xml"), "star"},
                                                    {QStringLiteral("s?.xml"), "question"},
                                                    {QStringLiteral("a\\b"), "backslash"},
                                                    {QStringLiteral("-d"), "dash"}});
    const std::pair<const char*, QByteArray> cases[] = {
        {"s1.xml", "one"},      {"s[1].xml", "bracket"}, {"s*.xml", "star"},
        {"s?.xml", "question"}, {"a\\b", "backslash"},   {"-d", "dash"},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(readZipMember(zip, QString::fromLatin1(name)), bytes) << name;
    // As a pattern this would find s1.xml; as a literal name it matches no member.
    EXPECT_EQ(readZipMember(zip, QStringLiteral("s[0-9].xml")), std::nullopt);

    // A package path is never a pattern either: "b*k.xlsx" must not also match "book.xlsx".
    const auto sheetBook = [](const char* value) {
        return Members{{QStringLiteral("xl/worksheets/sheet1.xml"),
                        worksheet(R"(<row><c r="A1" t="inlineStr"><is><t>)" + QByteArray(value) +
                                  "</t></is></c></row>")}};
    };
    makeZip(path(QStringLiteral("b*k.xlsx")), sheetBook("starred"));
    makeZip(path(QStringLiteral("book.xlsx")), sheetBook("plain"));
    // Read as a pattern, "[1]" would look for "-x1.xlsx", which is never created, so the package
    // would not be found.
    makeZip(path(QStringLiteral("-x[1].xlsx")), sheetBook("dash"));
    EXPECT_EQ(readSpreadsheetDocument(path(QStringLiteral("b*k.xlsx"))),
              QStringLiteral("Sheet 1\nstarred"));
    EXPECT_EQ(readSpreadsheetDocument(path(QStringLiteral("-x[1].xlsx"))),
              QStringLiteral("Sheet 1\ndash"));

    // A worksheet whose name holds brackets is read as itself, not as the pattern "sheet1".
    makeZip(path(QStringLiteral("brackets.xlsx")),
            {{QStringLiteral("xl/worksheets/sheet[1].xml"), worksheet(numberRow(1, {7}))}});
    EXPECT_EQ(readSpreadsheetDocument(path(QStringLiteral("brackets.xlsx"))),
              QStringLiteral("Sheet 1\n7"));
}

TEST_F(OfficePreviewTest, DecompressionBombIsCutOff) {
    // A document part of about 4 GB of zeros in a package of a few MB: deflate blocks of one
    // zeroed MiB, flushed so that every block is byte-for-byte the same.
    const QString bomb = path(QStringLiteral("bomb.docx"));
    // Raw deflate without a header is what zip stores. The full flush ends a block on a byte
    // boundary and forgets earlier data, so copies of it can be joined, and the empty stream at
    // the end supplies the final block. 4000 MiB is 4,194,304,000 bytes, just below 2^32, so the
    // size still fits the 32-bit header fields.
    const QString script = QStringLiteral(R"(
import struct, sys, zlib
c = zlib.compressobj(9, zlib.DEFLATED, -15)
block = c.compress(bytes(1 << 20)) + c.flush(zlib.Z_FULL_FLUSH)
count = 4000
data = block * count + zlib.compressobj(9, zlib.DEFLATED, -15).flush()
name = b"word/document.xml"
size = count << 20
crc = 0
head = struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, 0, 8, 0, 0, crc, len(data), size,
                   len(name), 0) + name
central = struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 20, 0, 8, 0, 0, crc, len(data),
                      size, len(name), 0, 0, 0, 0, 0, 0) + name
end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, 1, 1, len(central),
                  len(head) + len(data), 0)
with open(sys.argv[1], "wb") as f:
    f.write(head + data + central + end)
)");
    const auto made = run(QStringLiteral("python3"), {QStringLiteral("-c"), script, bomb});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    // Confirms that the package itself is small, so a limit on the package's size on disk would
    // not catch it; only the amount of unpacked output can.
    ASSERT_LT(QFileInfo(bomb).size(), 8 * 1024 * 1024);

    EXPECT_EQ(readZipMember(bomb, QStringLiteral("word/document.xml")), std::nullopt);
    EXPECT_EQ(previewText(bomb), L10n::s(QStringLiteral("preview.wordUnsupported")));
}

TEST_F(OfficePreviewTest, StuckUnzipIsEndedByTheTimeLimit) {
    // unzip waits forever to open a FIFO nobody writes to.
    const QString fifo = path(QStringLiteral("stuck.zip"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // runUnzip is called directly, without the readers in front of it. The wait for a writer would
    // never end by itself, so the call returns only because the process is stopped.
    EXPECT_EQ(runUnzip({QStringLiteral("-p"), fifo, QStringLiteral("m")}, 1000, 300), std::nullopt);
}

TEST_F(OfficePreviewTest, ReadersRunOnWorkerThreads) {
    QStringList files;
    for (int i = 0; i < 8; ++i) {
        files << makeZip(
            path(QStringLiteral("doc%1.docx").arg(i)),
            {{QStringLiteral("word/document.xml"),
              wordDocument("<w:p><w:r><w:t>" + QByteArray::number(i) + "</w:t></w:r></w:p>")}});
    }
    // blockingMapped holds this thread until all results are in, so no event loop runs here
    // meanwhile and a reader that needed one on the main thread would deadlock. Results keep the
    // order of the input, which is why texts[i] can be compared with i.
    const QList<std::optional<QString>> texts =
        QtConcurrent::blockingMapped(files, [](const QString& file) { return previewText(file); });
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(texts[i], QString::number(i));
}
