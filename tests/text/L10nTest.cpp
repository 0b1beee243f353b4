/*
 * Checks which language the interface uses, how placeholders are filled, how a strings table is
 * parsed and whether the shipped tables are complete. The fixture's cases change the saved
 * language in the shared preference store and need its clean start; the plain tests call the
 * formatting and parsing functions directly or read the tables from the source tree. The
 * completeness tests take English as the reference and depend on the parser, which has a test of
 * its own here.
 */
#include "text/L10n.h"
#include "platform/Locations.h"
#include "platform/PreferenceStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

using platform::PreferenceStore;

namespace {

// Clears both preference keys, because saving a language writes the two together and a leftover of
// either would change what the next case sees.
class L10nTest : public ::testing::Test {
protected:
    void SetUp() override {
        PreferenceStore::standard().remove("appLanguage");
        PreferenceStore::standard().remove("AppleLanguages");
        L10n::resetForTesting();
    }
    void TearDown() override { L10n::resetForTesting(); }
};

} // namespace

TEST_F(L10nTest, NothingSavedMeansSimplifiedChinese) {
    EXPECT_EQ(AppLanguages::saved(), AppLanguage::zhHans);
    // Lookups are compared with each other and not with fixed wording, so a text can be reworded
    // freely. The check against English rules out that every lookup merely returns the key.
    EXPECT_EQ(L10n::s("error.invalidZip"), L10n::s("error.invalidZip", AppLanguage::zhHans));
    EXPECT_NE(L10n::s("error.invalidZip"), L10n::s("error.invalidZip", AppLanguage::en));
    // Both sides go through QLocale, which writes names in its own form, so the raw value is not
    // compared directly.
    EXPECT_EQ(L10n::locale().name(), QLocale("zh-Hans").name());
}

TEST_F(L10nTest, SavedValuesThatAreNoRawValueMeanSimplifiedChinese) {
    // The match with a raw value is exact: "zh-hans" and "EN" differ from real values only in case
    // and are still refused, as is the empty string.
    for (const QString raw : {"zh-hans", "EN", "en-US", "zh_CN", ""}) {
        PreferenceStore::standard().setString("appLanguage", raw);
        EXPECT_EQ(AppLanguages::saved(), AppLanguage::zhHans) << raw.toStdString();
    }
    // A value of another type must count as no choice, not be converted to text or used as an
    // index.
    PreferenceStore::standard().setInteger("appLanguage", 1); // wrong type
    EXPECT_EQ(AppLanguages::saved(), AppLanguage::zhHans);
}

TEST_F(L10nTest, SavedSetterKeepsPreferredLanguagesInStep) {
    AppLanguages::setSaved(AppLanguage::ptBR);
    auto& store = PreferenceStore::standard();
    EXPECT_EQ(store.string("appLanguage"), QString("pt-BR"));
    EXPECT_EQ(store.stringArray("AppleLanguages"), QStringList{"pt-BR"});
    AppLanguages::setSaved(AppLanguage::system);
    EXPECT_EQ(store.string("appLanguage"), QString("system"));
    // Following the system means that the list is absent; an entry left here would keep the
    // earlier choice, pt-BR, in force beside the new one.
    EXPECT_FALSE(store.contains("AppleLanguages"));
    EXPECT_EQ(L10n::locale(), QLocale::system());
}

TEST_F(L10nTest, MissingKeysAndMissingTablesFallBack) {
    // A missing key is returned unchanged, characters outside ASCII included.
    EXPECT_EQ(L10n::s("no.such.key ✓"), "no.such.key ✓");
    // Resources with only the English and Chinese tables.
    const QString installed = platform::Locations::resourceRoot();
    // The two tables are copied from the installed root, which is read before the variable points
    // elsewhere, so the texts are real ones.
    const QString root = testsupport::makeTempDir(QStringLiteral("resources"));
    for (const QString id : {"en", "zh-Hans"}) {
        const QString table = "/" + id + ".lproj/Localizable.strings";
        testsupport::writeFile(root + table, testsupport::readFile(installed + table));
    }
    qputenv("BRIMVALE_RESOURCES", root.toUtf8());
    // Comes after the variable is changed, so that the lookups below see the reduced set of
    // tables.
    L10n::resetForTesting();
    // pt-BR has no table: texts follow the system's choice, the locale is still pt-BR.
    AppLanguages::setSaved(AppLanguage::ptBR);
    EXPECT_FALSE(L10n::hasTable(AppLanguage::ptBR));
    EXPECT_TRUE(L10n::hasTable(AppLanguage::en));
    // The expected text is whatever the system choice gives, since that depends on the machine.
    EXPECT_EQ(L10n::s("error.invalidZip"), L10n::s("error.invalidZip", AppLanguage::system));
    EXPECT_EQ(L10n::locale().name(), QLocale("pt-BR").name());
    // Puts the root back before TearDown resets L10n; failed EXPECTs above do not skip this line.
    qputenv("BRIMVALE_RESOURCES", installed.toUtf8());
}

TEST_F(L10nTest, ExplicitLanguageNeverReadsTheSavedOne) {
    // With English saved, a lookup that ignored its argument would give the same text for both
    // languages and fail the inequality below. The last line shows that the saved language still
    // counts when none is named.
    AppLanguages::setSaved(AppLanguage::en);
    const QString en = L10n::s("error.noSources", AppLanguage::en);
    const QString zh = L10n::s("error.noSources", AppLanguage::zhHans);
    EXPECT_NE(en, zh);
    EXPECT_EQ(L10n::s("error.noSources"), en);
}

// The first row has placeholders inside the argument: they must come out as plain text, so the
// result is not scanned again. The others show that %% becomes one percent sign, that a second
// placeholder stays as written, and that a lone % at the end is kept.
TEST(L10nFormat, FillsExactlyOnePlaceholderAndNeverReadsTheArgument) {
    struct Case {
        QString pattern, arg, expected;
    } cases[] = {
        {"Failed: %@", "100%@ %d", "Failed: 100%@ %d"},
        {"%d times", "3", "3 times"},
        {"%ld of it", "7", "7 of it"},
        {"a %1$@ b", "x", "a x b"},
        {"50%% done: %@", "y", "50% done: y"},
        {"no placeholder", "z", "no placeholder"},
        {"two %@ %@", "1", "two 1 %@"},
        {"trailing %", "q", "trailing %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(L10n::fillPlaceholder(c.pattern, c.arg), c.expected) << c.pattern.toStdString();
}

// A position picks the argument by number, counted from 1, so "%2$@ of %1$@" with a and b gives "b
// of a". A placeholder with no argument to match stays visible, as %3$@ does with one argument. In
// the last row the argument looks like a placeholder itself and must not be filled in turn.
TEST(L10nFormat, FillsSeveralPlaceholdersInOrderOrByPosition) {
    struct Case {
        QString pattern;
        QStringList args;
        QString expected;
    } cases[] = {
        {"%@ items, %@", {"3", "12 KB"}, "3 items, 12 KB"},
        {"%2$@ of %1$@", {"a", "b"}, "b of a"},
        {"%d of %ld", {"1", "2"}, "1 of 2"},
        {"%@ and %@ and %@", {"x", "y"}, "x and y and %@"},
        {"%3$@!", {"x"}, "%3$@!"},
        {"%@%%", {"%1$@"}, "%1$@%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(L10n::fillPlaceholders(c.pattern, c.args), c.expected) << c.pattern.toStdString();
    // %@, %2$@ and %d make three; the escaped %% does not count.
    EXPECT_EQ(L10n::placeholderCount("%@ of %2$@, 100%% %d"), 3);
}

TEST(L10nStrings, ParsesEscapesCommentsAndStopsAtAFault) {
    const QByteArray table = "/* c */ \"a\" = \"x\\\"y\\n\";\n// line\n\"b\"=\"\\u4e2d\";\n"
                             "\"c\" = \"unterminated;\n\"d\" = \"never\";";
    const auto parsed = L10n::parseStringsTable(table);
    EXPECT_EQ(parsed.value("a"), "x\"y\n");
    EXPECT_EQ(parsed.value("b"), QString::fromUtf8("中"));
    EXPECT_FALSE(parsed.contains("c"));
    // Exactly two entries: what came before the fault is kept, and nothing after it is read,
    // although "d" is well formed on its own.
    EXPECT_EQ(parsed.size(), 2);
}

// Every key the sources hand to L10n must have a text in English and Simplified Chinese, and
// every text of a key must take the same kind of placeholder in both.
TEST(L10nStrings, EverySourceKeyIsInTheEnglishAndChineseTables) {
    const QString root = testsupport::sourceDir();
    const auto en = L10n::parseStringsTable(
        testsupport::readFile(root + "/resources/en.lproj/Localizable.strings"));
    const auto zh = L10n::parseStringsTable(
        testsupport::readFile(root + "/resources/zh-Hans.lproj/Localizable.strings"));
    // An empty table would turn up below as a long list of missing keys; stopping here names the
    // real cause.
    ASSERT_FALSE(en.isEmpty());
    ASSERT_FALSE(zh.isEmpty());

    // Keys reach L10n as string literals: L10n::s(QStringLiteral("a.b")), L10n::format("a.b",
    // ...), or through a helper that names them with the macro-like marker L10N_KEY("a.b").
    static const QRegularExpression call(
        R"re((?:L10n::(?:s|format)\s*\(\s*(?:QStringLiteral\s*\(\s*|QLatin1String\s*\(\s*|u)?|L10N_KEY\s*\(\s*)"([A-Za-z0-9]+(?:\.[A-Za-z0-9]+)+)")re");
    // A key is listed once per use and per table, so one missing from both gives two lines each
    // time it occurs.
    QStringList missing;
    int found = 0;
    QDirIterator it(root + "/src", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The whole file is searched as one text, so a call may break its line between the
        // parenthesis and the key.
        const QString text = QString::fromUtf8(testsupport::readFile(file));
        auto matches = call.globalMatch(text);
        while (matches.hasNext()) {
            const QString key = matches.next().captured(1);
            ++found;
            if (!en.contains(key))
                missing << "en: " + key;
            if (!zh.contains(key))
                missing << "zh-Hans: " + key;
        }
    }
    // If the pattern no longer matched the way keys are written, nothing would be missing and the
    // test would pass empty; this makes that fail.
    EXPECT_GT(found, 0);
    EXPECT_TRUE(missing.isEmpty()) << missing.join('\n').toStdString();
}

namespace {

// The kinds of a text's placeholders in argument order ("@" a text, "d" a number), positional
// ones ("%2$@") put where their position says.
QStringList placeholderKinds(const QString& text) {
    // %% is matched as well so that both its signs are consumed together; otherwise the second one
    // in "%%d" would be taken for the start of a number placeholder.
    static const QRegularExpression spec(QStringLiteral(R"(%(?:(\d+)\$)?(@|l{0,2}[diu]|%))"));
    QMap<int, QString> byPosition;
    int next = 1;
    auto matches = spec.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        if (match.captured(2) == QLatin1String("%"))
            continue;
        // A placeholder without a position takes the one after the last used. In "%2$d items in
        // %1$@" the number goes to 2 and the text to 1, so the result is "@", "d", the order in
        // which the caller passes them.
        const int position = match.captured(1).isEmpty() ? next : match.captured(1).toInt();
        next = position + 1;
        // A position used twice overwrites its entry, so repeating an argument does not add one.
        // All integer forms become "d", which makes %lld and %d equal.
        byPosition.insert(position, match.captured(2) == QLatin1String("@") ? "@" : "d");
    }
    // QMap keeps its keys sorted, so the values come out by position and not by place in the text.
    return byPosition.values();
}

} // namespace

// Every interface language has a table of its own holding exactly the English keys, and each
// text takes the arguments its caller passes: as many, of the same kinds, as the English one.
TEST(L10nStrings, EveryLanguageHasEveryKeyWithTheEnglishPlaceholders) {
    const QString root = testsupport::sourceDir() + "/resources/";
    const auto en =
        L10n::parseStringsTable(testsupport::readFile(root + "en.lproj/Localizable.strings"));
    ASSERT_FALSE(en.isEmpty());
    for (const AppLanguage language : AppLanguages::allCases) {
        // The system choice stands for another language and has no table to check.
        if (language == AppLanguage::system)
            continue;
        const QString id = AppLanguages::rawValue(language);
        const QString file = root + id + ".lproj/Localizable.strings";
        // ASSERT ends the whole test here, because without the file each key would be reported as
        // missing.
        ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
        const auto table = L10n::parseStringsTable(testsupport::readFile(file));
        QStringList faults;
        for (auto k = en.cbegin(); k != en.cend(); ++k) {
            // The first failing check decides the message, so a key is listed once. Kinds are
            // compared, not spelling: a translation may reorder its arguments with positions, but
            // may not drop one or turn a text into a number.
            if (!table.contains(k.key()))
                faults << "missing " + k.key();
            else if (table.value(k.key()).trimmed().isEmpty())
                faults << "empty " + k.key();
            else if (placeholderKinds(table.value(k.key())) != placeholderKinds(k.value()))
                faults << "placeholders of " + k.key();
        }
        // Finds keys that only the translation has, which the loop over the English keys cannot
        // see.
        for (auto k = table.cbegin(); k != table.cend(); ++k) {
            if (!en.contains(k.key()))
                faults << "not in English: " + k.key();
        }
        // An EXPECT, so the remaining languages are still checked after one has failed.
        EXPECT_TRUE(faults.isEmpty()) << id.toStdString() << ":\n"
                                      << faults.join('\n').toStdString();
    }
}

// Tests the helper that the comparison above relies on: if it returned nothing for each text, all
// translations would seem to match.
TEST(L10nStrings, PlaceholderKindsFollowTheArgumentOrder) {
    EXPECT_EQ(placeholderKinds("%@ of %d, 100%%"), QStringList({"@", "d"}));
    EXPECT_EQ(placeholderKinds("%2$d items in %1$@"), QStringList({"@", "d"}));
    EXPECT_EQ(placeholderKinds("%lld bytes"), QStringList({"d"}));
    EXPECT_EQ(placeholderKinds("none"), QStringList());
}
