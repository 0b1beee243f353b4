// What the preview's details column says of a file follows the interface language, not the
// machine's.
#include "ui/FileDetails.h"
#include "ui/controls/FileIcons.h"

#include "support/TestSupport.h"
#include "text/L10n.h"
#include "ui/window/LanguageChange.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace {

TEST(FileDetailsTest, KindAndDatesFollowTheInterfaceLanguage) {
    const QString file = testsupport::makeTempDir(QStringLiteral("details")) + "/notes.txt";
    testsupport::writeFile(file, "hello\n");
    // The file's own time serves as the expected value, turned to local time because the details
    // are expected to show local time.
    const QDateTime modified = QFileInfo(file).lastModified().toLocalTime();

    QStringList kinds;
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::es, AppLanguage::ja}) {
        AppLanguages::setSaved(language);
        // Saving the language comes first and applying it second, so that the read below already
        // runs under the new language.
        ui::followInterfaceLocale();
        const FileDetails details = FileDetails::read(file);
        // The expected text comes from a locale built from the language itself, so a date in the
        // machine's format fails for at least one of the three.
        const QLocale locale(AppLanguages::rawValue(language));
        EXPECT_EQ(details.modified, locale.toString(modified, QLocale::ShortFormat));
        kinds << details.kind;
    }
    EXPECT_EQ(kinds.first(), QStringLiteral("plain text document"));
    EXPECT_NE(kinds[1], kinds[0]) << "the type's Spanish description";
    EXPECT_NE(kinds[2], kinds[0]) << "the type's Japanese description";
}

// The details show the icon of the file's kind, the one its row in the archive shows.
TEST(FileDetailsTest, TheIconIsTheKindsIcon) {
    const QString folder = testsupport::makeTempDir(QStringLiteral("details"));
    for (const char* name : {"photo.jpg", "notes.txt", "report.pdf"}) {
        const QString file = folder + QLatin1Char('/') + QLatin1String(name);
        testsupport::writeFile(file, "x");
        // Equal cache keys mean the same shared icon, not merely one that looks alike.
        EXPECT_EQ(FileDetails::read(file).icon.cacheKey(),
                  FileIcons::forFileName(QLatin1String(name)).cacheKey())
            << name;
    }
    // Without this check, one icon for every kind would pass the loop above.
    EXPECT_NE(FileIcons::forFileName("photo.jpg").cacheKey(),
              FileIcons::forFileName("notes.txt").cacheKey());
}

} // namespace
