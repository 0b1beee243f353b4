// What the settings page and its sheets work out without widgets: the saved-password list, the
// links, the legal documents and the licence text, and the resources they read.
#include "platform/PreferenceStore.h"
#include "support/TestSupport.h"
#include "text/L10n.h"
#include "ui/settings/OpenSourceLicensesSheet.h"
#include "ui/settings/SavedPasswordList.h"
#include "ui/settings/StoreLinks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using SavedPasswordList::Entry;
using SavedPasswordList::Filter;

namespace {

Entry entry(Entry::Purpose purpose, const QString& path, int minute,
            const QString& password = "secret") {
    return {purpose, path, password, QDateTime(QDate(2026, 4, 2), QTime(9, minute), Qt::UTC)};
}

QStringList paths(const QList<Entry>& entries) {
    QStringList out;
    for (const Entry& e : entries)
        out << e.archivePath;
    return out;
}

// A resource root of the test's own, holding only what a case puts there.
class ResourceRoot {
public:
    ResourceRoot()
        : m_root(testsupport::makeTempDir("resources")),
          m_env("BRIMVALE_RESOURCES", QFile::encodeName(m_root)) {}
    void put(const QString& relative, const QByteArray& bytes) {
        testsupport::writeFile(m_root + "/" + relative, bytes);
    }
    QString path(const QString& relative) const { return m_root + "/" + relative; }

private:
    QString m_root;
    testsupport::ScopedEnv m_env;
};

const QByteArray kSeparator = "\n\n\n" + QByteArray(68, '=') + "\n\n\n";

} // namespace

TEST(SavedPasswordList, FiltersByPurposeAndSearchesThePathNewestFirst) {
    const QList<Entry> all = {
        entry(Entry::Purpose::extraction, "/home/u/Photos 2024.ZIP", 1),
        entry(Entry::Purpose::compression, "/home/u/backup.zip", 5),
        entry(Entry::Purpose::extraction, "/srv/zipped/report.7z", 3),
        entry(Entry::Purpose::compression, "/home/u/with blank/a.rar", 4),
    };
    struct Case {
        Filter filter;
        QString search;
        QStringList expected;
    } cases[] = {
        {Filter::all,
         "",
         {"/home/u/backup.zip", "/home/u/with blank/a.rar", "/srv/zipped/report.7z",
          "/home/u/Photos 2024.ZIP"}},
        // Any letter case, in the file name or in a folder of the path.
        {Filter::all,
         "zip",
         {"/home/u/backup.zip", "/srv/zipped/report.7z", "/home/u/Photos 2024.ZIP"}},
        {Filter::extraction, "ZIP", {"/srv/zipped/report.7z", "/home/u/Photos 2024.ZIP"}},
        {Filter::compression, "report", {}},
        // The text is not trimmed: a blank is searched for as a blank.
        {Filter::all, "with ", {"/home/u/with blank/a.rar"}},
        {Filter::all, "backup.zip ", {}},
        {Filter::compression, "", {"/home/u/backup.zip", "/home/u/with blank/a.rar"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paths(SavedPasswordList::filteredEntries(all, c.filter, c.search)), c.expected)
            << PurposeFilter::rawValue(c.filter).toStdString() << " / " << c.search.toStdString();
    }

    // Entries of the same date keep the order of the model's list.
    const QList<Entry> tied = {entry(Entry::Purpose::extraction, "/b", 7),
                               entry(Entry::Purpose::compression, "/a", 7),
                               entry(Entry::Purpose::extraction, "/c", 7)};
    EXPECT_EQ(paths(SavedPasswordList::filteredEntries(tied, Filter::all, "")),
              (QStringList{"/b", "/a", "/c"}));

    EXPECT_EQ(PurposeFilter::fromRawValue("extraction"), Filter::extraction);
    EXPECT_EQ(PurposeFilter::fromRawValue("Extraction"), std::nullopt);
    EXPECT_EQ(PurposeFilter::fromRawValue(""), std::nullopt);
}

TEST(SavedPasswordList, AMaskNeverShowsAShortPasswordsLength) {
    const QString dot = QString(QChar(0x25CF));
    EXPECT_EQ(SavedPasswordList::maskedPassword(""), dot.repeated(6));
    EXPECT_EQ(SavedPasswordList::maskedPassword("abc"), dot.repeated(6));
    EXPECT_EQ(SavedPasswordList::maskedPassword("0123456789"), dot.repeated(10));
    // Characters, not UTF-16 units: an emoji is one dot.
    EXPECT_EQ(SavedPasswordList::maskedPassword(QString::fromUtf8("🔑🔑🔑🔑🔑🔑🔑")), dot.repeated(7));
}

// The date follows the interface language, whatever the system's is.
TEST(SavedPasswordList, DatesAreWrittenInTheInterfaceLanguage) {
    const QDateTime when(QDate(2026, 3, 7), QTime(16, 5), Qt::UTC); // TZ is UTC in tests
    AppLanguages::setSaved(AppLanguage::en);
    const QString english = SavedPasswordList::formattedDate(when);
    EXPECT_TRUE(english.contains("March")) << english.toStdString();
    EXPECT_TRUE(english.contains("2026"));
    EXPECT_TRUE(english.contains("16:05"));
    AppLanguages::setSaved(AppLanguage::zhHans);
    const QString chinese = SavedPasswordList::formattedDate(when);
    EXPECT_TRUE(chinese.startsWith(QString::fromUtf8("2026年3月7日"))) << chinese.toStdString();
    EXPECT_TRUE(chinese.contains("16:05"));
    AppLanguages::setSaved(AppLanguage::de);
    EXPECT_TRUE(SavedPasswordList::formattedDate(when).contains(QString::fromUtf8("März")));
}

TEST(StoreLinks, OnlyWebAddressesMakeLinks) {
    EXPECT_EQ(StoreLinks::webAddress("https://example.org/help"), QUrl("https://example.org/help"));
    EXPECT_EQ(StoreLinks::webAddress(" http://example.org "), QUrl("http://example.org"));
    for (const char* text : {"", "example.org", "file:///etc", "javascript:x()", "https://",
                             "http://exa mple.org", "mailto:help@example.org"})
        EXPECT_EQ(StoreLinks::webAddress(QString::fromLatin1(text)), std::nullopt) << text;

    // What the resources ship: the archive library's public source, and no support address
    // until a packager sets one (no placeholder ships).
    EXPECT_EQ(StoreLinks::support(), std::nullopt);
    ASSERT_TRUE(StoreLinks::librarySource());
    EXPECT_EQ(StoreLinks::librarySource()->host(), "github.com");
    EXPECT_TRUE(StoreLinks::librarySource()->path().startsWith("/libarchive/"));
}

// The legal document follows the interface language: Chinese for any Chinese, English for
// everything else and in place of a missing Chinese one.
TEST(StoreLinks, LegalDocumentsFollowTheSavedLanguage) {
    ResourceRoot root;
    root.put("UserAgreement-en.rtf", "{\\rtf1 en}");
    root.put("UserAgreement-zh-Hans.rtf", "{\\rtf1 zh}");
    root.put("PrivacyPolicy-en.rtf", "{\\rtf1 en}");
    const QString en = root.path("UserAgreement-en.rtf");
    const QString zh = root.path("UserAgreement-zh-Hans.rtf");

    platform::PreferenceStore::standard().remove(AppLanguages::kAppLanguageKey);
    EXPECT_EQ(StoreLinks::documentPath("UserAgreement"), zh) << "nothing saved means Chinese";
    struct Case {
        QString saved;
        QString expected;
    } cases[] = {{"ja", en}, {"zh-Hant", zh}, {"en", en}, {"zh-Hans", zh}, {"xx", zh}};
    for (const Case& c : cases) {
        platform::PreferenceStore::standard().setString(AppLanguages::kAppLanguageKey, c.saved);
        EXPECT_EQ(StoreLinks::documentPath("UserAgreement"), c.expected) << c.saved.toStdString();
        EXPECT_EQ(StoreLinks::documentPath("PrivacyPolicy"), root.path("PrivacyPolicy-en.rtf"))
            << c.saved.toStdString();
    }
    // "system" shows the documents of the language whose texts it shows.
    AppLanguages::setSaved(AppLanguage::system);
    EXPECT_EQ(StoreLinks::documentPath("UserAgreement"),
              L10n::systemLocalization().startsWith("zh") ? zh : en);
    EXPECT_EQ(StoreLinks::documentPath("Missing"), std::nullopt);
}

TEST(OpenSourceLicenses, TheTwoFilesAreTrimmedAndJoinedInOrder) {
    struct Case {
        const char* name;
        std::optional<QByteArray> notices;     // in Assets/Licenses
        std::optional<QByteArray> rootNotices; // at the resource root
        std::optional<QByteArray> lgpl;        // in Assets/Licenses
        QByteArray expected;                   // empty: the load-failed text
    } cases[] = {
        {"both", "\n\n  notices\n\n", std::nullopt, "\nLGPL text\n\n",
         "notices" + kSeparator + "LGPL text"},
        {"licence only", std::nullopt, std::nullopt, "  LGPL text  ", "LGPL text"},
        {"the Assets copy wins", "assets notices", "root notices", std::nullopt, "assets notices"},
        {"root copy when Assets has none", std::nullopt, "root notices\n", std::nullopt,
         "root notices"},
        {"an empty file still counts", "\n \n", std::nullopt, "LGPL", kSeparator + "LGPL"},
        {"not UTF-8 counts as missing", QByteArray("caf\xe9 \xff\xfe"), std::nullopt, "LGPL",
         "LGPL"},
        {"neither", std::nullopt, std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        ResourceRoot root;
        if (c.notices)
            root.put("Assets/Licenses/THIRD-PARTY-NOTICES.txt", *c.notices);
        if (c.rootNotices)
            root.put("THIRD-PARTY-NOTICES.txt", *c.rootNotices);
        if (c.lgpl)
            root.put("Assets/Licenses/LGPL-2.1.txt", *c.lgpl);
        const QString expected =
            c.expected.isEmpty() ? L10n::s("licenses.loadFailed") : QString::fromUtf8(c.expected);
        EXPECT_EQ(OpenSourceLicensesSheet::loadLicenseText(), expected) << c.name;
    }
}

// The notices name what the program really runs and links, each with its licence; the archive
// tool's licence follows them.
TEST(OpenSourceLicenses, TheShippedNoticesCoverWhatTheProgramUses) {
    const QString text = OpenSourceLicensesSheet::loadLicenseText();
    for (const char* component :
         {"7-Zip (the program 7zz)", "Qt 6", "QCoro", "QtKeychain", "GLib and GIO", "libarchive",
          "ICU", "GNU tar", "UnZip", "libplist"})
        EXPECT_TRUE(text.contains(QLatin1String(component))) << component;
    for (const char* licence :
         {"GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 3",
          "GNU GENERAL PUBLIC LICENSE\n                       Version 3",
          "GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 2.1",
          "Permission is hereby granted, free of charge", "Redistribution and use in source",
          "Info-ZIP"})
        EXPECT_TRUE(text.contains(QLatin1String(licence))) << licence;
    // The notices come first, the archive tool's licence last.
    EXPECT_TRUE(text.startsWith("Brimvale: notices of third-party software"));
    EXPECT_TRUE(text.trimmed().endsWith("That's all there is to it!"));
    EXPECT_EQ(text.count(QString(68, '=')), 1);
}
