#include "text/AppLanguage.h"
#include "text/L10n.h"
#include "ui/window/LanguageChange.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include <memory>

namespace {

// The "Look in" caption of a file dialog made now.
QString lookInText() {
    QFileDialog dialog(nullptr, QString(), QDir::tempPath());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const auto* label = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    return label ? label->text() : QString();
}

QStringList lineEditMenu() {
    QLineEdit field;
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    // An action's text carries its shortcut after a tab.
    for (const QAction* action : menu->actions())
        texts << action->text().section(QLatin1Char('\t'), 0, 0);
    return texts;
}

} // namespace

// Qt's own texts (the file dialogs, the menu of every text field) are in the interface
// language, from the start and after a switch, as the program's own texts are.
TEST(QtTexts, FollowTheInterfaceLanguageFromTheStartAndOnASwitch) {
    AppLanguages::setSaved(AppLanguage::de);
    ui::followInterfaceLocale();
    EXPECT_EQ(lookInText(), QStringLiteral("Suchen in:"));
    EXPECT_TRUE(lineEditMenu().contains(QStringLiteral("Alles auswählen")))
        << lineEditMenu().join('|').toStdString();

    AppLanguages::setSaved(AppLanguage::zhHans);
    ui::announceLanguageChange();
    EXPECT_EQ(lookInText(), QStringLiteral("查找范围："));
    EXPECT_TRUE(lineEditMenu().contains(QStringLiteral("全选")));

    AppLanguages::setSaved(AppLanguage::en);
    ui::announceLanguageChange();
    EXPECT_EQ(lookInText(), QStringLiteral("Look in:"));
    EXPECT_TRUE(lineEditMenu().contains(QStringLiteral("Select All")));
}

// Every interface language finds Qt's translation under its own name (Qt writes the Chinese
// scripts and Brazilian Portuguese as zh_CN, zh_TW and pt_BR).
TEST(QtTexts, EveryInterfaceLanguageHasQtsTranslation) {
    const QString english = QStringLiteral("&Undo");
    for (AppLanguage language : AppLanguages::allCases) {
        if (language == AppLanguage::system || language == AppLanguage::en)
            continue;
        AppLanguages::setSaved(language);
        ui::followInterfaceLocale();
        const QString undo = QCoreApplication::translate("QLineEdit", "&Undo");
        EXPECT_NE(undo, english) << ui::qtTranslationName().toStdString();
    }
    const struct {
        AppLanguage language;
        const char* name;
    } names[] = {{AppLanguage::zhHans, "zh_CN"},
                 {AppLanguage::zhHant, "zh_TW"},
                 {AppLanguage::ptBR, "pt_BR"},
                 {AppLanguage::de, "de"}};
    for (const auto& c : names) {
        AppLanguages::setSaved(c.language);
        EXPECT_EQ(ui::qtTranslationName(), QLatin1String(c.name));
    }
    AppLanguages::setSaved(AppLanguage::en);
    ui::followInterfaceLocale();
}
