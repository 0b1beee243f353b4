/*
 * Moves one position forward through a text held in memory, so that a parser built on it can take
 * the text apart token by token. Each reader starts at that position and leaves it just past what
 * it took; the token readers skip no space themselves, so the caller does that between tokens. A
 * reader that finds no match leaves the position alone, but an unclosed quoted text has used up
 * the rest of the input.
 */
#include "text/TextFormScanner.h"

bool TextFormScanner::consume(QChar c) {
    if (peek() != c)
        return false;
    ++m_pos;
    return true;
}

void TextFormScanner::skipSpaceAndComments() {
    while (!atEnd()) {
        if (peek().isSpace()) {
            ++m_pos;
        } else if (peek() == QLatin1Char('/') && peek(1) == QLatin1Char('*')) {
            const qsizetype end = m_text.indexOf(QStringLiteral("*/"), m_pos + 2);
            m_pos = end < 0 ? m_text.size() : end + 2;
        } else if (peek() == QLatin1Char('/') && peek(1) == QLatin1Char('/')) {
            const qsizetype end = m_text.indexOf(QLatin1Char('\n'), m_pos + 2);
            m_pos = end < 0 ? m_text.size() : end + 1;
        } else {
            break;
        }
    }
}

std::optional<QString> TextFormScanner::word(bool (*isWordChar)(QChar)) {
    const qsizetype start = m_pos;
    while (!atEnd() && isWordChar(peek()))
        ++m_pos;
    if (m_pos == start)
        return std::nullopt;
    return m_text.mid(start, m_pos - start);
}

int TextFormScanner::hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

std::optional<QString> TextFormScanner::quoted() {
    // The caller must stand on the opening quote, as it is read without a check for the end.
    // Whatever character stands there is also the one that closes the text, so a double quote
    // inside single quotes is ordinary text.
    const QChar quote = m_text[m_pos++];
    QString out;
    while (!atEnd()) {
        const QChar c = m_text[m_pos++];
        if (c == quote)
            return out;
        if (c != QLatin1Char('\\')) {
            out.append(c);
            continue;
        }
        if (atEnd())
            return std::nullopt;
        const QChar e = m_text[m_pos++];
        switch (e.unicode()) {
        case 'a':
            out.append(QChar(0x07));
            break;
        case 'b':
            out.append(QChar(0x08));
            break;
        case 'f':
            out.append(QChar(0x0C));
            break;
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'v':
            out.append(QChar(0x0B));
            break;
        case 'U':
        case 'u': {
            char16_t code = 0;
            int digits = 0;
            while (digits < 4 && hexValue(peek()) >= 0) {
                code = char16_t(code * 16 + hexValue(m_text[m_pos++]));
                ++digits;
            }
            if (digits == 0)
                return std::nullopt;
            out.append(QChar(code));
            break;
        }
        default:
            if (e >= QLatin1Char('0') && e <= QLatin1Char('7')) {
                int code = e.unicode() - '0';
                for (int digits = 1;
                     digits < 3 && peek() >= QLatin1Char('0') && peek() <= QLatin1Char('7');
                     ++digits)
                    code = code * 8 + (m_text[m_pos++].unicode() - '0');
                // Three octal digits reach 511, so only the low eight bits are kept. For "\101"
                // the code goes 1, 8, 65, which is "A".
                out.append(QChar(char16_t(code & 0xFF)));
            } else {
                out.append(e); // \" \' \\ and anything else stand for themselves
            }
        }
    }
    return std::nullopt;
}
