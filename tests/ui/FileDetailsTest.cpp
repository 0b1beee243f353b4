// What the preview's details column says of a file follows the interface language, not the
// machine's.
#include "ui/FileDetails.h"

#include "support/TestSupport.h"
#include "text/L10n.h"
#include "ui/window/LanguageChange.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace {

TEST(FileDetailsTest, KindAndDatesFollowTheInterfaceLanguage) {
    const QString file = testsupport::makeTempDir(QStringLiteral("details")) + "/notes.txt";
    testsupport::writeFile(file, "hello\n");
    const QDateTime modified = QFileInfo(file).lastModified().toLocalTime();

    QStringList kinds;
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::es, AppLanguage::ja}) {
        AppLanguages::setSaved(language);
        ui::followInterfaceLocale();
        const FileDetails details = FileDetails::read(file);
        const QLocale locale(AppLanguages::rawValue(language));
        EXPECT_EQ(details.modified, locale.toString(modified, QLocale::ShortFormat));
        kinds << details.kind;
    }
    EXPECT_EQ(kinds.first(), QStringLiteral("plain text document"));
    EXPECT_NE(kinds[1], kinds[0]) << "the type's Spanish description";
    EXPECT_NE(kinds[2], kinds[0]) << "the type's Japanese description";
}

} // namespace
