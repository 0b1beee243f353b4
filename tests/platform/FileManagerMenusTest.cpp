// The file managers' menu files: Dolphin's service menus as the desktop's own validator and
// reader see them, installing for the user, and telling whether the menus are in place.
#include "platform/FileManagerMenus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <glib.h>

#include <limits>

namespace menus = platform::FileManagerMenus;

namespace {

QList<menus::MenuTexts> englishAndChinese() {
    return {menus::menuTexts({}, [](const QString& key) { return "EN " + key; }),
            menus::menuTexts("zh_CN", [](const QString& key) { return "中文 " + key; })};
}

// The command line of one action as the desktop reads it: the value's escapes first, then its
// quoting, which is the shell's double-quote form. A percent sign stays doubled here; the
// desktop halves it when it runs the command.
QStringList actionCommand(const QString& file, const QString& action) {
    GKeyFile* keys = g_key_file_new();
    QStringList argv;
    if (g_key_file_load_from_file(keys, QFile::encodeName(file).constData(), G_KEY_FILE_NONE,
                                  nullptr)) {
        const QByteArray group = "Desktop Action " + action.toUtf8();
        gchar* value = g_key_file_get_string(keys, group.constData(), "Exec", nullptr);
        gchar** words = nullptr;
        if (value && g_shell_parse_argv(value, nullptr, &words, nullptr)) {
            for (gchar** word = words; *word; ++word)
                argv << QString::fromUtf8(*word).replace("%%", "%");
            g_strfreev(words);
        }
        g_free(value);
    }
    g_key_file_free(keys);
    return argv;
}

QStringList actionsOf(const QByteArray& contents) {
    for (const QByteArray& line : contents.split('\n')) {
        if (line.startsWith("Actions="))
            return QString::fromUtf8(line.mid(8)).split(';', Qt::SkipEmptyParts);
    }
    return {};
}

TEST(FileManagerMenus, DolphinMenusAreValidAndCarryTheHelperAndTheSwitches) {
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-utils is missing";
    // A folder name that needs every kind of quoting a command line has.
    const QString helper = QStringLiteral("/opt/my \"odd\" $dir\\50%/brimvale-context");
    const auto quoted = menus::execArgument(helper);
    ASSERT_TRUE(quoted);
    EXPECT_FALSE(menus::execArgument("/bin/with\nnewline"));

    struct Case {
        const char* name;
        QVariantMap switches;
        QStringList archiveActions;
        QStringList anyActions;
    };
    const QList<Case> cases = {
        {"all on",
         {},
         {"m1-open", "m2-extract-here", "m3-extract-to-desktop", "m4-extract-to-default"},
         {"m5-add-to-list", "m6-zip-here", "m7-zip-to-desktop"}},
        {"extraction and compression off",
         {{"contextExtractCurrentFolder", false}, {"contextCompressCurrentFolder", false}},
         {"m1-open"},
         {"m5-add-to-list"}},
        {"the menu off", {{"enableArchiveContextMenu", false}}, {}, {}},
    };
    const QString folder = testsupport::makeTempDir("menus");
    for (const Case& c : cases) {
        const QList<menus::ServiceMenu> files =
            menus::dolphinServiceMenus(c.switches, englishAndChinese(), *quoted,
                                       {"application/octet-stream", "application/zip"});
        ASSERT_EQ(files.size(), 2);
        EXPECT_EQ(actionsOf(files[0].contents), c.archiveActions) << c.name;
        EXPECT_EQ(actionsOf(files[1].contents), c.anyActions) << c.name;
        // Archive commands only for archives; the catch-all type is not one.
        EXPECT_TRUE(files[0].contents.contains("\nMimeType=application/zip;\n")) << c.name;
        EXPECT_TRUE(
            files[1].contents.contains("\nMimeType=application/octet-stream;inode/directory;\n"));
        for (const menus::ServiceMenu& file : files) {
            const QString path = folder + '/' + file.fileName;
            testsupport::writeFile(path, file.contents);
            const auto validated = testsupport::run(validator, {path});
            EXPECT_EQ(validated.exitCode, 0)
                << c.name << "\n"
                << validated.out.constData() << validated.err.constData();
        }
    }

    // What the desktop runs: the helper, the command word, the silent flag, then the files.
    const QList<menus::ServiceMenu> files =
        menus::dolphinServiceMenus({}, englishAndChinese(), *quoted, {"application/zip"});
    const QString extract = folder + '/' + files[0].fileName;
    testsupport::writeFile(extract, files[0].contents);
    EXPECT_EQ(actionCommand(extract, "m2-extract-here"),
              (QStringList{helper, "extract-here", "--silent", "--", "%F"}));
    EXPECT_EQ(actionCommand(extract, "m1-open"), (QStringList{helper, "open", "--", "%F"}));
    EXPECT_TRUE(files[0].contents.contains("\nName[zh_CN]=中文 context.menu.extractHere\n"));
    EXPECT_TRUE(files[0].contents.contains("\nX-KDE-Submenu=EN context.menu.title\n"));
}

class FileManagerInstall : public ::testing::Test {
protected:
    void SetUp() override {
        root = testsupport::makeTempDir("fm");
        env.dataHome = root + "/home-data";
        env.dataDirs = {root + "/usr-local-share", root + "/usr-share"};
        extension = root + "/share/brimvale/context/brimvale_context.py";
        testsupport::writeFile(extension, "# extension\n");
    }
    QList<menus::ServiceMenu> serviceMenus() const {
        return menus::dolphinServiceMenus({}, englishAndChinese(), "brimvale-context",
                                          {"application/zip"});
    }
    QString root;
    QString extension;
    menus::Environment env;
};

TEST_F(FileManagerInstall, InstallsForTheFileManagersPresentAndJudgesThemInEffect) {
    EXPECT_FALSE(menus::canBeEnabled(env));
    env.nautilusPresent = true;
    // GNOME Files without nautilus-python cannot load the extension.
    EXPECT_FALSE(menus::canBeEnabled(env));
    env.dolphinPresent = true;
    EXPECT_TRUE(menus::canBeEnabled(env));
    EXPECT_FALSE(menus::inEffect(env));

    const menus::InstallResult result = menus::installForUser(env, extension, serviceMenus());
    EXPECT_EQ(result.nautilus, QString());
    EXPECT_EQ(result.dolphin, QString());
    // The extension is a link, so it finds the helper beside the program it belongs to.
    const QFileInfo link(menus::userNautilusFolder(env) + "/brimvale_context.py");
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.symLinkTarget(), extension);
    for (const QString& name : menus::dolphinServiceMenuNames()) {
        const QFileInfo file(menus::userDolphinFolder(env) + '/' + name);
        EXPECT_TRUE(file.isFile() && file.isExecutable()) << name.toStdString();
    }
    EXPECT_TRUE(menus::dolphin(env).inEffect());
    EXPECT_FALSE(menus::nautilus(env).inEffect()); // still no nautilus-python
    EXPECT_TRUE(menus::nautilus(env).installed);
    EXPECT_TRUE(menus::inEffect(env));
    env.nautilusPythonPresent = true;
    EXPECT_TRUE(menus::nautilus(env).inEffect());

    // A service menu Dolphin may not run does not count.
    for (const QString& name : menus::dolphinServiceMenuNames())
        QFile(menus::userDolphinFolder(env) + '/' + name)
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(menus::dolphin(env).installed);
}

TEST_F(FileManagerInstall, SystemWideFilesCountAndTheUsersCopyFollowsTheSwitches) {
    env.dolphinPresent = true;
    env.nautilusPresent = true;
    env.nautilusPythonPresent = true;
    testsupport::writeFile(root + "/usr-share/nautilus-python/extensions/brimvale_context.py", "");
    EXPECT_TRUE(menus::nautilus(env).inEffect());
    EXPECT_FALSE(menus::nautilus(env).forUser);

    // Nothing of Dolphin's anywhere: a switch change writes nothing.
    EXPECT_TRUE(menus::refreshUserServiceMenus(env, serviceMenus()));
    EXPECT_FALSE(QFileInfo::exists(menus::userDolphinFolder(env)));
    // A system-wide copy: the user's copy, same name, is written to shadow it.
    testsupport::writeFile(
        root + "/usr-local-share/kio/servicemenus/" + menus::dolphinServiceMenuNames().first(), "");
    EXPECT_TRUE(menus::dolphin(env).inEffect());
    const QList<menus::ServiceMenu> off = menus::dolphinServiceMenus(
        {{"contextPreview", false}}, englishAndChinese(), "brimvale-context", {"application/zip"});
    EXPECT_TRUE(menus::refreshUserServiceMenus(env, off));
    const QByteArray written = testsupport::readFile(menus::userDolphinFolder(env) + '/' +
                                                     menus::dolphinServiceMenuNames().first());
    EXPECT_EQ(written, off.first().contents);
    EXPECT_FALSE(actionsOf(written).contains("m1-open"));
    EXPECT_TRUE(menus::dolphin(env).forUser);
}

} // namespace

// The codes are the hand-off record's wire values: the helper writes them, the program reads
// them, and any other number names nothing.
TEST(FileManagerMenus, ActionCodesAreTheHandOffNumbers) {
    using Action = menus::Action;
    const QList<std::pair<const char*, qint64>> byId = {
        {"open", 0},         {"extract-to-default", 1}, {"extract-to-desktop", 2},
        {"extract-here", 3}, {"add-to-list", 4},        {"zip-to-desktop", 6},
        {"zip-here", 7},
    };
    ASSERT_EQ(menus::items().size(), byId.size());
    for (const auto& [id, code] : byId) {
        const menus::Item* item = menus::itemById(QString::fromLatin1(id));
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(menus::actionCode(item->action), code) << id;
        EXPECT_EQ(menus::actionFromCode(code), item->action) << id;
    }
    EXPECT_EQ(menus::actionFromCode(5), Action::zipWithSavePanel);
    for (qint64 code : {qint64(8), qint64(-1), qint64(1) << 32, std::numeric_limits<qint64>::max(),
                        std::numeric_limits<qint64>::min()})
        EXPECT_EQ(menus::actionFromCode(code), std::nullopt) << code;
}
