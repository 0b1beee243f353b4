// Fuzzes the ".strings" table reader and the placeholder filler it feeds.
//
// The input is the bytes of a table file. Every pair read from it is then used twice over as a
// pattern and an argument for fillPlaceholder(), so a seed that is a real string table drives
// both readers with realistic texts.
#include "FuzzCheck.h"

#include "text/L10n.h"

#include <QHash>
#include <QList>
#include <QStringEncoder>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// Writes a table back in the file format, every character outside printable ASCII as \uXXXX, so
// reading the result must give back exactly the same pairs, lone surrogates and NULs included.
QByteArray writeTable(const QHash<QString, QString>& table) {
    auto quote = [](const QString& s) {
        QByteArray out = "\"";
        for (QChar c : s) {
            const char16_t u = c.unicode();
            if (u == u'"' || u == u'\\') {
                out += '\\';
                out += char(u);
            } else if (u >= 0x20 && u < 0x7F) {
                out += char(u);
            } else {
                out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
            }
        }
        return out + "\"";
    };
    QStringList keys = table.keys();
    std::sort(keys.begin(), keys.end());
    QByteArray out = "/* written back */\n";
    for (const QString& key : keys)
        out += quote(key) + " = " + quote(table.value(key)) + "; // pair\n";
    return out;
}

bool hasBom(const QByteArray& bytes) {
    return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") ||
           bytes.startsWith("\xEF\xBB\xBF");
}

// The argument is inserted literally and at most once, and nothing else about the result
// depends on it: filling with a marker and then swapping the marker for the argument gives the
// same text as filling with the argument.
void checkFill(const QString& pattern, const QString& argument) {
    static const QString marker = QStringLiteral("\uE000\uE001\uE002");
    if (pattern.contains(marker) || argument.contains(marker))
        return;
    const QString withMarker = L10n::fillPlaceholder(pattern, marker);
    const QString filled = L10n::fillPlaceholder(pattern, argument);
    FUZZ_CHECK(withMarker.count(marker) <= 1);
    FUZZ_CHECK(filled.size() <= pattern.size() + argument.size());
    const qsizetype at = withMarker.indexOf(marker);
    if (at < 0) {
        FUZZ_CHECK_EQ(filled, withMarker);
    } else {
        FUZZ_CHECK_EQ(filled, withMarker.left(at) + argument + withMarker.mid(at + marker.size()));
    }
    if (!pattern.contains(QLatin1Char('%')))
        FUZZ_CHECK_EQ(filled, pattern);
    // Without numbered placeholders, a list of one fills exactly as the single argument does.
    if (!pattern.contains(QLatin1Char('$')))
        FUZZ_CHECK_EQ(L10n::fillPlaceholders(pattern, {argument}), filled);
}

// A pattern built around one known placeholder: the text around it comes back as it was and
// the argument sits where the placeholder was. A second placeholder is left as written.
void checkKnownPlaceholder(QString before, QString after, const QString& argument, uint8_t pick) {
    static const char* const forms[] = {"%@", "%d", "%ld", "%lld", "%1$@", "%2$d", "%s", "%u"};
    const QString form = QString::fromLatin1(forms[pick % std::size(forms)]);
    before.remove(QLatin1Char('%'));
    after.remove(QLatin1Char('%'));
    FUZZ_CHECK_EQ(L10n::fillPlaceholder(before + form + after, argument),
                  before + argument + after);
    FUZZ_CHECK_EQ(L10n::fillPlaceholder(before + form + after + form, argument),
                  before + argument + after + form);
    FUZZ_CHECK_EQ(L10n::fillPlaceholder(before + QStringLiteral("%%") + after + form, argument),
                  before + QLatin1Char('%') + after + argument);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QHash<QString, QString> table = L10n::parseStringsTable(bytes);

    // Every character of a key or value is read from at least one character of the text, and
    // the shortest pair (`a=b;`) takes four.
    qsizetype total = 0;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        total += it.key().size() + it.value().size();
    FUZZ_CHECK(total <= qsizetype(size));
    FUZZ_CHECK(table.size() <= qsizetype(size) / 4);

    FUZZ_CHECK_EQ(L10n::parseStringsTable(writeTable(table)), table);

    // The file's encoding does not change what it says.
    if (!hasBom(bytes)) {
        const QString text = QString::fromUtf8(bytes);
        auto le = QStringEncoder(QStringEncoder::Utf16LE);
        auto be = QStringEncoder(QStringEncoder::Utf16BE);
        FUZZ_CHECK_EQ(L10n::parseStringsTable("\xFF\xFE" + QByteArray(le(text))), table);
        FUZZ_CHECK_EQ(L10n::parseStringsTable("\xFE\xFF" + QByteArray(be(text))), table);
        FUZZ_CHECK_EQ(L10n::parseStringsTable("\xEF\xBB\xBF" + bytes), table);
    }

    // The raw text as a pattern, then the pairs as patterns and arguments.
    const QString raw = QString::fromUtf8(bytes.left(4096));
    checkFill(raw, QStringLiteral("%@ %d 100%"));
    int budget = 64;
    for (auto it = table.cbegin(); it != table.cend() && budget-- > 0; ++it) {
        checkFill(it.value(), it.key());
        checkFill(it.key(), it.value());
        checkKnownPlaceholder(it.key(), it.value(), it.value(),
                              uint8_t(it.key().size() + it.value().size()));
    }
    return 0;
}
