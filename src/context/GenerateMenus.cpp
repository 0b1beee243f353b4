// Build step: writes what the file-manager menus read at run time, from the program's own
// tables, so the menus offer the commands and use the words and archive kinds the program does.
//
//     brimvale-context-menus MENU_DATA SERVICE_MENU_FOLDER
//
// MENU_DATA: the JSON the GNOME Files extension reads (commands, texts per language, archive
// name endings). SERVICE_MENU_FOLDER: Dolphin's service menus for a system-wide installation,
// with every command on and the helper found on the PATH.
#include "engines/ArchiveFileTypes.h"
#include "platform/FileManagerMenus.h"
#include "text/L10n.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>

namespace menus = platform::FileManagerMenus;

namespace {

// The desktop-entry locale of a language's texts.
QString desktopLocale(AppLanguage language) {
    switch (language) {
    case AppLanguage::zhHans:
        return QStringLiteral("zh_CN");
    case AppLanguage::zhHant:
        return QStringLiteral("zh_TW");
    case AppLanguage::ptBR:
        return QStringLiteral("pt_BR");
    default:
        return AppLanguages::rawValue(language);
    }
}

QList<AppLanguage> languagesWithTables() {
    QList<AppLanguage> languages;
    for (AppLanguage language : AppLanguages::allCases) {
        if (language != AppLanguage::system && L10n::hasTable(language))
            languages << language;
    }
    return languages;
}

QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.cbegin(), set.cend());
    std::sort(list.begin(), list.end());
    return list;
}

QJsonObject textsOf(const QString& key, const QList<AppLanguage>& languages) {
    QJsonObject texts;
    for (AppLanguage language : languages) {
        const QString text = L10n::s(key, language);
        if (text != key)
            texts.insert(AppLanguages::rawValue(language), text);
    }
    return texts;
}

QByteArray menuData(const QList<AppLanguage>& languages) {
    QJsonArray items;
    for (const menus::Item& item : menus::items()) {
        items.append(QJsonObject{
            {QStringLiteral("id"), QLatin1String(item.id)},
            {QStringLiteral("silent"), item.silent},
            {QStringLiteral("switch"), QLatin1String(item.switchKey)},
            {QStringLiteral("archivesOnly"), item.archivesOnly},
            {QStringLiteral("labels"), textsOf(QLatin1String(item.labelKey), languages)}});
    }
    const QJsonObject data{
        {QStringLiteral("menuSwitch"), QLatin1String(menus::kMenuSwitch)},
        {QStringLiteral("title"), textsOf(QLatin1String(menus::kTitleKey), languages)},
        {QStringLiteral("items"), items},
        {QStringLiteral("extensions"),
         QJsonArray::fromStringList(sorted(ArchiveFileTypes::openableExtensions() +
                                           ArchiveFileTypes::generatedSplitExtensions()))},
        {QStringLiteral("compoundSuffixes"),
         QJsonArray::fromStringList(sorted(ArchiveFileTypes::openableCompoundSuffixes()))}};
    return QJsonDocument(data).toJson(QJsonDocument::Indented);
}

bool write(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: brimvale-context-menus MENU_DATA SERVICE_MENU_FOLDER\n");
        return 2;
    }
    const QList<AppLanguage> languages = languagesWithTables();
    if (!write(arguments.at(1), menuData(languages))) {
        std::fprintf(stderr, "brimvale-context-menus: cannot write %s\n",
                     qPrintable(arguments.at(1)));
        return 1;
    }

    QList<menus::MenuTexts> texts;
    for (AppLanguage language : languages) {
        // English is what a desktop shows for a language it has no texts of.
        const QString locale = language == AppLanguage::en ? QString() : desktopLocale(language);
        texts << menus::menuTexts(
            locale, [language](const QString& key) { return L10n::s(key, language); });
    }
    std::stable_partition(texts.begin(), texts.end(),
                          [](const menus::MenuTexts& t) { return t.locale.isEmpty(); });
    // Every command on: a user's own copy, written by the program, follows the switches.
    const QList<menus::ServiceMenu> serviceMenus = menus::dolphinServiceMenus(
        {}, texts, QLatin1String(menus::kHelperName), ArchiveFileTypes::openableTypes());
    for (const menus::ServiceMenu& menu : serviceMenus) {
        const QString path = arguments.at(2) + QLatin1Char('/') + menu.fileName;
        if (!write(path, menu.contents)) {
            std::fprintf(stderr, "brimvale-context-menus: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
