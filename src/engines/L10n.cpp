/*
 * Turns a text key into the words of the saved interface language and fills in the arguments. A
 * lookup goes from s() through the saved preference to tableFor(), which takes the shared set of
 * tables; the first lookup builds that set from the resource folder, parsing one strings file per
 * language, and later ones read it without a lock. A key without an entry comes back as itself, so
 * a gap in a table shows the key and never an error. The format() functions look the pattern up
 * first and then put the arguments into the translated text.
 */
#include "engines/L10n.h"

#include "platform/Locations.h"
#include "platform/PreferenceStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <atomic>
#include <mutex>

namespace AppLanguages {

QString rawValue(AppLanguage language) {
    // There is no default case, so that a compiler can warn when a new enumerator has no name
    // here.
    switch (language) {
    case AppLanguage::system:
        return QStringLiteral("system");
    case AppLanguage::en:
        return QStringLiteral("en");
    case AppLanguage::zhHans:
        return QStringLiteral("zh-Hans");
    case AppLanguage::zhHant:
        return QStringLiteral("zh-Hant");
    case AppLanguage::ja:
        return QStringLiteral("ja");
    case AppLanguage::ko:
        return QStringLiteral("ko");
    case AppLanguage::de:
        return QStringLiteral("de");
    case AppLanguage::es:
        return QStringLiteral("es");
    case AppLanguage::fr:
        return QStringLiteral("fr");
    case AppLanguage::it:
        return QStringLiteral("it");
    case AppLanguage::ptBR:
        return QStringLiteral("pt-BR");
    case AppLanguage::ru:
        return QStringLiteral("ru");
    case AppLanguage::tr:
        return QStringLiteral("tr");
    }
    return QStringLiteral("system");
}

// Searches by way of rawValue(), so the two directions cannot disagree. The match is exact, case
// included: "zh-Hans" is found, "zh-hans" is not.
std::optional<AppLanguage> fromRawValue(const QString& raw) {
    for (AppLanguage language : allCases) {
        if (rawValue(language) == raw)
            return language;
    }
    return std::nullopt;
}

// A missing or unknown stored value gives Simplified Chinese, not the system's language. The store
// is asked on each call, so a changed setting takes effect without rebuilding the tables.
AppLanguage saved() {
    const auto raw = platform::PreferenceStore::standard().string(QLatin1String(kAppLanguageKey));
    if (!raw)
        return AppLanguage::zhHans;
    return fromRawValue(*raw).value_or(AppLanguage::zhHans);
}

// Both keys change inside one update. "system" is stored as a value of its own, since saved()
// would read a missing key as zhHans; only the preferred list is removed, so that it no longer
// names the language chosen before.
void setSaved(AppLanguage language) {
    auto& store = platform::PreferenceStore::standard();
    store.update([language](QVariantMap& values) {
        values.insert(QLatin1String(kAppLanguageKey), rawValue(language));
        if (language == AppLanguage::system)
            values.remove(QLatin1String(kPreferredLanguagesKey));
        else
            values.insert(QLatin1String(kPreferredLanguagesKey),
                          QVariantList{QVariant(rawValue(language))});
    });
}

} // namespace AppLanguages

namespace L10n {

namespace {

// The tables are indexed by enum value, so the values must run from 0 without gaps and allCases
// must list each of them.
constexpr int kLanguageCount = int(AppLanguages::allCases.size());

// Not changed once tables() has published it, which is what lets readers go without a lock.
// `systemTable` points into the same object, so a copy would still point at the original's tables.
struct Tables {
    // Indexed by the enum's value; `system` stays empty and unused.
    std::array<std::optional<QHash<QString, QString>>, kLanguageCount> byLanguage;
    // The table the system's own language choice selects, used for `system` and as the
    // fallback for languages without a folder.
    const QHash<QString, QString>* systemTable = nullptr;
    // Stands in for the system's table when even the chosen language has no folder, so that
    // `systemTable` can be followed without a null check.
    QHash<QString, QString> empty;
};

// No folder and an empty table are different answers: without a folder tableFor() falls back to
// the system's table, while an empty table is used as it is and gives back the keys. For "pt-BR"
// the file read is root + "/pt-BR.lproj/Localizable.strings".
std::optional<QHash<QString, QString>> loadTable(const QString& root, const QString& raw) {
    const QString folder = root + QLatin1Char('/') + raw + QStringLiteral(".lproj");
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    QFile file(folder + QStringLiteral("/Localizable.strings"));
    if (!file.open(QIODevice::ReadOnly))
        return QHash<QString, QString>{}; // the folder opens; its default table is empty
    return parseStringsTable(file.readAll());
}

// Picks, from the user's preferred languages, the first one a table exists for, the way the
// platform chooses a localization for the process; English when none matches.
AppLanguage systemChoice(const Tables& t) {
    const QStringList preferred = QLocale::system().uiLanguages();
    auto available = [&](AppLanguage l) { return t.byLanguage[size_t(l)].has_value(); };
    for (QString tag : preferred) {
        tag.replace(QLatin1Char('_'), QLatin1Char('-'));
        const QStringList parts = tag.split(QLatin1Char('-'));
        const QString lang = parts.value(0).toLower();
        std::optional<AppLanguage> match;
        if (lang == QLatin1String("zh")) {
            // "zh_TW", split into "zh" and "TW", and "zh-Hant-HK" are traditional; "zh-CN" and a
            // bare "zh" are simplified.
            const bool traditional =
                tag.contains(QLatin1String("Hant")) || parts.contains(QLatin1String("TW")) ||
                parts.contains(QLatin1String("HK")) || parts.contains(QLatin1String("MO"));
            match = traditional ? AppLanguage::zhHant : AppLanguage::zhHans;
        } else if (lang == QLatin1String("pt")) {
            // Any Portuguese tag, "pt-PT" too, takes the Brazilian table; fromRawValue("pt") would
            // find nothing.
            match = AppLanguage::ptBR;
        } else {
            // The region is dropped: "de-AT" is looked up as "de".
            match = AppLanguages::fromRawValue(lang);
        }
        // A language without a table does not end the search; the next preferred one is tried.
        if (match && *match != AppLanguage::system && available(*match))
            return *match;
    }
    return AppLanguage::en;
}

// The tables are loaded before the system's choice is made, because systemChoice() only picks
// languages already filled in. English can come back without having a table, hence the check on
// `chosen`.
const Tables* buildTables() {
    auto* t = new Tables;
    const QString root = platform::Locations::resourceRoot();
    for (AppLanguage language : AppLanguages::allCases) {
        if (language == AppLanguage::system)
            continue;
        t->byLanguage[size_t(language)] = loadTable(root, AppLanguages::rawValue(language));
    }
    const auto& chosen = t->byLanguage[size_t(systemChoice(*t))];
    t->systemTable = chosen ? &*chosen : &t->empty;
    return t;
}

std::atomic<const Tables*> g_tables{nullptr};
std::mutex g_buildMutex;

// Builds the tables on first use. The acquire load pairs with the release store below, so a thread
// that sees the pointer also sees the finished tables.
const Tables& tables() {
    if (const Tables* t = g_tables.load(std::memory_order_acquire))
        return *t;
    std::lock_guard lock(g_buildMutex);
    // Another thread may have built them while this one waited for the mutex. The mutex already
    // orders the two, so a relaxed load is enough.
    if (const Tables* t = g_tables.load(std::memory_order_relaxed))
        return *t;
    const Tables* t = buildTables();
    g_tables.store(t, std::memory_order_release);
    return *t;
}

const QHash<QString, QString>& tableFor(AppLanguage language) {
    const Tables& t = tables();
    if (language == AppLanguage::system)
        return *t.systemTable;
    const auto& table = t.byLanguage[size_t(language)];
    return table ? *table : *t.systemTable;
}

// Length of the placeholder starting at pattern[i] == '%', 0 when it is none.
qsizetype placeholderLength(const QString& pattern, qsizetype i) {
    qsizetype j = i + 1;
    const qsizetype n = pattern.size();
    // positional form: %1$@
    qsizetype k = j;
    while (k < n && pattern[k].isDigit())
        ++k;
    // Digits count as a position only when '$' follows. In "%1$@" `j` moves past the '$' and the
    // length is 4; in "%5d" `j` stays put, and the next loop takes the 5 as a width, giving 3.
    if (k > j && k < n && pattern[k] == QLatin1Char('$'))
        j = k + 1;
    // flags, width and precision are tolerated but not applied
    while (j < n && QStringLiteral("-+ #0123456789.").contains(pattern[j]))
        ++j;
    while (j < n && QStringLiteral("lhqzjt").contains(pattern[j]))
        ++j;
    // A space is among the flags above, so "50% de" holds the placeholder "% d"; a literal sign
    // before such text is written "%%".
    if (j < n && QStringLiteral("@dDiuUxXfFeEgGsScCp").contains(pattern[j]))
        return j - i + 1;
    return 0;
}

} // namespace

QString s(const QString& key) {
    return s(key, AppLanguages::saved());
}

QString s(const QString& key, AppLanguage language) {
    const auto& table = tableFor(language);
    auto it = table.constFind(key);
    return it == table.cend() ? key : it.value();
}

// With the arguments "3" and "10", "%2$@ of %1$@" becomes "10 of 3". Numbered placeholders do not
// move `next`, and inserted text is not scanned again, so a '%' inside an argument stays as it is.
QString fillPlaceholders(const QString& pattern, const QStringList& arguments) {
    QString out;
    qsizetype reserve = pattern.size();
    for (const QString& argument : arguments)
        reserve += argument.size();
    out.reserve(reserve);
    qsizetype next = 0; // the argument the next unnumbered placeholder takes
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c != QLatin1Char('%')) {
            out.append(c);
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            ++i;
            continue;
        }
        const qsizetype len = placeholderLength(pattern, i);
        if (len == 0) {
            out.append(c);
            continue;
        }
        // "%2$@" names its argument; a plain "%@" takes the one after the previous plain one.
        qsizetype index = -1;
        qsizetype digits = 0;
        // Needs no bounds check: a nonzero length means a conversion letter follows the digits,
        // and the loop stops there at the latest.
        while (pattern[i + 1 + digits].isDigit())
            ++digits;
        if (digits > 0 && pattern[i + 1 + digits] == QLatin1Char('$')) {
            bool ok = false;
            const qsizetype position = pattern.mid(i + 1, digits).toLongLong(&ok);
            // Position 0 or a number too large to convert gets an index just past the end, so the
            // placeholder is kept as text.
            index = ok && position >= 1 ? position - 1 : arguments.size();
        } else {
            index = next++;
        }
        if (index >= 0 && index < arguments.size())
            out.append(arguments[index]);
        else
            out.append(pattern.mid(i, len)); // no argument for it: keep the text as written
        i += len - 1;
    }
    return out;
}

// Later placeholders stay visible: "%1$@ / %2$@" filled with "x" gives "x / %2$@". "%%" becomes
// "%" before and after the filled one alike.
QString fillPlaceholder(const QString& pattern, const QString& argument) {
    // One argument goes to the first placeholder, whatever position it names: a table whose
    // only placeholder is written "%1$@" or "%2$d" still shows its argument.
    QString out;
    out.reserve(pattern.size() + argument.size());
    bool filled = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c != QLatin1Char('%')) {
            out.append(c);
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            ++i;
            continue;
        }
        const qsizetype len = placeholderLength(pattern, i);
        if (len == 0 || filled) {
            // Not a placeholder, or one with no argument left: keep the text as written.
            out.append(pattern.mid(i, len == 0 ? 1 : len));
            i += (len == 0 ? 0 : len - 1);
            continue;
        }
        out.append(argument);
        filled = true;
        i += len - 1;
    }
    return out;
}

QString format(const QString& key, const QString& argument) {
    return fillPlaceholder(s(key), argument);
}

QString format(const QString& key, qint64 argument) {
    // Integers are written as plain digits, without grouping, like a %d placeholder would.
    return fillPlaceholder(s(key), QString::number(argument));
}

// Positions count here even for a list of one: "%2$@" stays unfilled, while the single-argument
// forms above would fill it.
QString format(const QString& key, const QStringList& arguments) {
    return fillPlaceholders(s(key), arguments);
}

// Counts occurrences, not distinct arguments: "%1$@ %1$@" gives 2, and "%%" gives 0.
int placeholderCount(const QString& pattern) {
    int count = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != QLatin1Char('%'))
            continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('%')) {
            ++i;
            continue;
        }
        const qsizetype len = placeholderLength(pattern, i);
        if (len > 0) {
            ++count;
            i += len - 1;
        }
    }
    return count;
}

// With `system` this is the system's own locale even when no table exists for its language, so
// number and date formats can differ in language from the text.
QLocale locale() {
    const AppLanguage language = AppLanguages::saved();
    if (language == AppLanguage::system)
        return QLocale::system();
    return QLocale(AppLanguages::rawValue(language));
}

// Makes the choice again, because `systemTable` holds only the table and not which language it
// belongs to.
QString systemLocalization() {
    return AppLanguages::rawValue(systemChoice(tables()));
}

// True for a language whose folder exists, even when its strings file could not be opened.
bool hasTable(AppLanguage language) {
    return language != AppLanguage::system && tables().byLanguage[size_t(language)].has_value();
}

void resetForTesting() {
    // A build in progress holds this mutex until it has stored its result, so it cannot put old
    // tables back after the reset. The next lookup builds new ones.
    std::lock_guard lock(g_buildMutex);
    // The old tables are leaked on purpose: another thread may still be reading them.
    g_tables.store(nullptr, std::memory_order_release);
}

namespace {

// Reads pairs of the form key = value; in one run over the text. The first thing out of place ends
// the run, and the pairs before it are kept.
class StringsParser {
public:
    explicit StringsParser(QString text) : m_text(std::move(text)) {}

    QHash<QString, QString> parse() {
        QHash<QString, QString> result;
        for (;;) {
            skipSpaceAndComments();
            if (atEnd())
                break;
            auto key = token();
            if (!key)
                break;
            skipSpaceAndComments();
            if (!consume(QLatin1Char('=')))
                break;
            skipSpaceAndComments();
            auto value = token();
            if (!value)
                break;
            skipSpaceAndComments();
            if (!consume(QLatin1Char(';')))
                break;
            // Stored only after the semicolon, so a pair cut off at the end of the file is
            // dropped. A repeated key keeps its last value.
            result.insert(*key, *value);
        }
        return result;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Past the end this gives a null character, which lets callers look ahead without checking the
    // length first.
    QChar peek(qsizetype offset = 0) const {
        return m_pos + offset < m_text.size() ? m_text[m_pos + offset] : QChar();
    }
    bool consume(QChar c) {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    void skipSpaceAndComments() {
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

    std::optional<QString> token() {
        if (peek() == QLatin1Char('"'))
            return quoted();
        // Unquoted words are allowed for simple keys.
        const qsizetype start = m_pos;
        // '/' belongs to a word, so a comment after an unquoted word needs a space before it.
        while (!atEnd() && (peek().isLetterOrNumber() || QStringLiteral("._-$:/").contains(peek())))
            ++m_pos;
        if (m_pos == start)
            return std::nullopt;
        return m_text.mid(start, m_pos - start);
    }

    // Expects `m_pos` on the opening quote. Line breaks inside the quotes are kept, and a missing
    // closing quote gives nothing, which ends the parse.
    std::optional<QString> quoted() {
        ++m_pos; // opening quote
        QString out;
        while (!atEnd()) {
            const QChar c = m_text[m_pos++];
            if (c == QLatin1Char('"'))
                return out;
            if (c != QLatin1Char('\\')) {
                out.append(c);
                continue;
            }
            if (atEnd())
                return std::nullopt;
            const QChar e = m_text[m_pos++];
            switch (e.unicode()) {
            case 'n':
                out.append(QLatin1Char('\n'));
                break;
            case 't':
                out.append(QLatin1Char('\t'));
                break;
            case 'r':
                out.append(QLatin1Char('\r'));
                break;
            case '0':
                out.append(QChar(0));
                break;
            case 'U':
            case 'u': {
                int digits = 0;
                uint code = 0;
                // Takes one to four hex digits: "\U0041" adds up to 4 * 16 + 1 = 65, the letter A.
                // Each escape is one UTF-16 unit, so a character above U+FFFF takes two escapes, a
                // surrogate pair.
                while (digits < 4 && !atEnd() && isHex(peek())) {
                    code = code * 16 + hexValue(m_text[m_pos++]);
                    ++digits;
                }
                if (digits == 0)
                    return std::nullopt;
                out.append(QChar(char16_t(code)));
                break;
            }
            default:
                out.append(e); // \" \\ \' and anything else stand for themselves
            }
        }
        return std::nullopt; // unterminated
    }

    static bool isHex(QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    }
    // Only for characters isHex() accepts. Digits sort before letters, so one comparison tells
    // them apart; 'F' gives 5 + 10 = 15.
    static uint hexValue(QChar c) {
        if (c <= QLatin1Char('9'))
            return c.unicode() - '0';
        return (c.toLower().unicode() - 'a') + 10;
    }

    QString m_text;
    qsizetype m_pos = 0;
};

// The byte order mark decides the encoding and is cut off before decoding. Without one the bytes
// are read as UTF-8, so a UTF-16 file needs its mark.
QString decodeTableText(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        auto decoder = QStringDecoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                                   : QStringDecoder::Utf16BE);
        return decoder(bytes.mid(2));
    }
    return QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
}

} // namespace

// Has no failure result: damaged input gives the pairs read before the damage, possibly none.
QHash<QString, QString> parseStringsTable(const QByteArray& bytes) {
    return StringsParser(decodeTableText(bytes)).parse();
}

} // namespace L10n
