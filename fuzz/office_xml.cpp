// Fuzzes the Office XML readers of the preview: the text of a Word part, a workbook's shared
// strings and a worksheet's cells. The XML comes out of a document the user was sent.
//
// The input holds up to three XML texts separated by NUL bytes (which XML cannot contain):
// a Word part, a shared-strings part and a worksheet. A single text is fed to all three.
#include "FuzzCheck.h"

#include "model/OfficePreview.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

using namespace OfficePreview;

namespace {

void checkWord(const QByteArray& xml) {
    WordXMLTextExtractor extractor;
    const bool ok = extractor.parse(xml);
    // Every character of the text stands for at least one byte of the part (a run's text, a
    // <tab/>, a <br/>, a paragraph's end): a small part never turns into a large text.
    FUZZ_CHECK(extractor.text.size() <= xml.size());
    const QString normalized = extractor.normalizedText();
    FUZZ_CHECK(normalized.size() <= extractor.text.size());
    FUZZ_CHECK(!normalized.startsWith(QLatin1Char('\n')) &&
               !normalized.endsWith(QLatin1Char('\n')));
    FUZZ_CHECK(!normalized.contains(QLatin1String("\n\n")));
    if (!ok)
        return;
    // Well-formed text parses the same the second time.
    WordXMLTextExtractor again;
    FUZZ_CHECK(again.parse(xml));
    FUZZ_CHECK_EQ(again.text, extractor.text);
}

QStringList checkSharedStrings(const QByteArray& xml) {
    SharedStringsXMLParser parser;
    const bool ok = parser.parse(xml);
    qsizetype total = 0;
    for (const QString& s : parser.strings)
        total += s.size();
    // Each string is closed by its own </si>; their texts come from the part's bytes.
    FUZZ_CHECK(parser.strings.size() <= xml.size() / 5);
    FUZZ_CHECK(total <= xml.size());
    return ok ? parser.strings : QStringList{};
}

void checkSheet(const QByteArray& xml, const QStringList& sharedStrings) {
    constexpr int rowLimit = 16;
    SheetXMLTextExtractor extractor(sharedStrings, rowLimit);
    extractor.parse(xml);
    FUZZ_CHECK(extractor.rows.size() <= rowLimit);
    qsizetype longestShared = 0;
    for (const QString& s : sharedStrings)
        longestShared = qMax(longestShared, s.size());
    // However many cells name the same long shared string, the kept text stays bounded.
    qsizetype kept = 0;
    for (const QString& row : extractor.rows)
        kept += row.size();
    FUZZ_CHECK(kept <= SheetXMLTextExtractor::textCharacterLimit);
    for (const QString& row : extractor.rows) {
        FUZZ_CHECK(!row.isEmpty());
        // A forged reference cannot make a row wider than the widest sheet, and its cells'
        // texts come from the sheet or from the shared strings.
        FUZZ_CHECK(row.count(QLatin1Char('\t')) <= SheetXMLTextExtractor::maxColumn +
                                                       xml.count('\t') +
                                                       sharedStrings.join(QString()).count(u'\t'));
        FUZZ_CHECK(row.size() <=
                   SheetXMLTextExtractor::maxColumn + xml.size() * (1 + longestShared));
    }
    for (const QString& reference : {QString::fromUtf8(xml.left(16)), QStringLiteral("XFD1"),
                                     QStringLiteral("ZZZZZZZZZZZZZZZZ9")}) {
        const qint64 column = SheetXMLTextExtractor::columnIndex(reference);
        FUZZ_CHECK(column >= 0 && column <= SheetXMLTextExtractor::maxColumn);
    }
}

void checkNames(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes.left(256));
    const QString name = localName(text);
    FUZZ_CHECK(name.size() <= text.size());
    // The last non-empty piece between colons, or the whole name when there is none.
    if (text.contains(QRegularExpression(QStringLiteral("[^:]"))))
        FUZZ_CHECK(!name.isEmpty() && !name.contains(QLatin1Char(':')) && text.contains(name));
    else
        FUZZ_CHECK_EQ(name, text);
    // A member name handed to unzip is always a literal: no unescaped wildcard, and never
    // an option.
    const QString escaped = escapedMemberName(text);
    FUZZ_CHECK(!escaped.startsWith(QLatin1Char('-')));
    QString unescaped;
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        QChar c = escaped[i];
        if (c == QLatin1Char('\\')) {
            FUZZ_CHECK(i + 1 < escaped.size());
            c = escaped[++i];
        } else {
            FUZZ_CHECK(c != QLatin1Char('*') && c != QLatin1Char('?') && c != QLatin1Char('[') &&
                       c != QLatin1Char(']'));
        }
        unescaped += c;
    }
    FUZZ_CHECK_EQ(unescaped, text);
    // A text file's bytes always decode to something no longer than they are.
    FUZZ_CHECK(decodeText(bytes).size() <= bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> parts = bytes.split('\0');
    const QByteArray& word = parts.value(0);
    const QByteArray& shared = parts.size() > 1 ? parts[1] : parts.value(0);
    const QByteArray& sheet = parts.size() > 2 ? parts[2] : parts.value(0);
    checkWord(word);
    checkSheet(sheet, checkSharedStrings(shared));
    checkNames(bytes);
    return 0;
}
