#include "engines/EntryNames.h"

#include <QStringView>

#include <cstring>

namespace EntryNames {

namespace {

constexpr char16_t escapeBase = 0xEF00; // a byte b >= 0x80 stands as escapeBase + b
constexpr char16_t escapeFirst = 0xEF80;
constexpr char16_t escapeLast = 0xEFFF;

bool isEscape(char16_t c) {
    return c >= escapeFirst && c <= escapeLast;
}

// The length of the UTF-8 character at `p` (at most `left` bytes) and its code point; 0 when
// the bytes there are not a well-formed character (overlong forms, surrogates and values
// beyond U+10FFFF are not).
int decodeOne(const unsigned char* p, qsizetype left, char32_t* out) {
    const unsigned char b = p[0];
    int length;
    char32_t value;
    char32_t minimum;
    if (b < 0x80) {
        *out = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        value = b & 0x1F;
        minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        value = b & 0x0F;
        minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        value = b & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *out = value;
    return length;
}

// Windows-1252's letters for 0x80..0x9F; 0 where it has none.
constexpr char16_t windows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

QString fromBytes(QByteArrayView bytes) {
    // Nearly every name is ASCII; eight bytes a step find out.
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    quint64 high = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        high |= word;
    }
    for (; i < size; ++i)
        high |= quint64(static_cast<unsigned char>(data[i]));
    if (!(high & 0x8080808080808080ULL))
        return QString::fromLatin1(data, size);
    // Valid UTF-8 without a character of the escape block (whose UTF-8 form starts EE BE or
    // EE BF) decodes as it always does, but for a byte-order mark at the start: the library's
    // decoder drops that one, and it is part of the name.
    if (bytes.isValidUtf8() && !bytes.startsWith("\xEF\xBB\xBF")) {
        bool escapeBlock = false;
        for (qsizetype j = 0; j + 1 < size && !escapeBlock; ++j)
            escapeBlock = static_cast<unsigned char>(data[j]) == 0xEE &&
                          (static_cast<unsigned char>(data[j + 1]) & 0xFE) == 0xBE;
        if (!escapeBlock)
            return QString::fromUtf8(bytes);
    }
    QString name;
    name.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    for (i = 0; i < size;) {
        char32_t value = 0;
        const int length = decodeOne(p + i, size - i, &value);
        if (length == 0 || (value >= escapeFirst && value <= escapeLast)) {
            // A byte of an escape-block character is >= 0x80 too.
            name.append(QChar(char16_t(escapeBase + p[i])));
            ++i;
            continue;
        }
        if (value >= 0x10000) {
            const char32_t pair[1] = {value};
            name.append(QString::fromUcs4(pair, 1));
        } else {
            name.append(QChar(char16_t(value)));
        }
        i += length;
    }
    return name;
}

bool hasRawBytes(QStringView name) {
    for (const QChar c : name) {
        if (isEscape(c.unicode()))
            return true;
    }
    return false;
}

QByteArray toBytes(QStringView name) {
    if (!hasRawBytes(name))
        return name.toUtf8();
    QByteArray bytes;
    bytes.reserve(name.size() * 3);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !isEscape(name[i].unicode()))
            continue;
        bytes.append(name.sliced(runStart, i - runStart).toUtf8());
        if (i < name.size())
            bytes.append(char(name[i].unicode() - escapeBase));
        runStart = i + 1;
    }
    return bytes;
}

QString readable(const QString& name) {
    if (!hasRawBytes(name))
        return name;
    QString shown = name;
    for (QChar& c : shown) {
        if (!isEscape(c.unicode()))
            continue;
        const char16_t byte = c.unicode() - escapeBase;
        const char16_t letter = byte < 0xA0 ? windows1252[byte - 0x80] : byte;
        c = QChar(letter ? letter : char16_t(0xFFFD));
    }
    return shown;
}

} // namespace EntryNames
