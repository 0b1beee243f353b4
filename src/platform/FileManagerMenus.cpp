/*
 * Puts the program's actions into the context menus of two file managers: Nautilus gets a link to
 * an extension file, Dolphin gets generated service menu files. One action list is the base,
 * filtered by the user's switches and labelled with translated texts. Environment is a snapshot of
 * the data folders and the file managers found, and the functions that inspect or install work
 * from it. For Dolphin the texts are gathered first, then turned into file contents, and only then
 * written by installing or refreshing. The writing helpers return an error text, where empty means
 * success.
 */
#include "platform/FileManagerMenus.h"

#include "platform/Locations.h"
#include "platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

namespace platform::FileManagerMenus {

namespace {

const QString kNautilusSubfolder = QStringLiteral("nautilus-python/extensions");
const QString kDolphinSubfolder = QStringLiteral("kio/servicemenus");
const QString kExtractMenu = QStringLiteral("com.tarnwick.lumera.extract.desktop");
const QString kCompressMenu = QStringLiteral("com.tarnwick.lumera.compress.desktop");
const QString kIcon = QStringLiteral("com.tarnwick.lumera");

// The check follows symbolic links, so an extension link whose target is gone counts as absent.
bool existsIn(const QStringList& folders, const QString& subfolder, const QString& name) {
    for (const QString& folder : folders) {
        if (QFileInfo::exists(folder + QLatin1Char('/') + subfolder + QLatin1Char('/') + name))
            return true;
    }
    return false;
}

// The nautilus-python library, in the library folders Debian and others use.
bool findNautilusPython() {
    const QStringList bases = {QStringLiteral("/usr/lib"), QStringLiteral("/usr/lib64"),
                               QStringLiteral("/usr/local/lib")};
    QStringList libraryFolders;
    // A base folder that does not exist simply yields no subfolders, so the list can name folders
    // this system lacks.
    for (const QString& base : bases) {
        libraryFolders << base;
        // Multiarch folders such as /usr/lib/x86_64-linux-gnu.
        for (const QString& sub : QDir(base).entryList({QStringLiteral("*-linux-gnu*")},
                                                       QDir::Dirs | QDir::NoDotAndDotDot))
            libraryFolders << base + QLatin1Char('/') + sub;
    }
    for (const QString& folder : std::as_const(libraryFolders)) {
        // A match looks like
        // /usr/lib/x86_64-linux-gnu/nautilus/extensions-4/libnautilus-python.so; the wildcard
        // accepts whichever extension interface version is installed.
        const QDir nautilus(folder + QStringLiteral("/nautilus"));
        for (const QString& extensions :
             nautilus.entryList({QStringLiteral("extensions-*")}, QDir::Dirs)) {
            if (QFileInfo::exists(nautilus.filePath(extensions) +
                                  QStringLiteral("/libnautilus-python.so")))
                return true;
        }
    }
    return false;
}

// A string value of a desktop entry: the escapes of the format, and nothing that ends a line.
QString entryValue(QString text) {
    // Backslashes go first. Done last, this step would also double the ones added below, and a
    // line feed would end up as \\n, which reads back as a backslash and an n.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return text;
}

// The action's group name: Dolphin sorts a menu's actions by it.
QString actionKey(int index, const Item& item) {
    // The index is the position in items(), not among the offered ones, so an action keeps its
    // name when others are switched off: "extract-here" at index 1 is always "m2-extract-here".
    return QStringLiteral("m%1-").arg(index + 1) + QLatin1String(item.id);
}

// Builds one desktop entry as text. `helper` goes into the commands as their first word just as it
// is, so a path with spaces must already be quoted by execArgument(). With nothing offered the
// result is still a complete entry, with an empty Actions list and no action groups.
QByteArray serviceMenu(const QList<std::pair<int, const Item*>>& offered,
                       const QList<MenuTexts>& texts, const QString& helper,
                       const QStringList& types) {
    QStringList lines;
    auto localized = [&](const QString& field, const char* key) {
        for (const MenuTexts& language : texts) {
            // A language without this text gets no line, so the desktop falls back to the plain
            // key instead of showing an empty label. An empty locale writes that plain key; "de"
            // writes Name[de].
            const QString text = language.texts.value(QLatin1String(key));
            if (text.isEmpty())
                continue;
            const QString name = language.locale.isEmpty() ? field
                                                           : field + QLatin1Char('[') +
                                                                 language.locale + QLatin1Char(']');
            lines << name + QLatin1Char('=') + entryValue(text);
        }
    };
    QStringList keys;
    for (const auto& [index, item] : offered)
        keys << actionKey(index, *item);

    lines << QStringLiteral("[Desktop Entry]") << QStringLiteral("Type=Application");
    localized(QStringLiteral("Name"), kTitleKey);
    lines << QStringLiteral("NoDisplay=true") << QStringLiteral("Icon=") + kIcon;
    // Never run itself: the desktop reads the actions below. An entry of this type still needs
    // a command of its own to be valid.
    lines << QStringLiteral("Exec=") + entryValue(helper) + QStringLiteral(" open -- %F");
    lines << QStringLiteral("MimeType=") + types.join(QLatin1Char(';')) + QLatin1Char(';');
    lines << QStringLiteral("Actions=") + keys.join(QLatin1Char(';')) +
                 (keys.isEmpty() ? QString() : QStringLiteral(";"));
    localized(QStringLiteral("X-KDE-Submenu"), kTitleKey);
    for (const auto& [index, item] : offered) {
        lines << QString() << QStringLiteral("[Desktop Action ") + actionKey(index, *item) + ']';
        localized(QStringLiteral("Name"), item->labelKey);
        lines << QStringLiteral("Icon=") + kIcon;
        // The options must stand before the "--", because everything after it is a file name, even
        // one starting with a dash. A silent item gives: helper extract-here --silent -- %F.
        QString command = helper + QLatin1Char(' ') + QLatin1String(item->id);
        if (item->silent)
            command += QStringLiteral(" --silent");
        command += QStringLiteral(" -- %F");
        lines << QStringLiteral("Exec=") + entryValue(command);
    }
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// A folder of the user's data for the menus; never in a home folder that does not exist.
bool makeUserFolder(const QString& folder) {
    return !Locations::isInMissingHome(folder) && QDir().mkpath(folder);
}

// Dolphin runs a service menu from a user's folder only when the file may be executed.
constexpr QFileDevice::Permissions kServiceMenuPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

// Stops at the first file that cannot be written; menus written before it stay in place.
QString writeServiceMenus(const Environment& env, const QList<ServiceMenu>& menus) {
    const QString folder = userDolphinFolder(env);
    if (!makeUserFolder(folder))
        return QStringLiteral("cannot create ") + folder;
    for (const ServiceMenu& menu : menus) {
        const QString path = folder + QLatin1Char('/') + menu.fileName;
        QString error;
        if (!PrivateFiles::write(path, menu.contents, kServiceMenuPermissions, &error))
            return path + QStringLiteral(": ") + error;
    }
    return {};
}

QString linkExtension(const Environment& env, const QString& extensionFile) {
    // Checked first because a symbolic link can be made to a file that does not exist, and the
    // failure would only show later in the file manager.
    if (!QFileInfo(extensionFile).isFile())
        return QStringLiteral("missing ") + extensionFile;
    const QString folder = userNautilusFolder(env);
    if (!makeUserFolder(folder))
        return QStringLiteral("cannot create ") + folder;
    const QString link = folder + QLatin1Char('/') + QLatin1String(kNautilusExtensionName);
    // The extension finds the helper and its data through where the link leads, so it always
    // runs the program that installed it.
    const QString staged = link + QStringLiteral(".new");
    // A staged link left by an interrupted run would make the link call below fail, as it does not
    // overwrite. This removes the link itself, not what it leads to.
    QFile::remove(staged);
    if (!QFile::link(QFileInfo(extensionFile).absoluteFilePath(), staged))
        return QStringLiteral("cannot create ") + staged;
    // The system call replaces an existing link in one step, so there is no moment without one.
    // QFile::rename() would refuse when the target name is taken.
    if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(link).constData()) != 0) {
        QFile::remove(staged);
        return QStringLiteral("cannot replace ") + link;
    }
    return {};
}

} // namespace

// Compares instead of casting, so an unknown number gives nothing rather than an invalid Action. A
// new action must be added to this list to be recognised. Action::zipWithSavePanel is accepted
// here although items() has no entry for it.
std::optional<Action> actionFromCode(qint64 code) {
    for (Action action : {Action::open, Action::extractToDefaultFolder, Action::extractToDesktop,
                          Action::extractHere, Action::addToCompressList, Action::zipWithSavePanel,
                          Action::zipToDesktop, Action::zipHere}) {
        if (actionCode(action) == code)
            return action;
    }
    return std::nullopt;
}

// The order matters, since positions become part of Dolphin's action names. Several items share a
// switch: the three extract items go on and off together, as do the two zip items. itemById() and
// dolphinServiceMenus() hand on pointers into this list, which stay valid because it is static and
// constant.
const QList<Item>& items() {
    static const QList<Item> list = {
        {"open", Action::open, false, "contextPreview", L10N_KEY("context.menu.open"), true},
        {"extract-here", Action::extractHere, true, "contextExtractCurrentFolder",
         L10N_KEY("context.menu.extractHere"), true},
        {"extract-to-desktop", Action::extractToDesktop, false, "contextExtractCurrentFolder",
         L10N_KEY("context.menu.extractToDesktop"), true},
        {"extract-to-default", Action::extractToDefaultFolder, false, "contextExtractCurrentFolder",
         L10N_KEY("context.menu.extractToDefaultFolder"), true},
        {"add-to-list", Action::addToCompressList, false, "contextCreateArchive",
         L10N_KEY("context.menu.addToList"), false},
        {"zip-here", Action::zipHere, true, "contextCompressCurrentFolder",
         L10N_KEY("context.menu.zipHere"), false},
        {"zip-to-desktop", Action::zipToDesktop, false, "contextCompressCurrentFolder",
         L10N_KEY("context.menu.zipToDesktop"), false},
    };
    return list;
}

const Item* itemById(const QString& id) {
    for (const Item& item : items()) {
        if (id == QLatin1String(item.id))
            return &item;
    }
    return nullptr;
}

// Only a stored boolean false turns something off. A missing value or one of another type counts
// as on, so an empty map offers every item. The menu switch overrules the item's own.
bool isOffered(const QVariantMap& values, const Item& item) {
    auto on = [&](const char* key) {
        const QVariant value = values.value(QLatin1String(key));
        return value.typeId() != QMetaType::Bool || value.toBool();
    };
    return on(kMenuSwitch) && on(item.switchKey);
}

Environment Environment::current() {
    Environment env;
    env.dataHome = Locations::dataHome();
    for (const QString& folder :
         qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Relative entries are dropped: "share:/opt/share/" leaves only /opt/share.
        if (QDir::isAbsolutePath(folder))
            env.dataDirs << QDir::cleanPath(folder);
    }
    // Reached when the variable is unset, empty or holds only relative paths; these are the
    // defaults of the XDG base directory specification.
    if (env.dataDirs.isEmpty())
        env.dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    env.nautilusPresent = !QStandardPaths::findExecutable(QStringLiteral("nautilus")).isEmpty();
    // The library folders are scanned only when Nautilus itself was found, so this flag is never
    // true without the one above.
    env.nautilusPythonPresent = env.nautilusPresent && findNautilusPython();
    env.dolphinPresent = !QStandardPaths::findExecutable(QStringLiteral("dolphin")).isEmpty();
    return env;
}

QString helperProgram() {
    // Two levels up from the resource root: /usr/share/name leads to /usr/bin.
    const QString besideResources = QDir::cleanPath(
        Locations::resourceRoot() + QStringLiteral("/../../bin/") + QLatin1String(kHelperName));
    // Without an application object the program's own folder cannot be asked for, so the first
    // path is returned even if nothing executable is there.
    if (QFileInfo(besideResources).isExecutable() || !QCoreApplication::instance())
        return besideResources;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kHelperName);
}

QString extensionSource() {
    return Locations::resourceRoot() + QStringLiteral("/context/") +
           QLatin1String(kNautilusExtensionName);
}

QString userNautilusFolder(const Environment& env) {
    return env.dataHome + QLatin1Char('/') + kNautilusSubfolder;
}

QString userDolphinFolder(const Environment& env) {
    return env.dataHome + QLatin1Char('/') + kDolphinSubfolder;
}

// Detection in dolphin() and the files made by dolphinServiceMenus() use the same two names. A
// menu added to only one of them would be written but not noticed, or looked for but never
// written.
QStringList dolphinServiceMenuNames() {
    return {kExtractMenu, kCompressMenu};
}

// A copy in the user's folder also counts as installed, while `forUser` stays false for one found
// only in the system folders.
Installation nautilus(const Environment& env) {
    Installation state;
    state.present = env.nautilusPresent;
    state.canLoad = env.nautilusPythonPresent;
    const QString name = QLatin1String(kNautilusExtensionName);
    state.forUser = existsIn({env.dataHome}, kNautilusSubfolder, name);
    state.installed = state.forUser || existsIn(env.dataDirs, kNautilusSubfolder, name);
    return state;
}

Installation dolphin(const Environment& env) {
    Installation state;
    state.present = env.dolphinPresent;
    // Service menus are plain files Dolphin reads itself, so no extra library has to be found as
    // for Nautilus.
    state.canLoad = true;
    // One of the two files is enough to set either flag. The user's copy must be executable, a
    // system one only has to exist.
    for (const QString& name : dolphinServiceMenuNames()) {
        const QFileInfo own(userDolphinFolder(env) + QLatin1Char('/') + name);
        // One that may not be executed is passed over.
        if (own.isFile() && own.isExecutable())
            state.forUser = true;
        if (existsIn(env.dataDirs, kDolphinSubfolder, name))
            state.installed = true;
    }
    state.installed = state.installed || state.forUser;
    return state;
}

bool inEffect(const Environment& env) {
    return nautilus(env).inEffect() || dolphin(env).inEffect();
}

// Looks only at whether a file manager could show the menus, not at whether they are installed, so
// it can be asked before installing.
bool canBeEnabled(const Environment& env) {
    const Installation files = nautilus(env);
    const Installation menus = dolphin(env);
    return (files.present && files.canLoad) || (menus.present && menus.canLoad);
}

// Quotes for the Exec syntax only; entryValue() adds the key file's escaping afterwards. The
// argument a$b becomes "a\$b" here, quotes included, and "a\\$b" in the file. Empty text and line
// breaks give nothing.
std::optional<QString> execArgument(const QString& argument) {
    if (argument.isEmpty() || argument.contains(QLatin1Char('\n')) ||
        argument.contains(QLatin1Char('\r')))
        return std::nullopt;
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    QString result = argument;
    // Text without reserved characters stays unquoted. The percent sign is not among them, so it
    // is doubled below in both cases: 100% becomes 100%%.
    if (std::any_of(argument.cbegin(), argument.cend(),
                    [](QChar c) { return reserved.contains(c); })) {
        result.clear();
        for (const QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                result += QLatin1Char('\\');
            result += c;
        }
        result = QLatin1Char('"') + result + QLatin1Char('"');
    }
    // A lone percent sign would be read as a field code.
    result.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return result;
}

// Collects the title and every item's label, switched off or not, so the texts do not depend on
// the settings. An empty lookup result is kept here and skipped when the entry is written.
MenuTexts menuTexts(const QString& locale, const std::function<QString(const QString&)>& lookup) {
    MenuTexts texts{locale, {}};
    texts.texts.insert(QLatin1String(kTitleKey), lookup(QLatin1String(kTitleKey)));
    for (const Item& item : items())
        texts.texts.insert(QLatin1String(item.labelKey), lookup(QLatin1String(item.labelKey)));
    return texts;
}

QList<ServiceMenu> dolphinServiceMenus(const QVariantMap& values, const QList<MenuTexts>& texts,
                                       const QString& helper, QStringList archiveTypes) {
    QList<std::pair<int, const Item*>> forArchives;
    QList<std::pair<int, const Item*>> forAnything;
    // The position travels with each item to number its action. "add-to-list" at index 4 therefore
    // opens the compress menu as "m5-add-to-list", although it is first there.
    for (int i = 0; i < items().size(); ++i) {
        const Item& item = items().at(i);
        if (isOffered(values, item))
            (item.archivesOnly ? forArchives : forAnything).append({i, &item});
    }
    // Every file counts as an octet stream to Dolphin; folders need their own type.
    archiveTypes.removeAll(QStringLiteral("application/octet-stream"));
    const QStringList anything = {QStringLiteral("application/octet-stream"),
                                  QStringLiteral("inode/directory")};
    // Both menus are returned even when one offers nothing, so that writing them replaces an older
    // file that still had actions.
    return {{kExtractMenu, serviceMenu(forArchives, texts, helper, archiveTypes)},
            {kCompressMenu, serviceMenu(forAnything, texts, helper, anything)}};
}

InstallResult installForUser(const Environment& env, const QString& extensionFile,
                             const QList<ServiceMenu>& serviceMenus) {
    // The two file managers are handled independently: an error for Nautilus does not keep
    // Dolphin's menus from being written. One that is not present is skipped and gets no error
    // text.
    InstallResult result;
    if (env.nautilusPresent)
        result.nautilus = linkExtension(env, extensionFile);
    if (env.dolphinPresent)
        result.dolphin = writeServiceMenus(env, serviceMenus);
    return result;
}

bool refreshUserServiceMenus(const Environment& env, const QList<ServiceMenu>& serviceMenus) {
    // Nothing installed means nothing to refresh, which counts as success. A copy in a system
    // folder is enough to go on, and the new files are then written to the user's folder.
    if (!dolphin(env).installed)
        return true;
    return writeServiceMenus(env, serviceMenus).isEmpty();
}

} // namespace platform::FileManagerMenus
