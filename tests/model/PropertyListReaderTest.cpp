/*
 * Checks that PropertyListReader turns the XML, text and binary forms of a property list into one
 * kind of QVariant tree, and that it returns an empty optional for a document it can't represent
 * exactly. XML and text inputs are written out as literals, while binary ones are assembled object
 * by object with BinaryPlist, which hands back a number for each object so that containers can
 * refer to it. Several tests pair an accepted input with a nearly identical refused one, so that
 * both sides of a limit are held. The last test calls decimalInteger directly, without a document
 * around it.
 */
#include "model/PropertyListReader.h"
#include "BinaryPlist.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace {

namespace reader = PropertyListReader;

QByteArray xmlDocument(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body +
           "\n</plist>\n";
}

// Arrays nested `levels` deep around an empty one, in the binary form.
QByteArray nestedBinary(int levels) {
    // The count includes the innermost empty array, so the loop starts at 1: for 3 levels it wraps
    // the empty array twice. All three builders must count alike, because the nesting test holds
    // them to the same limit.
    BinaryPlist plist;
    int inner = plist.array({});
    for (int i = 1; i < levels; ++i)
        inner = plist.array({inner});
    return plist.bytes(inner);
}

QByteArray nestedXml(int levels) {
    return xmlDocument(QByteArray("<array>").repeated(levels) +
                       QByteArray("</array>").repeated(levels));
}

// For 3 levels this gives ((())), whose innermost pair is the empty array.
QByteArray nestedText(int levels) {
    return QByteArray("(").repeated(levels) + QByteArray(")").repeated(levels);
}

} // namespace

TEST(PropertyListReaderTest, TheThreeFormsReadAsTheSameValues) {
    const QVariantMap expected{
        {"VersionCheck", "42"},
        {"Version", QString::fromUtf8("2.0 \xe2\x80\x94 \xe6\x9b\xb4\xe6\x96\xb0")},
        {"list", QVariantList{"a", QVariantMap{{"deep", "b"}}, QVariantList{}}},
        {"blob", QByteArray("\x00\x01\xfe", 3)},
    };
    // The base64 text AAH+ decodes to the bytes 00 01 fe, which checks that a blob keeps its
    // leading zero byte.
    const QByteArray xml = xmlDocument(
        "<dict><key>VersionCheck</key><string>42</string>"
        "<key>Version</key><string>2.0 \xe2\x80\x94 \xe6\x9b\xb4\xe6\x96\xb0</string>"
        "<key>list</key><array><string>a</string><dict><key>deep</key><string>b</string></dict>"
        "<array/></array><key>blob</key><data>AAH+</data></dict>");
    // This form covers both comment styles, an escaped and a raw non-ASCII character within one
    // string, and a space between the hex digits of the blob.
    const QByteArray text =
        "// written by hand\n{\n  VersionCheck = 42;\n"
        "  Version = \"2.0 \\U2014 \xe6\x9b\xb4\xe6\x96\xb0\"; /* mixed escapes */\n"
        "  list = (a, { deep = b; }, ());\n  blob = <0001 fe>;\n}\n";
    // Children are added before their parents, since a container is built from the numbers its
    // children were given.
    BinaryPlist binary;
    const int deep = binary.textDictionary({{"deep", binary.text("b")}});
    const int list = binary.array({binary.text("a"), deep, binary.array({})});
    // The version holds non-Latin text, which the binary form stores as UTF-16.
    const QString version = expected.value("Version").toString();
    // The low half of the marker byte holds the length in UTF-16 units, not bytes. The version has
    // 8 units, so the marker is 0x68 and 16 bytes follow. This works only up to 14 units, because
    // a low half of 15 means that the length is stored separately.
    QByteArray utf16 = QByteArray(1, char(0x60 | version.size()));
    for (QChar c : version)
        utf16 += BinaryPlist::bigEndian(c.unicode(), 2);
    const int root =
        binary.textDictionary({{"VersionCheck", binary.text("42")},
                               {"Version", binary.add(utf16)},
                               {"list", list},
                               {"blob", binary.add(QByteArray("\x43\x00\x01\xfe", 4))}});

    for (const auto& [form, bytes] : {std::pair{"xml", xml}, std::pair{"text", text},
                                      std::pair{"binary", binary.bytes(root)}}) {
        const std::optional<QVariant> read = reader::read(bytes);
        // The assertion must be fatal, as the next line dereferences the optional.
        ASSERT_TRUE(read) << form;
        EXPECT_EQ(read->toMap(), expected) << form;
    }
}

TEST(PropertyListReaderTest, ScalarsKeepTheirTypes) {
    const std::optional<QVariant> read = reader::read(xmlDocument(
        "<array><integer>-9223372036854775808</integer><integer> 7 </integer><real>41.9</real>"
        "<real>nan</real><true/><false/><date>2001-01-01T00:01:00Z</date></array>"));
    ASSERT_TRUE(read);
    const QVariantList items = read->toList();
    // The indexing below relies on all seven items being there.
    ASSERT_EQ(items.size(), 7);
    // The type is checked apart from the value because toLongLong would also convert a string or a
    // double.
    EXPECT_EQ(items[0].typeId(), QMetaType::LongLong);
    EXPECT_EQ(items[0].toLongLong(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(items[1].toLongLong(), 7);
    EXPECT_EQ(items[2].typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(items[2].toDouble(), 41.9);
    // NaN is unequal to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(items[3].toDouble()));
    EXPECT_EQ(items[4].typeId(), QMetaType::Bool);
    EXPECT_TRUE(items[4].toBool());
    EXPECT_FALSE(items[5].toBool());
    EXPECT_EQ(items[6].toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 1), QTimeZone::utc()));
}

TEST(PropertyListReaderTest, TextFormReadsStringsFileRootsQuotesAndEscapes) {
    // The document starts with a UTF-8 byte order mark and has no braces around its pairs. The
    // escape \101 is octal, 64 + 1 = 65, which is the letter expected as 0x41.
    const std::optional<QVariant> strings =
        reader::read("\xEF\xBB\xBF\"1\" = 'first \\'note\\'';\n2 = \"tab\\there\\101\";\n");
    ASSERT_TRUE(strings);
    EXPECT_EQ(strings->toMap(),
              (QVariantMap{{"1", "first 'note'"}, {"2", "tab\there" + QString(QChar(0x41))}}));

    // Damaged documents read as nothing, not as the part before the damage.
    for (const QByteArray& bad :
         {QByteArray("{ a = b; "), QByteArray("{ a = \"open; }"), QByteArray("{ a = b }"),
          QByteArray("(a, b"), QByteArray("<0a1>"), QByteArray("a = b; trailing"),
          QByteArray("{ a = b; } extra"), QByteArray(""), QByteArray("  /* only */ "),
          QByteArray("{ k = \"\xff\"; }")})
        EXPECT_FALSE(reader::read(bad)) << bad.constData();
}

TEST(PropertyListReaderTest, DamagedXmlAndBinaryReadAsNothing) {
    BinaryPlist plist;
    const QByteArray good = plist.bytes(plist.array({plist.integer(1)}));
    QByteArray badTable = good;
    // The file ends with the table's offset as a big-endian number, so changing the last byte
    // changes its lowest part and the offset becomes 127.
    badTable[badTable.size() - 1] = char(0x7F); // offset table past the end
    QByteArray badRef = good;
    // The index 21 depends on how BinaryPlist lays out exactly this document. If its widths or
    // object order change, the index must be worked out again, or another byte is damaged instead.
    badRef[21] = char(0x09); // the array's reference points past the last object

    for (const QByteArray& bad :
         {good.left(good.size() - 1), badTable, badRef, QByteArray("bplist00"),
          xmlDocument("<dict><key>a</key>"), xmlDocument("<integer>1</string>"),
          QByteArray("<plist><string>a</string>")})
        EXPECT_FALSE(reader::read(bad)) << bad.toHex().constData();
    // Without this, the refusals above could come from a fault in the undamaged document.
    EXPECT_TRUE(reader::read(good));
}

// Debian's libplist has no bounds of its own; these shapes crash it or grow it without limit.
TEST(PropertyListReaderTest, NestingIsBoundedInEveryForm) {
    for (const auto& [form, make] :
         {std::pair{"binary", &nestedBinary}, std::pair{"xml", &nestedXml},
          std::pair{"text", &nestedText}}) {
        // The limit is inclusive: maxDepth levels still read and one more does not.
        EXPECT_TRUE(reader::read(make(reader::maxDepth))) << form;
        EXPECT_FALSE(reader::read(make(reader::maxDepth + 1))) << form;
        // Deep enough to overflow the stack of an unbounded reader, well inside 1 MiB.
        EXPECT_FALSE(reader::read(make(100000))) << form;
    }
}

TEST(PropertyListReaderTest, SharedAndCyclicBinaryObjectsAreRefused) {
    // Each array holds the next one twice: 2^40 values once expanded.
    BinaryPlist shared;
    // The arrays nest 41 deep, counting the empty one. If maxDepth were below that, the refusal
    // would come from depth and would no longer show that sharing is bounded.
    int inner = shared.array({});
    for (int i = 0; i < 40; ++i)
        inner = shared.array({inner, inner});
    EXPECT_FALSE(reader::read(shared.bytes(inner)));

    // A little sharing is fine.
    BinaryPlist few;
    const int leaf = few.text("same");
    const std::optional<QVariant> read = reader::read(few.bytes(few.array({leaf, leaf, leaf})));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toList(), (QVariantList{"same", "same", "same"}));

    BinaryPlist cycle;
    // The number is reserved before the contents exist, so that the middle array can point back to
    // the outer one. Filling in the outer array afterwards closes the loop.
    const int outer = cycle.reserve();
    const int middle = cycle.array({outer});
    cycle.set(outer, BinaryPlist::arrayOf({middle}));
    EXPECT_FALSE(reader::read(cycle.bytes(outer)));
}

TEST(PropertyListReaderTest, IntegersOutsideTheSigned64BitRangeAreRefused) {
    struct Case {
        QByteArray integer;
        // An empty value means that the whole document must be refused.
        std::optional<qint64> value;
    };
    const Case xmlCases[] = {
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"+12", 12},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"-18446744073709551617", std::nullopt}, // libplist alone reads this as 1
        {"0x10", std::nullopt},
        {"", std::nullopt},
        {"12abc", std::nullopt},
    };
    for (const Case& c : xmlCases) {
        const std::optional<QVariant> read =
            reader::read(xmlDocument("<array><integer>" + c.integer + "</integer></array>"));
        // Comparing only whether a value is present covers acceptance and refusal in one loop, and
        // makes the dereference below valid.
        ASSERT_EQ(read.has_value(), c.value.has_value()) << c.integer.constData();
        if (c.value) {
            // value(0) on an empty list gives an invalid QVariant, which converts to 0. No row
            // expects 0, so a lost item can't pass unnoticed.
            EXPECT_EQ(read->toList().value(0).toLongLong(), *c.value) << c.integer.constData();
        }
    }

    // These integers are 16 bytes wide, given as two halves. The row {1, 7} stands for 2^64 + 7,
    // which would wrongly read as 7 if the high half were dropped. The row before it is 2^63,
    // which would turn negative if its low half were taken as signed.
    const struct {
        quint64 high, low;
        std::optional<qint64> value;
    } wideCases[] = {
        {0, 5, 5},
        {0, quint64(std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::max()},
        {0, quint64(std::numeric_limits<qint64>::max()) + 1, std::nullopt},
        {1, 7, std::nullopt},
    };
    for (const auto& c : wideCases) {
        BinaryPlist plist;
        const std::optional<QVariant> read =
            reader::read(plist.bytes(plist.array({plist.add(BinaryPlist::int16(c.high, c.low))})));
        ASSERT_EQ(read.has_value(), c.value.has_value()) << c.high << " " << c.low;
        if (c.value) {
            EXPECT_EQ(read->toList().value(0).toLongLong(), *c.value);
        }
    }
}

// libplist hands dates out as 32-bit seconds and loses the sign of a fraction before 2001; a
// date it would misreport is refused, one it reports right comes out to the millisecond.
TEST(PropertyListReaderTest, DatesAreExactOrRefused) {
    // Binary dates count seconds from this moment, so 60.007 must come out 60007 milliseconds
    // after it.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    const struct {
        double seconds;
        std::optional<QDateTime> date;
    } binaryCases[] = {
        {60.007, reference.addMSecs(60007)},
        {-1.0, reference.addSecs(-1)},
        {-0.5, std::nullopt},
        {2147483647.0, reference.addSecs(2147483647)},
        {2147483648.0, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& c : binaryCases) {
        BinaryPlist plist;
        // A date has the same eight-byte floating-point body as a real, and only the marker byte
        // differs, so the real's marker is overwritten.
        QByteArray date = BinaryPlist::real(c.seconds);
        date[0] = char(0x33);
        const std::optional<QVariant> read =
            reader::read(plist.bytes(plist.array({plist.add(date)})));
        ASSERT_EQ(read.has_value(), c.date.has_value()) << c.seconds;
        if (c.date) {
            EXPECT_EQ(read->toList().value(0).toDateTime(), *c.date) << c.seconds;
        }
    }
    // The start of 2080 is 28854 days after the reference, or 2492985600 seconds, which is above
    // the 2147483647 that still fits.
    EXPECT_FALSE(reader::read(xmlDocument("<array><date>2080-01-01T00:00:00Z</date></array>")));
    EXPECT_FALSE(reader::read(xmlDocument("<array><date>yesterday</date></array>")));
}

// libplist stops the whole program (an assertion) on a key with a NUL in it.
TEST(PropertyListReaderTest, BinaryKeysMustBeTextsWithoutNul) {
    // The lengths are passed explicitly because a QByteArray made from a bare literal would stop
    // at the first NUL. The marker 0x57 announces 7 ASCII characters and 0x62 announces 2 UTF-16
    // units, with the NUL counted in both.
    const QByteArray keys[] = {QByteArray("\x57Versi\0n", 8),         // ASCII
                               QByteArray("\x62\x00\x41\x00\x00", 5), // UTF-16
                               BinaryPlist::int8(1)};
    for (const QByteArray& key : keys) {
        BinaryPlist plist;
        // The key is passed as an object number, which lets an integer stand where a text belongs.
        const int root = plist.dictionary({{plist.add(key), plist.text("value")}});
        EXPECT_FALSE(reader::read(plist.bytes(root))) << key.toHex().constData();
    }
}

// Spaces around the digits are refused here, although an XML integer element with spaces around
// its number is read.
TEST(PropertyListReaderTest, DecimalIntegers) {
    const struct {
        const char16_t* text;
        std::optional<qint64> value;
    } cases[] = {
        {u"42", 42},
        {u"+5", 5},
        {u"-0", 0},
        {u"007", 7},
        {u"9223372036854775807", std::numeric_limits<qint64>::max()},
        {u"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {u"9223372036854775808", std::nullopt},
        {u"-9223372036854775809", std::nullopt},
        {u"99999999999999999999999", std::nullopt},
        {u"", std::nullopt},
        {u"+", std::nullopt},
        {u"-", std::nullopt},
        {u" 5", std::nullopt},
        {u"5 ", std::nullopt},
        {u"4.2", std::nullopt},
        {u"1e3", std::nullopt},
        {u"\u0663", std::nullopt}, // an Arabic-Indic digit
        {u"--1", std::nullopt},
    };
    // Whole optionals are compared, so a refusal is not mistaken for the 0 that "-0" must give.
    for (const auto& c : cases)
        EXPECT_EQ(reader::decimalInteger(QString::fromUtf16(c.text)), c.value)
            << QString::fromUtf16(c.text).toStdString();
}
