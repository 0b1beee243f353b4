#include "text/L10n.h"

#include "platform/Locations.h"
#include "platform/PreferenceStore.h"
#include "text/TextFormScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace AppLanguages {

QString rawValue(AppLanguage language) {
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

std::optional<AppLanguage> fromRawValue(const QString& raw) {
    for (AppLanguage language : allCases) {
        if (rawValue(language) == raw)
            return language;
    }
    return std::nullopt;
}

AppLanguage saved() {
    const auto raw = platform::PreferenceStore::standard().string(QLatin1String(kAppLanguageKey));
    if (!raw)
        return AppLanguage::zhHans;
    return fromRawValue(*raw).value_or(AppLanguage::zhHans);
}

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

constexpr int kLanguageCount = int(AppLanguages::allCases.size());

struct Tables {
    // Indexed by the enum's value; `system` stays empty and unused.
    std::array<std::optional<QHash<QString, QString>>, kLanguageCount> byLanguage;
    // The count texts, "key.category" -> text, beside each string table.
    std::array<QHash<QString, QString>, kLanguageCount> pluralsByLanguage;
    // Each language's plural rules; null where the library knows none (then every count takes
    // the `other` form).
    std::array<std::unique_ptr<icu::PluralRules>, kLanguageCount> pluralRules;
    // The language the system's own choice selects; its table is used for `system` and as the
    // fallback for languages without a folder.
    AppLanguage systemLanguage = AppLanguage::en;
    const QHash<QString, QString>* systemTable = nullptr;
    QHash<QString, QString> empty;
};

QString tableFolder(const QString& root, const QString& raw) {
    return root + QLatin1Char('/') + raw + QStringLiteral(".lproj");
}

std::optional<QHash<QString, QString>> loadTable(const QString& root, const QString& raw) {
    const QString folder = tableFolder(root, raw);
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    QFile file(folder + QStringLiteral("/Localizable.strings"));
    if (!file.open(QIODevice::ReadOnly))
        return QHash<QString, QString>{}; // the folder opens; its default table is empty
    return parseStringsTable(file.readAll());
}

QHash<QString, QString> loadPlurals(const QString& root, const QString& raw) {
    QFile file(tableFolder(root, raw) + QStringLiteral("/Plurals.strings"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseStringsTable(file.readAll());
}

std::unique_ptr<icu::PluralRules> loadPluralRules(const QString& raw) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(raw.toStdString(), status);
    if (U_FAILURE(status))
        return nullptr;
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
    return U_SUCCESS(status) ? std::move(rules) : nullptr;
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
            const bool traditional =
                tag.contains(QLatin1String("Hant")) || parts.contains(QLatin1String("TW")) ||
                parts.contains(QLatin1String("HK")) || parts.contains(QLatin1String("MO"));
            match = traditional ? AppLanguage::zhHant : AppLanguage::zhHans;
        } else if (lang == QLatin1String("pt")) {
            match = AppLanguage::ptBR;
        } else {
            match = AppLanguages::fromRawValue(lang);
        }
        if (match && *match != AppLanguage::system && available(*match))
            return *match;
    }
    return AppLanguage::en;
}

const Tables* buildTables() {
    auto* t = new Tables;
    const QString root = platform::Locations::resourceRoot();
    for (AppLanguage language : AppLanguages::allCases) {
        if (language == AppLanguage::system)
            continue;
        const QString raw = AppLanguages::rawValue(language);
        t->byLanguage[size_t(language)] = loadTable(root, raw);
        t->pluralsByLanguage[size_t(language)] = loadPlurals(root, raw);
        t->pluralRules[size_t(language)] = loadPluralRules(raw);
    }
    t->systemLanguage = systemChoice(*t);
    const auto& chosen = t->byLanguage[size_t(t->systemLanguage)];
    t->systemTable = chosen ? &*chosen : &t->empty;
    return t;
}

std::atomic<const Tables*> g_tables{nullptr};
std::mutex g_buildMutex;

const Tables& tables() {
    if (const Tables* t = g_tables.load(std::memory_order_acquire))
        return *t;
    std::lock_guard lock(g_buildMutex);
    if (const Tables* t = g_tables.load(std::memory_order_relaxed))
        return *t;
    const Tables* t = buildTables();
    g_tables.store(t, std::memory_order_release);
    return *t;
}

// The language whose tables `language` shows: itself when it has a table folder, else the
// system's choice.
AppLanguage shownLanguage(const Tables& t, AppLanguage language) {
    if (language == AppLanguage::system || !t.byLanguage[size_t(language)])
        return t.systemLanguage;
    return language;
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
    if (k > j && k < n && pattern[k] == QLatin1Char('$'))
        j = k + 1;
    // flags, width and precision are tolerated but not applied
    while (j < n && QStringLiteral("-+ #0123456789.").contains(pattern[j]))
        ++j;
    while (j < n && QStringLiteral("lhqzjt").contains(pattern[j]))
        ++j;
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

namespace {

// Walks `pattern` once: "%%" gives "%", any other text is copied, and each placeholder (its
// position and length) goes to `placeholder`, which appends what stands in its place.
template <typename Placeholder>
void walkPattern(const QString& pattern, QString& out, Placeholder&& placeholder) {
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
        placeholder(i, len);
        i += len - 1;
    }
}

} // namespace

QString fillPlaceholders(const QString& pattern, const QStringList& arguments) {
    QString out;
    qsizetype reserve = pattern.size();
    for (const QString& argument : arguments)
        reserve += argument.size();
    out.reserve(reserve);
    qsizetype next = 0; // the argument the next unnumbered placeholder takes
    walkPattern(pattern, out, [&](qsizetype i, qsizetype len) {
        // "%2$@" names its argument; a plain "%@" takes the one after the previous plain one.
        qsizetype index = -1;
        qsizetype digits = 0;
        while (pattern[i + 1 + digits].isDigit())
            ++digits;
        if (digits > 0 && pattern[i + 1 + digits] == QLatin1Char('$')) {
            bool ok = false;
            const qsizetype position = pattern.mid(i + 1, digits).toLongLong(&ok);
            index = ok && position >= 1 ? position - 1 : arguments.size();
        } else {
            index = next++;
        }
        if (index >= 0 && index < arguments.size())
            out.append(arguments[index]);
        else
            out.append(pattern.mid(i, len)); // no argument for it: keep the text as written
    });
    return out;
}

QString fillPlaceholder(const QString& pattern, const QString& argument) {
    // One argument goes to the first placeholder, whatever position it names: a table whose
    // only placeholder is written "%1$@" or "%2$d" still shows its argument. Later ones have no
    // argument left and stay as written.
    QString out;
    out.reserve(pattern.size() + argument.size());
    bool filled = false;
    walkPattern(pattern, out, [&](qsizetype i, qsizetype len) {
        out.append(filled ? pattern.mid(i, len) : argument);
        filled = true;
    });
    return out;
}

QString format(const QString& key, const QString& argument) {
    return fillPlaceholder(s(key), argument);
}

QString format(const QString& key, qint64 argument) {
    // Integers are written as plain digits, without grouping, like a %d placeholder would.
    return fillPlaceholder(s(key), QString::number(argument));
}

QString format(const QString& key, const QStringList& arguments) {
    return fillPlaceholders(s(key), arguments);
}

namespace {

QString pluralCategory(const Tables& t, qint64 count, AppLanguage shown) {
    const auto& rules = t.pluralRules[size_t(shown)];
    if (!rules)
        return QStringLiteral("other");
    // Exact for every count below 2^53, far beyond any count a text shows.
    const icu::UnicodeString category = rules->select(double(count));
    return QString(reinterpret_cast<const QChar*>(category.getBuffer()), category.length());
}

QString countPattern(const QString& key, qint64 count, AppLanguage language) {
    const Tables& t = tables();
    const AppLanguage shown = shownLanguage(t, language);
    const auto& plurals = t.pluralsByLanguage[size_t(shown)];
    const QString prefix = key + QLatin1Char('.');
    auto it = plurals.constFind(prefix + pluralCategory(t, count, shown));
    if (it == plurals.cend())
        it = plurals.constFind(prefix + QStringLiteral("other"));
    return it == plurals.cend() ? key : it.value();
}

} // namespace

QString pluralCategory(qint64 count, AppLanguage language) {
    const Tables& t = tables();
    return pluralCategory(t, count, shownLanguage(t, language));
}

QString count(const QString& key, qint64 count) {
    return L10n::count(key, count, AppLanguages::saved());
}

QString count(const QString& key, qint64 count, AppLanguage language) {
    // Integers are written as plain digits, without grouping, like a %d placeholder would.
    return fillPlaceholder(countPattern(key, count, language), QString::number(count));
}

QString count(const QString& key, qint64 count, const QStringList& arguments) {
    return fillPlaceholders(countPattern(key, count, AppLanguages::saved()), arguments);
}

int placeholderCount(const QString& pattern) {
    int count = 0;
    QString text;
    walkPattern(pattern, text, [&](qsizetype, qsizetype) { ++count; });
    return count;
}

QLocale locale() {
    const AppLanguage language = AppLanguages::saved();
    if (language == AppLanguage::system)
        return QLocale::system();
    return QLocale(AppLanguages::rawValue(language));
}

QString systemLocalization() {
    return AppLanguages::rawValue(systemChoice(tables()));
}

bool hasTable(AppLanguage language) {
    return language != AppLanguage::system && tables().byLanguage[size_t(language)].has_value();
}

void resetForTesting() {
    std::lock_guard lock(g_buildMutex);
    // The old tables are leaked on purpose: another thread may still be reading them.
    g_tables.store(nullptr, std::memory_order_release);
}

namespace {

class StringsParser : TextFormScanner {
public:
    explicit StringsParser(QString text) : TextFormScanner(std::move(text)) {}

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
            result.insert(*key, *value);
        }
        return result;
    }

private:
    // Unquoted words are allowed for simple keys.
    static bool isWordChar(QChar c) {
        return c.isLetterOrNumber() || QStringLiteral("._-$:/").contains(c);
    }

    std::optional<QString> token() {
        return peek() == QLatin1Char('"') ? quoted() : word(isWordChar);
    }
};

QString decodeTableText(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        auto decoder = QStringDecoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                                   : QStringDecoder::Utf16BE);
        return decoder(bytes.mid(2));
    }
    return QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
}

} // namespace

QHash<QString, QString> parseStringsTable(const QByteArray& bytes) {
    return StringsParser(decodeTableText(bytes)).parse();
}

} // namespace L10n
