/*
 * Checks the texts that depend on a count, from the choice of a plural form to the shipped tables
 * behind it. The fixture's cases go through L10n::count with a named or a saved language, and one
 * of them swaps the resource root for a small tree of its own. The last test works differently: it
 * parses the plural tables straight from the source tree, compares each language with English,
 * then searches the sources for the keys they use.
 */
#include "platform/Locations.h"
#include "platform/PreferenceStore.h"
#include "support/TestSupport.h"
#include "text/L10n.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

// Each case starts with no saved language and a reset L10n, and resets it again at the end, even
// after a failed assertion, so a case may change the language or the resource root.
class L10nCountTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::PreferenceStore::standard().remove("appLanguage");
        L10n::resetForTesting();
    }
    void TearDown() override { L10n::resetForTesting(); }
};

// The plural table of one language, "key.category" -> text.
QHash<QString, QString> pluralTable(const QString& id) {
    // Reads the source tree, not the current resource root, so BRIMVALE_RESOURCES has no effect on
    // the result.
    return L10n::parseStringsTable(testsupport::readFile(testsupport::sourceDir() + "/resources/" +
                                                         id + ".lproj/Plurals.strings"));
}

// {key: categories} of a plural table.
QHash<QString, QSet<QString>> formsByKey(const QHash<QString, QString>& table) {
    QHash<QString, QSet<QString>> forms;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // Keys contain dots themselves, so only the last one separates the category:
        // footer.itemsCount.one gives the key footer.itemsCount and the category one.
        const qsizetype dot = it.key().lastIndexOf('.');
        forms[it.key().left(dot)].insert(it.key().mid(dot + 1));
    }
    return forms;
}

} // namespace

// The shipped tables read right for each count: Russian's three integer forms by the last one or
// two digits, French's singular zero, one Chinese form for every count.
TEST_F(L10nCountTest, CountTextsTakeTheLanguagesPluralForm) {
    // The Russian rows pin the exceptions: 21 reads like 1 and 22 like 2, but 11, 12 and 111 read
    // like 5, because the last two digits are looked at before the last one. The large counts also
    // show that the number is written without group separators.
    struct Case {
        AppLanguage language;
        qint64 count;
        const char* expected;
    } cases[] = {
        {AppLanguage::en, 0, "0 items"},
        {AppLanguage::en, 1, "1 item"},
        {AppLanguage::en, 2, "2 items"},
        {AppLanguage::en, 21, "21 items"},
        {AppLanguage::ru, 1, "1 элемент"},
        {AppLanguage::ru, 2, "2 элемента"},
        {AppLanguage::ru, 4, "4 элемента"},
        {AppLanguage::ru, 5, "5 элементов"},
        {AppLanguage::ru, 11, "11 элементов"},
        {AppLanguage::ru, 12, "12 элементов"},
        {AppLanguage::ru, 21, "21 элемент"},
        {AppLanguage::ru, 22, "22 элемента"},
        {AppLanguage::ru, 111, "111 элементов"},
        {AppLanguage::ru, 0, "0 элементов"},
        {AppLanguage::zhHans, 1, "共 1 项"},
        {AppLanguage::zhHans, 2, "共 2 项"},
        {AppLanguage::ja, 1, "1 項目"},
        {AppLanguage::de, 1, "1 Element"},
        {AppLanguage::de, 3, "3 Elemente"},
        {AppLanguage::fr, 0, "0 élément"},
        {AppLanguage::fr, 1, "1 élément"},
        {AppLanguage::fr, 2, "2 éléments"},
        {AppLanguage::fr, 1000000, "1000000 éléments"},
        {AppLanguage::ptBR, 1, "1 item"},
        {AppLanguage::ptBR, 2, "2 itens"},
        {AppLanguage::es, 1000000, "1000000 elementos"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(L10n::count("footer.itemsCount", c.count, c.language),
                  QString::fromUtf8(c.expected))
            << AppLanguages::rawValue(c.language).toStdString() << " " << c.count;
    }
    // The French text for a million reads the same in the plural forms "many" and "other", so the
    // table above cannot show which was chosen; this checks the category itself.
    EXPECT_EQ(L10n::pluralCategory(1000000, AppLanguage::fr), "many");
    EXPECT_EQ(L10n::pluralCategory(7, AppLanguage::zhHant), "other");
}

// The saved language chooses both the table and the rules; the arguments of a text with more
// than the count fill its placeholders in order.
TEST_F(L10nCountTest, TheSavedLanguageChoosesAndArgumentsFillInOrder) {
    AppLanguages::setSaved(AppLanguage::en);
    EXPECT_EQ(L10n::count("status.addedItems", 1), "1 item to compress");
    // The number only picks the form; the texts in the list are what fill the placeholders. That
    // is how a size can show as 1,234 below while 1234 chooses the plural.
    EXPECT_EQ(L10n::count("footer.itemsCountWithSize", 1, {"1", "3 KB"}), "1 item, 3 KB");
    EXPECT_EQ(L10n::count("size.bytes", 1234, {"1,234"}), "1,234 bytes");
    AppLanguages::setSaved(AppLanguage::ru);
    // With no list given, the count itself fills the placeholder; 3 takes the Russian "few" form.
    EXPECT_EQ(L10n::count("status.addedItems", 3), QString::fromUtf8("3 элемента для сжатия"));
    EXPECT_EQ(L10n::count("footer.itemsCountWithSize", 25, {"25", "3 КБ"}),
              QString::fromUtf8("25 элементов, 3 КБ"));
    // An unknown key comes back as it is, without the count.
    EXPECT_EQ(L10n::count("no.such.count", 2), "no.such.count");
}

// A table that leaves a form out shows its `other` form; a language without a folder follows
// the system's choice for its texts and its rules alike.
TEST_F(L10nCountTest, MissingFormsAndTablesFallBack) {
    // Read before the variable changes, because it is needed to restore the root at the end.
    const QString installed = platform::Locations::resourceRoot();
    const QString root = testsupport::makeTempDir(QStringLiteral("resources"));
    testsupport::writeFile(root + "/ru.lproj/Localizable.strings", "");
    // Russian needs "many" for 5, and this table leaves it out on purpose to force the step to
    // "other".
    testsupport::writeFile(root + "/ru.lproj/Plurals.strings",
                           "\"n.one\" = \"%d one\";\n\"n.other\" = \"%d other\";\n");
    // This gives English a folder but no plural table, a different case from German below, which
    // has no folder at all.
    testsupport::writeFile(root + "/en.lproj/Localizable.strings", "");
    qputenv("BRIMVALE_RESOURCES", root.toUtf8());
    // The reset must follow the change of the variable, so that the lookups below start from the
    // new root.
    L10n::resetForTesting();
    // 21 ends in 1 and not in 11, so it takes the "one" form.
    EXPECT_EQ(L10n::count("n", 21, AppLanguage::ru), "21 one");
    EXPECT_EQ(L10n::count("n", 5, AppLanguage::ru), "5 other"); // no "many" form
    EXPECT_EQ(L10n::count("n", 1, AppLanguage::en), "n");       // en has no plural table
    EXPECT_FALSE(L10n::hasTable(AppLanguage::de));
    // Compared with the system's answer and not with a fixed category, since the system language
    // differs between machines.
    EXPECT_EQ(L10n::pluralCategory(5, AppLanguage::de),
              L10n::pluralCategory(5, AppLanguage::system));
    // The checks above are EXPECTs, which do not end the test, so this line is reached even when
    // one of them fails.
    qputenv("BRIMVALE_RESOURCES", installed.toUtf8());
}

// Every language gives every count text of the English table, in each form its rules choose
// for a whole number and the `other` form, with the English placeholders; every count text the
// sources ask for is there.
TEST(L10nCountTables, EveryLanguageHasTheFormsItsRulesUse) {
    const auto en = pluralTable("en");
    const auto englishForms = formsByKey(en);
    // With an empty English table the loops over its keys would check nothing and pass.
    ASSERT_FALSE(englishForms.isEmpty());
    // Matches %@, %d, %ld and %lld, with or without a position such as %2$@. The whole match is
    // kept, so a different spelling or order counts as a difference.
    static const QRegularExpression placeholder(QStringLiteral(R"(%(?:\d+\$)?(?:@|l{0,2}d))"));
    auto placeholders = [](const QString& text) {
        QStringList found;
        for (auto m = placeholder.globalMatch(text); m.hasNext();)
            found << m.next().captured();
        return found;
    };
    const QSet<QString> categories{"zero", "one", "two", "few", "many", "other"};
    for (const AppLanguage language : AppLanguages::allCases) {
        if (language == AppLanguage::system)
            continue;
        const QString id = AppLanguages::rawValue(language);
        const auto table = pluralTable(id);
        const auto forms = formsByKey(table);
        // Collects the forms this language needs by asking the rules about sample counts. "other"
        // is put in first because it is the fallback, even where no sample leads to it. For
        // Russian, 1, 2 and 5 add "one", "few" and "many"; the million is there for languages such
        // as French that treat it apart.
        QSet<QString> used{"other"};
        for (const qint64 n : {0, 1, 2, 3, 5, 11, 21, 22, 25, 101, 111, 1000000})
            used.insert(L10n::pluralCategory(n, language));
        // Faults are gathered and reported together, so one run shows everything wrong with a
        // language.
        QStringList faults;
        for (auto k = englishForms.cbegin(); k != englishForms.cend(); ++k) {
            // The three checks exclude each other, so a key gets at most one of these messages.
            // The last asks for a superset: forms beyond the needed ones are allowed if they are
            // real categories.
            if (!forms.contains(k.key()))
                faults << "missing " + k.key();
            else if (!(forms.value(k.key()) - categories).isEmpty())
                faults << "not a plural category in " + k.key();
            else if (!forms.value(k.key()).contains(used))
                faults << "a form missing of " + k.key();
            // A missing key has no categories, so this loop adds nothing for it. Each form is held
            // against the English "other" form, so even a "one" text must keep its placeholder and
            // not spell out the number.
            for (const QString& category : forms.value(k.key())) {
                const QString text = table.value(k.key() + '.' + category);
                if (placeholders(text) != placeholders(en.value(k.key() + ".other")))
                    faults << "placeholders of " + k.key() + '.' + category;
            }
        }
        // The other direction: catches keys left behind in a translation after English dropped
        // them.
        for (auto k = forms.cbegin(); k != forms.cend(); ++k) {
            if (!englishForms.contains(k.key()))
                faults << "not in English: " + k.key();
        }
        EXPECT_TRUE(faults.isEmpty()) << id.toStdString() << ":\n"
                                      << faults.join('\n').toStdString();
    }

    // Finds only keys written as literals with at least one dot, directly or inside
    // QStringLiteral. \s also matches line breaks, so a call wrapped over two lines is found.
    static const QRegularExpression call(
        R"re(L10n::count\s*\(\s*(?:QStringLiteral\s*\(\s*)?"([A-Za-z0-9]+(?:\.[A-Za-z0-9]+)+)")re");
    QStringList missing;
    int found = 0;
    // Only src is searched, so the made-up keys in the tests are not reported.
    QDirIterator it(testsupport::sourceDir() + "/src", {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString text = QString::fromUtf8(testsupport::readFile(it.next()));
        for (auto m = call.globalMatch(text); m.hasNext();) {
            const QString key = m.next().captured(1);
            ++found;
            if (!englishForms.contains(key))
                missing << key;
        }
    }
    // Guards the search itself: if the pattern stopped matching, the list of missing keys would be
    // empty and the test would pass without checking anything.
    EXPECT_GT(found, 0);
    EXPECT_TRUE(missing.isEmpty()) << missing.join('\n').toStdString();
}
