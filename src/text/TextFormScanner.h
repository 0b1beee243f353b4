#pragma once

#include <QChar>
#include <QString>

#include <optional>

// Reads the pieces that ".strings" tables and the old text form of property lists share: white
// space and C comments between tokens, quoted texts with their backslash escapes, and bare words.
class TextFormScanner {
public:
    explicit TextFormScanner(QString text) : m_text(std::move(text)) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek(qsizetype ahead = 0) const {
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : QChar();
    }
    bool consume(QChar c);
    void skipSpaceAndComments();

    // The text quoted by the character at the current position, with its escapes resolved:
    // \a \b \f \n \r \t \v, \U or \u and up to four hex digits (one UTF-16 unit), a backslash
    // and up to three octal digits (one Latin-1 character); any other escaped character stands
    // for itself. Nothing when the text is not closed.
    std::optional<QString> quoted();
    // The longest run of characters that `isWordChar` accepts; nothing when there is none.
    std::optional<QString> word(bool (*isWordChar)(QChar));

    // The value of a hex digit, or -1.
    static int hexValue(QChar c);

protected:
    QString m_text;
    qsizetype m_pos = 0;
};
