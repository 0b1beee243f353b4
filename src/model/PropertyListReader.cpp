#include "model/PropertyListReader.h"

#include "text/TextFormScanner.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QHash>
#include <QStringDecoder>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace PropertyListReader {

namespace {

constexpr char kBinaryMagic[] = "bplist00";
constexpr qsizetype kBinaryTrailerSize = 32;

// ---- binary form: the shape check that runs before libplist sees the bytes

quint64 bigEndian(const uchar* p, int width) {
    quint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | p[i];
    return value;
}

// Seconds from the Unix epoch to 2001-01-01T00:00:00Z, where property-list dates count from.
constexpr qint64 kReferenceDateOffset = 978307200;

// libplist hands dates out as 32-bit seconds from the reference date; one outside them would
// come back as some other date.
bool dateFits(double secondsFromReference) {
    return std::isfinite(secondsFromReference) && secondsFromReference >= -2147483648.0 &&
           secondsFromReference < 2147483648.0;
}

// Walks a binary list's object graph from its top object without decoding it, refusing cycles,
// nesting past maxDepth, more than maxValues values once shared objects are counted at every
// place they appear, and integers outside the signed 64-bit range. Shared objects are measured
// once, so the walk itself stays linear in the size of the file.
class BinaryShape {
public:
    explicit BinaryShape(const QByteArray& bytes)
        : m_data(reinterpret_cast<const uchar*>(bytes.constData())), m_size(quint64(bytes.size())) {
    }

    bool isSafe() {
        if (!readTrailer())
            return false;
        return walk();
    }

private:
    struct Container {
        bool isContainer = false;
        quint64 refsAt = 0; // where its object references start
        quint64 refCount = 0;
    };
    struct Measured {
        bool finished = false;
        qint64 values = 0; // itself and everything under it
        int depth = 0;     // containers nested in it, itself included
    };
    struct Frame {
        quint64 object;
        Container container;
        quint64 next = 0;
        qint64 values = 1;
        int deepest = 0;
    };

    bool readTrailer() {
        if (m_size < sizeof(kBinaryMagic) - 1 + kBinaryTrailerSize ||
            std::memcmp(m_data, kBinaryMagic, sizeof(kBinaryMagic) - 1) != 0)
            return false;
        const uchar* trailer = m_data + m_size - kBinaryTrailerSize;
        m_offsetWidth = trailer[6];
        m_refWidth = trailer[7];
        m_objectCount = bigEndian(trailer + 8, 8);
        m_topObject = bigEndian(trailer + 16, 8);
        m_tableAt = bigEndian(trailer + 24, 8);
        const quint64 tableEnd = m_size - kBinaryTrailerSize;
        return m_offsetWidth >= 1 && m_offsetWidth <= 8 && m_refWidth >= 1 && m_refWidth <= 8 &&
               m_objectCount >= 1 && m_topObject < m_objectCount && m_tableAt >= 8 &&
               m_tableAt <= tableEnd && (tableEnd - m_tableAt) / m_offsetWidth >= m_objectCount;
    }

    // Where the object starts; objects lie between the magic and the offset table.
    std::optional<quint64> offsetOf(quint64 object) const {
        const quint64 at = bigEndian(m_data + m_tableAt + object * m_offsetWidth, m_offsetWidth);
        if (at < 8 || at >= m_tableAt)
            return std::nullopt;
        return at;
    }

    // The object's references when it is a container, none for a scalar; nothing when the
    // object is damaged or is an integer that does not fit.
    std::optional<Container> inspect(quint64 object) const {
        const std::optional<quint64> at = offsetOf(object);
        if (!at)
            return std::nullopt;
        const uchar marker = m_data[*at];
        const int kind = marker >> 4;
        const int info = marker & 0x0F;
        if (kind == 0x1)
            return integerFits(*at, info) ? std::optional<Container>(Container{}) : std::nullopt;
        if (kind == 0x3)
            return dateIsReadable(*at, info) ? std::optional<Container>(Container{}) : std::nullopt;
        if (kind != 0xA && kind != 0xB && kind != 0xC && kind != 0xD)
            return Container{}; // a scalar; libplist checks its length itself
        const std::optional<Counted> counted = countOf(*at, info);
        if (!counted)
            return std::nullopt;
        // contentAt is at most the table's start, so the room left cannot wrap.
        const quint64 perEntry = kind == 0xD ? 2 : 1;
        const quint64 room = (m_tableAt - counted->contentAt) / m_refWidth;
        if (counted->count > room / perEntry)
            return std::nullopt;
        const Container container{true, counted->contentAt, counted->count * perEntry};
        if (kind == 0xD) {
            for (quint64 i = 0; i < counted->count; ++i) {
                if (!isUsableKey(refAt(container, i)))
                    return std::nullopt;
            }
        }
        return container;
    }

    struct Counted {
        quint64 count;
        quint64 contentAt;
    };
    // The element count of the object at `at` (in its marker, or in an integer after it when
    // the marker says 0xF) and where its content starts.
    std::optional<Counted> countOf(quint64 at, int info) const {
        if (info != 0x0F)
            return Counted{quint64(info), at + 1};
        const quint64 next = at + 1;
        if (next >= m_tableAt || (m_data[next] >> 4) != 0x1)
            return std::nullopt;
        const int widthLog = m_data[next] & 0x0F;
        if (widthLog > 3)
            return std::nullopt;
        const quint64 width = quint64(1) << widthLog;
        if (m_tableAt - next - 1 < width)
            return std::nullopt;
        return Counted{bigEndian(m_data + next + 1, int(width)), next + 1 + width};
    }

    quint64 refAt(const Container& container, quint64 index) const {
        return bigEndian(m_data + container.refsAt + index * m_refWidth, m_refWidth);
    }

    // A dictionary key must be a text without a NUL: libplist stops the program on one that has
    // it (an assertion), and on a key that is no text.
    bool isUsableKey(quint64 object) const {
        if (object >= m_objectCount)
            return false;
        const std::optional<quint64> at = offsetOf(object);
        if (!at)
            return false;
        const int kind = m_data[*at] >> 4;
        if (kind != 0x5 && kind != 0x6)
            return false;
        const std::optional<Counted> counted = countOf(*at, m_data[*at] & 0x0F);
        if (!counted)
            return false;
        const quint64 unit = kind == 0x5 ? 1 : 2;
        if (counted->count > (m_tableAt - counted->contentAt) / unit)
            return false;
        const uchar* text = m_data + counted->contentAt;
        for (quint64 i = 0; i < counted->count; ++i) {
            if (bigEndian(text + i * unit, int(unit)) == 0)
                return false;
        }
        return true;
    }

    // Integers of 1, 2 and 4 bytes are unsigned and 8 bytes signed, so all of them fit; the
    // 16-byte form exists for values above the signed range, and libplist would keep only
    // its low half.
    bool integerFits(quint64 at, int widthLog) const {
        if (widthLog > 4)
            return false;
        const quint64 width = quint64(1) << widthLog;
        if (m_tableAt - at - 1 < width)
            return false;
        if (width < 16)
            return true;
        return bigEndian(m_data + at + 1, 8) == 0 &&
               bigEndian(m_data + at + 9, 8) <= quint64(std::numeric_limits<qint64>::max());
    }

    // A date is a real of 4 or 8 bytes counting seconds from the reference date. libplist
    // drops the sign of the fraction of one before that date (-0.5 s comes out as +0.5 s), so
    // such a date is refused rather than read as another.
    bool dateIsReadable(quint64 at, int widthLog) const {
        if (widthLog != 2 && widthLog != 3)
            return false;
        const quint64 width = quint64(1) << widthLog;
        if (m_tableAt - at - 1 < width)
            return false;
        const quint64 bits = bigEndian(m_data + at + 1, int(width));
        if (width == 4) {
            float value = 0;
            const quint32 narrow = quint32(bits);
            std::memcpy(&value, &narrow, sizeof value);
            return dateFits(value) && (value >= 0 || value == std::floor(value));
        }
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return dateFits(value) && (value >= 0 || value == std::floor(value));
    }

    bool walk() {
        QHash<quint64, Measured> measured;
        std::vector<Frame> stack;
        auto enter = [&](quint64 object, int depthAbove) -> std::optional<Measured> {
            const auto known = measured.constFind(object);
            if (known != measured.cend()) {
                if (!known->finished || depthAbove + known->depth > maxDepth)
                    return std::nullopt; // a cycle, or a shared part nested too deep here
                return *known;
            }
            const std::optional<Container> container = inspect(object);
            if (!container || qint64(measured.size()) >= maxValues)
                return std::nullopt;
            if (!container->isContainer) {
                measured.insert(object, {true, 1, 0});
                return Measured{true, 1, 0};
            }
            if (depthAbove + 1 > maxDepth)
                return std::nullopt;
            measured.insert(object, {false, 0, 0});
            stack.push_back({object, *container});
            return Measured{false, 0, 0};
        };
        const std::optional<Measured> top = enter(m_topObject, 0);
        if (!top)
            return false;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.container.refCount) {
                const Measured done{true, frame.values, frame.deepest + 1};
                measured.insert(frame.object, done);
                stack.pop_back();
                if (!stack.empty()) {
                    Frame& parent = stack.back();
                    parent.values += done.values;
                    parent.deepest = std::max(parent.deepest, done.depth);
                    if (parent.values > maxValues)
                        return false;
                }
                continue;
            }
            const quint64 child = refAt(frame.container, frame.next);
            ++frame.next;
            if (child >= m_objectCount)
                return false;
            const int depthAbove = int(stack.size());
            const std::optional<Measured> entered = enter(child, depthAbove);
            if (!entered)
                return false;
            if (entered->finished) {
                // `frame` may have moved if enter() pushed, but a finished child pushed nothing.
                Frame& parent = stack.back();
                parent.values += entered->values;
                parent.deepest = std::max(parent.deepest, entered->depth);
                if (parent.values > maxValues)
                    return false;
            }
        }
        return measured.value(m_topObject).values <= maxValues;
    }

    const uchar* m_data;
    quint64 m_size;
    int m_offsetWidth = 0;
    int m_refWidth = 0;
    quint64 m_objectCount = 0;
    quint64 m_topObject = 0;
    quint64 m_tableAt = 0;
};

// ---- XML form: the same bounds, and integers that fit, checked by Qt's XML reader

bool xmlDateFits(const QString& text) {
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    return date.isValid() && dateFits(double(date.toSecsSinceEpoch() - kReferenceDateOffset));
}

bool xmlShapeIsSafe(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    // The root element and the leaf elements sit around the containers.
    const int deepestElement = maxDepth + 2;
    int depth = 0;
    qint64 elements = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > deepestElement || ++elements > maxValues + 1)
                return false;
            if (xml.name() == QLatin1String("integer") || xml.name() == QLatin1String("date")) {
                const bool integer = xml.name() == QLatin1String("integer");
                const QString text = xml.readElementText().trimmed();
                --depth; // readElementText() consumed the end tag
                if (xml.hasError())
                    return false;
                if (integer ? !decimalInteger(text) : !xmlDateFits(text))
                    return false;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return !xml.hasError();
}

// ---- libplist's tree to Qt values

// Text exactly as stored: a U+FEFF at the start is a character of the value, not a mark.
QString fromUtf8(const char* text, qsizetype length) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(text, length));
}

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHolder = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

std::optional<QVariant> toVariant(plist_t node, int depth) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        // The shape checks let through only integers that fit, so the bits read as signed
        // are the value.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return QVariant::fromValue(qint64(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (!text || length > uint64_t(std::numeric_limits<qsizetype>::max()))
            return QVariant(QString());
        return QVariant(fromUtf8(text, qsizetype(length)));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* data = plist_get_data_ptr(node, &length);
        if (length > uint64_t(std::numeric_limits<qsizetype>::max()))
            return std::nullopt;
        return QVariant(QByteArray(data, qsizetype(length)));
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        // libplist keeps a date as a double and truncates its microseconds: 0.007 s may come
        // back as 6999 µs, so round to the millisecond rather than cut.
        const qint64 ms = (kReferenceDateOffset + seconds) * 1000 + std::lround(micros / 1000.0);
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
    }
    case PLIST_ARRAY: {
        if (depth >= maxDepth)
            return std::nullopt;
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        list.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            const std::optional<QVariant> item =
                toVariant(plist_array_get_item(node, i), depth + 1);
            if (!item)
                return std::nullopt;
            list.append(*item);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        if (depth >= maxDepth)
            return std::nullopt;
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            const QString name = fromUtf8(key, key ? qsizetype(std::strlen(key)) : 0);
            std::free(key);
            const std::optional<QVariant> item = toVariant(value, depth + 1);
            if (!item) {
                std::free(iter);
                return std::nullopt;
            }
            map.insert(name, *item);
        }
        std::free(iter);
        return QVariant(map);
    }
    case PLIST_UID:
    case PLIST_NONE:
        break;
    }
    return QVariant();
}

std::optional<QVariant> readWithLibplist(const QByteArray& bytes, bool binary) {
    if (bytes.size() > qsizetype(std::numeric_limits<uint32_t>::max()))
        return std::nullopt;
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    else
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    const PlistHolder holder(root);
    return toVariant(root, 0);
}

// ---- the old text form

// Dictionaries `{ key = value; }`, arrays `( a, b )`, data `<0fa3>`, quoted and bare texts and
// C comments. Every scalar in this form is a text. A document that is a dictionary's body
// without the braces (`key = value;` pairs, as in a strings file) reads as that dictionary.
class TextFormReader : TextFormScanner {
public:
    explicit TextFormReader(QString text) : TextFormScanner(std::move(text)) {}

    std::optional<QVariant> read() {
        skipSpaceAndComments();
        if (atEnd())
            return std::nullopt;
        std::optional<QVariant> value = parseValue(0);
        if (!value)
            return std::nullopt;
        skipSpaceAndComments();
        if (atEnd())
            return value;
        if (value->typeId() != QMetaType::QString || peek() != QLatin1Char('='))
            return std::nullopt;
        m_pos = 0;
        m_values = 0;
        return parseDictionaryBody(0, /*braced=*/false);
    }

private:
    bool counted() { return ++m_values <= maxValues; }

    std::optional<QVariant> parseValue(int depth) {
        if (!counted())
            return std::nullopt;
        const QChar c = peek();
        if (c == QLatin1Char('{') || c == QLatin1Char('(')) {
            if (depth >= maxDepth)
                return std::nullopt;
            ++m_pos;
            return c == QLatin1Char('{') ? parseDictionaryBody(depth + 1, /*braced=*/true)
                                         : parseArrayBody(depth + 1);
        }
        if (c == QLatin1Char('<'))
            return parseData();
        const std::optional<QString> text = parseText();
        return text ? std::optional<QVariant>(QVariant(*text)) : std::nullopt;
    }

    std::optional<QVariant> parseDictionaryBody(int depth, bool braced) {
        QVariantMap map;
        for (;;) {
            skipSpaceAndComments();
            if (braced && consume(QLatin1Char('}')))
                return QVariant(map);
            if (!braced && atEnd())
                return QVariant(map);
            if (!counted())
                return std::nullopt;
            const std::optional<QString> key = parseText();
            if (!key)
                return std::nullopt;
            skipSpaceAndComments();
            if (!consume(QLatin1Char('=')))
                return std::nullopt;
            skipSpaceAndComments();
            std::optional<QVariant> value = parseValue(depth);
            if (!value)
                return std::nullopt;
            skipSpaceAndComments();
            if (!consume(QLatin1Char(';')))
                return std::nullopt;
            map.insert(*key, *value);
        }
    }

    std::optional<QVariant> parseArrayBody(int depth) {
        QVariantList list;
        for (;;) {
            skipSpaceAndComments();
            if (consume(QLatin1Char(')')))
                return QVariant(list);
            std::optional<QVariant> item = parseValue(depth);
            if (!item)
                return std::nullopt;
            list.append(*item);
            skipSpaceAndComments();
            if (!consume(QLatin1Char(',')) && peek() != QLatin1Char(')'))
                return std::nullopt;
        }
    }

    std::optional<QVariant> parseData() {
        ++m_pos; // '<'
        QByteArray data;
        int high = -1;
        for (;;) {
            skipSpaceAndComments();
            if (atEnd())
                return std::nullopt;
            const QChar c = m_text[m_pos++];
            if (c == QLatin1Char('>'))
                return high < 0 ? std::optional<QVariant>(QVariant(data)) : std::nullopt;
            const int digit = hexValue(c);
            if (digit < 0)
                return std::nullopt;
            if (high < 0) {
                high = digit;
            } else {
                data.append(char((high << 4) | digit));
                high = -1;
            }
        }
    }

    static bool isBareChar(QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
               u == '_' || u == '$' || u == '+' || u == '/' || u == ':' || u == '.' || u == '-';
    }

    std::optional<QString> parseText() {
        const QChar c = peek();
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            return quoted();
        return word(isBareChar);
    }

    qint64 m_values = 0;
};

std::optional<QVariant> readTextForm(const QByteArray& bytes) {
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return TextFormReader(std::move(text)).read();
}

bool looksLikeXml(const QByteArray& bytes) {
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    const QByteArray rest = bytes.mid(i, 6);
    return rest.startsWith("<?xml") || rest.startsWith("<!") || rest.startsWith("<plist");
}

} // namespace

std::optional<QVariant> read(const QByteArray& bytes) {
    if (bytes.startsWith("bplist"))
        return BinaryShape(bytes).isSafe() ? readWithLibplist(bytes, true) : std::nullopt;
    if (looksLikeXml(bytes))
        return xmlShapeIsSafe(bytes) ? readWithLibplist(bytes, false) : std::nullopt;
    return readTextForm(bytes);
}

std::optional<qint64> decimalInteger(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    // Gathered as a negative number, whose range is the larger one.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < '0' || u > '9')
            return std::nullopt;
        const int digit = u - '0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == lowest)
        return std::nullopt;
    return -value;
}

} // namespace PropertyListReader
