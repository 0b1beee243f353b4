#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// Marks a localization key for the check that every key has a text.
#ifndef L10N_KEY
#define L10N_KEY(key) key
#endif

// The program's commands in the context menus of the file managers: GNOME Files loads a
// Python extension (through nautilus-python), Dolphin reads service menus. Both run the helper
// `brimvale-context`, which hands the command to the program. This is where those files live,
// what they say, and whether they are in place.
namespace platform::FileManagerMenus {

// What a command does. The hand-off record carries it as its integer code, written by the
// helper and read by the program, so each value is fixed.
enum class Action : int {
    open = 0,                   // the first archive, in the window
    extractToDefaultFolder = 1, // each archive into the default folder, else one the user picks
    extractToDesktop = 2,       // each archive into a new folder on the Desktop
    extractHere = 3,            // each archive beside itself
    addToCompressList = 4,      // the compress page, listing every item
    zipWithSavePanel = 5,       // a zip of every item, saved where the user says
    zipToDesktop = 6,           // a zip of every item on the Desktop
    zipHere = 7,                // a zip of every item in their common parent folder
};
// The code the hand-off record carries for `action`.
constexpr qint64 actionCode(Action action) {
    return qint64(action);
}
// The action a hand-off code names; none for any other number.
std::optional<Action> actionFromCode(qint64 code);

// One command of the menu.
struct Item {
    const char* id;        // the helper's action word
    Action action;         // what it does
    bool silent;           // runs without showing the window
    const char* switchKey; // its menu switch in the shared suite
    const char* labelKey;  // localization key of its menu text
    bool archivesOnly;     // offered only when every selected item is an archive
};

// In menu order.
const QList<Item>& items();
const Item* itemById(const QString& id);

inline constexpr const char* kMenuSwitch = "enableArchiveContextMenu";
inline constexpr const char* kTitleKey = L10N_KEY("context.menu.title");
inline constexpr const char* kHelperName = "brimvale-context";
// What the helper writes each time it hands a command over: seconds since 1970.
inline constexpr const char* kHeartbeatKey = "extensionLastLaunch";
// The record of the command the helper hands over, in the shared suite: the helper writes it
// and the program takes it, so both spell its keys from here. Its time stamp (seconds since
// 1970), action code, items and whether it runs without the window.
inline constexpr const char* kPendingTimestampKey = "pendingContextTimestamp";
inline constexpr const char* kPendingActionKey = "pendingContextAction";
inline constexpr const char* kPendingPathsKey = "pendingContextPaths";
inline constexpr const char* kPendingSilentKey = "pendingContextSilent";
// A record older or newer than this, against the reader's clock, is left over from an earlier
// hand-off.
inline constexpr double kPendingStaleAfterSeconds = 60.0;

// Whether the menu offers `item` under these suite values. A switch that is missing, or holds
// something other than a Boolean, counts as on.
bool isOffered(const QVariantMap& values, const Item& item);

// What this machine and user have, as far as the menus are concerned.
struct Environment {
    QString dataHome;     // the user's data folder ($XDG_DATA_HOME)
    QStringList dataDirs; // the system's data folders ($XDG_DATA_DIRS), in order
    bool nautilusPresent = false;
    bool nautilusPythonPresent = false; // the loader GNOME Files needs for Python extensions
    bool dolphinPresent = false;
    // The name the helper's process runs under.
    QString helperName = QLatin1String(kHelperName);

    static Environment current();
};

struct Installation {
    bool present = false;   // the file manager is installed
    bool canLoad = false;   // it can load our menu
    bool installed = false; // our menu lies where it looks (for this user or for everyone)
    bool forUser = false;   // ... in this user's own folder
    bool inEffect() const { return present && canLoad && installed; }
};
Installation nautilus(const Environment& env);
Installation dolphin(const Environment& env);
// Some file manager of this user's shows the menu.
bool inEffect(const Environment& env);
// Some file manager of this user's could show it once installed for the user.
bool canBeEnabled(const Environment& env);

inline constexpr const char* kNautilusExtensionName = "brimvale_context.py";
// The helper installed with the program (<prefix>/bin beside <prefix>/share/brimvale), and
// the GNOME Files extension in the resource root.
QString helperProgram();
QString extensionSource();
QString userNautilusFolder(const Environment& env);
QString userDolphinFolder(const Environment& env);
// The two service menus: archives only, and any file or folder.
QStringList dolphinServiceMenuNames();

// The menu texts of one language: `locale` is the desktop-entry locale ("" for the default
// texts, "zh_CN", ...), `texts` maps a localization key to its text.
struct MenuTexts {
    QString locale;
    QHash<QString, QString> texts;
};
// The texts the menus show (their title and every command), looked up by `lookup`.
MenuTexts menuTexts(const QString& locale, const std::function<QString(const QString&)>& lookup);

struct ServiceMenu {
    QString fileName;
    QByteArray contents;
};
// The service menus for these suite values. `helper` is the command line's first word as a
// desktop entry writes it (see execArgument); `archiveTypes` are the MIME types of archives (the
// catch-all "application/octet-stream" among them is left out).
QList<ServiceMenu> dolphinServiceMenus(const QVariantMap& values, const QList<MenuTexts>& texts,
                                       const QString& helper, QStringList archiveTypes);
// `argument` quoted for a desktop entry's Exec line; nothing when no quoting can carry it.
std::optional<QString> execArgument(const QString& argument);

// Installs the menus for this user, for the file managers that are present: GNOME Files gets
// a link to the extension in the resource root, Dolphin the service menus. Gives, per file
// manager tried, an empty text on success or what went wrong.
struct InstallResult {
    std::optional<QString> nautilus; // absent: not tried
    std::optional<QString> dolphin;
};
InstallResult installForUser(const Environment& env, const QString& extensionFile,
                             const QList<ServiceMenu>& serviceMenus);
// Replaces this user's service menus when the user has them, or when a system-wide copy
// exists that they would shadow. Gives false when a file could not be written.
bool refreshUserServiceMenus(const Environment& env, const QList<ServiceMenu>& serviceMenus);

} // namespace platform::FileManagerMenus
