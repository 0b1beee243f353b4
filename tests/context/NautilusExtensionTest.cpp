// The GNOME Files extension, loaded by Python with a stand-in for the Nautilus module: which
// commands it offers, what it runs, and a command run through it against the real program.
#include "ContextTestSupport.h"

#include <sys/stat.h>

using namespace contexttest;
namespace menus = platform::FileManagerMenus;

namespace {

// What one run of the driver script reported. A list the script's JSON leaves out stays empty, so
// an absent menu and a menu without items look the same here.
struct Menu {
    QString title;
    QStringList ids;
    QStringList labels;
    QStringList argv;
    // Empty when the output has no exit key, which keeps "no command was run" apart from "the
    // command ended with 0": comparing an empty optional with 0 is false.
    std::optional<int> exit;
};

// Drives the extension at `extension` (the build's own copy unless given).
Menu drive(const QStringList& options, const QStringList& items,
           const QString& extension = menus::extensionSource()) {
    const QString driver =
        testsupport::sourceDir() + QStringLiteral("/tests/context/nautilus/drive_extension.py");
    const QString interpreter = python();
    EXPECT_FALSE(interpreter.isEmpty()) << "python3 is missing";
    // The order is fixed: the script, the extension to load, the options, then the selected items.
    // A new interpreter runs for each call, so nothing the extension holds in memory carries over
    // from one call to the next.
    const auto result =
        testsupport::run(interpreter, QStringList{driver, extension} + options + items);
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    // Output that is not JSON gives an empty object and so an empty Menu. A case that expects no
    // commands would accept that, which is why the exit code is checked first.
    const QJsonObject object = QJsonDocument::fromJson(result.out).object();
    Menu menu;
    menu.title = object.value(QStringLiteral("title")).toString();
    for (const QJsonValue& item : object.value(QStringLiteral("items")).toArray()) {
        menu.ids << item.toObject().value(QStringLiteral("id")).toString();
        menu.labels << item.toObject().value(QStringLiteral("label")).toString();
    }
    for (const QJsonValue& word : object.value(QStringLiteral("argv")).toArray())
        menu.argv << word.toString();
    if (object.contains(QStringLiteral("exit")))
        menu.exit = object.value(QStringLiteral("exit")).toInt();
    return menu;
}

// Both lists are in menu order, since the tests compare whole lists. Together they make the full
// menu of 4 + 3 = 7 commands, with extract-here at index 1.
const QStringList kArchiveCommands = {"open", "extract-here", "extract-to-desktop",
                                      "extract-to-default"};
const QStringList kAnyItemCommands = {"add-to-list", "zip-here", "zip-to-desktop"};

TEST(NautilusExtension, OffersTheSwitchedOnCommandsThatFitTheSelection) {
    const Fixture fixture = makeArchiveFolder(QStringLiteral("photos.tar.gz"));
    const QString text = fixture.folder + QStringLiteral("/notes.txt");
    testsupport::writeFile(text, "x");
    const QString split = fixture.folder + QStringLiteral("/movie.7z.001");
    // One byte is no archive, and photos.tar.gz above is really written as a zip. Both must still
    // get the archive commands, so the file's name decides, not its contents.
    testsupport::writeFile(split, "x");
    const QString folderNamedLikeAnArchive = fixture.folder + QStringLiteral("/kept.zip");
    QDir().mkpath(folderNamedLikeAnArchive);
    auto& suite = platform::PreferenceStore::appGroupSuiteOrStandard();

    struct Case {
        const char* name;
        // Just the switches a case changes. One that is absent counts as on, so an empty map means
        // the full menu for an archive.
        QVariantMap switches;
        QStringList items;
        QStringList expected;
    };
    // One switch may govern several commands: contextExtractCurrentFolder takes away all three
    // extract commands but leaves open, and contextCompressCurrentFolder takes away both zip
    // commands but leaves add-to-list. A single unfit item also counts for the whole selection: a
    // folder beside an archive removes the archive commands, and an item that is not local removes
    // the menu.
    const QList<Case> cases = {
        {"an archive", {}, {fixture.archive}, kArchiveCommands + kAnyItemCommands},
        {"a split volume", {}, {split}, kArchiveCommands + kAnyItemCommands},
        {"a file", {}, {text}, kAnyItemCommands},
        {"a folder named like an archive", {}, {folderNamedLikeAnArchive}, kAnyItemCommands},
        {"an archive and a folder", {}, {fixture.archive, fixture.folder}, kAnyItemCommands},
        {"extraction switched off",
         {{"contextExtractCurrentFolder", false}},
         {fixture.archive},
         {"open", "add-to-list", "zip-here", "zip-to-desktop"}},
        {"open and compress switched off",
         {{"contextPreview", false}, {"contextCompressCurrentFolder", false}},
         {fixture.archive},
         {"extract-here", "extract-to-desktop", "extract-to-default", "add-to-list"}},
        {"a switch that is not a Boolean counts as on",
         {{"contextCreateArchive", QStringLiteral("no")}},
         {text},
         kAnyItemCommands},
        {"the whole menu switched off",
         {{"enableArchiveContextMenu", false}},
         {fixture.archive},
         {}},
        {"an item that is not local", {}, {fixture.archive, "sftp://host/x.zip"}, {}},
        {"nothing selected", {}, {}, {}},
    };
    for (const Case& c : cases) {
        // Read afresh each time the menu opens: the switches change between the cases.
        suite.update([&](QVariantMap& values) {
            // Clears what the previous case set before this case's switches go in. Without this,
            // extraction switched off in one case would stay off in those after it.
            for (const auto& item : menus::items())
                values.remove(QLatin1String(item.switchKey));
            values.remove(QLatin1String(menus::kMenuSwitch));
            values.insert(c.switches);
        });
        const Menu menu = drive({}, c.items);
        EXPECT_EQ(menu.ids, c.expected) << c.name;
        // The title must be missing exactly when there are no commands, so an empty submenu is
        // never shown.
        EXPECT_EQ(menu.title.isEmpty(), c.expected.isEmpty()) << c.name;
    }
}

TEST(NautilusExtension, SpeaksTheProgramsLanguage) {
    const Fixture fixture = makeArchiveFolder();
    auto& own = platform::PreferenceStore::standard();
    // Nothing saved: the program's first language.
    EXPECT_EQ(drive({}, {fixture.archive}).labels.value(1), QStringLiteral("解压到此处"));
    // The extension runs in another process and learns of the change through the store, so the
    // value has to be saved before the menu is built.
    own.setString(QStringLiteral("appLanguage"), QStringLiteral("en"));
    EXPECT_EQ(drive({}, {fixture.archive}).labels.value(1), QStringLiteral("Extract Here"));
    own.setString(QStringLiteral("appLanguage"), QStringLiteral("system"));
    // With "system" the choice comes from the environment, which the interpreter inherits.
    // LANGUAGE is a list in order of preference, so zh_CN wins over the en behind it.
    testsupport::ScopedEnv language("LANGUAGE", "zh_CN:en");
    EXPECT_EQ(drive({}, {fixture.archive}).labels.value(1), QStringLiteral("解压到此处"));
}

// What the stores hold is not the extension's to trust: a pipe at a store's path once stalled
// GNOME Files on every right-click, and a value of the wrong type or a store nested too deep
// for the parser removed the menu. Each leaves the whole menu in place.
TEST(NautilusExtension, StoresThatAreNotWhatTheySeemLeaveTheMenuInPlace) {
    const Fixture fixture = makeArchiveFolder();
    const QString suite = platform::PreferenceStore::appGroupSuiteOrStandard().filePath();
    const QString own = platform::PreferenceStore::standard().filePath();
    // If both stores shared one file, the cases for the shared store and for the program's own
    // would test the same thing twice.
    ASSERT_NE(suite, own);
    const auto store = [](const QByteArray& values) {
        return "{\"version\": 1, \"values\": " + values + "}";
    };
    // The brackets balance, so this is well-formed JSON and the depth of 100000 lists is all that
    // can upset a parser.
    const QByteArray deep = "{\"version\": 1, \"values\": {\"x\": " + QByteArray(100000, '[') +
                            QByteArray(100000, ']') + "}}";
    struct Case {
        const char* name;
        QString path;
        std::optional<QByteArray> bytes; // none: a pipe
    };
    const QList<Case> cases = {
        {"a pipe as the shared store", suite, std::nullopt},
        {"a pipe as the program's own store", own, std::nullopt},
        {"a language that is a list", own, store(R"({"appLanguage": {"s": ["en"]}})")},
        {"a switch that is a list", suite, store(R"({"contextPreview": {"b": [false]}})")},
        {"values that are a list", suite, "{\"version\": 1, \"values\": [1]}"},
        {"a store nested too deep", own, deep},
        {"a shared store nested too deep", suite, deep},
    };
    for (const Case& c : cases) {
        // Must come first: mkfifo fails when something already stands at the path.
        QFile::remove(c.path);
        if (c.bytes)
            testsupport::writeFile(c.path, *c.bytes);
        else
            ASSERT_EQ(::mkfifo(QFile::encodeName(c.path).constData(), 0600), 0);
        // The drive runs on another thread so that a read stuck on the pipe fails the test instead
        // of hanging it. Capturing by reference is fine because the call waits for the result
        // before it returns.
        const auto menu = runWhileUnblocking(QString(c.path), QString::fromUtf8(c.name),
                                             [&] { return drive({}, {fixture.archive}); });
        EXPECT_EQ(menu.ids, kArchiveCommands + kAnyItemCommands) << c.name;
        // Leaves no bad store behind, so the next case has just one store that is not as it should
        // be.
        QFile::remove(c.path);
    }
    // The files were replaced and removed behind the back of this process's own store objects, so
    // both are synchronised before the test ends.
    platform::PreferenceStore::standard().synchronize();
    platform::PreferenceStore::appGroupSuiteOrStandard().synchronize();
}

TEST(NautilusExtension, RunsTheHelperWithoutAShell) {
    const Fixture fixture = makeArchiveFolder();
    // Names a shell would read differently.
    const QString odd = fixture.folder + QStringLiteral("/$(touch gotcha) 'a' b.txt");
    testsupport::writeFile(odd, "x");
    struct Case {
        QString id;
        QStringList items;
        QStringList expected;
    };
    // Of these three commands, extract-here alone carries --silent. The "--" goes before the paths
    // so that a name starting with a dash is not taken for an option.
    const QList<Case> cases = {
        {"extract-here",
         {fixture.archive},
         {helper(), "extract-here", "--silent", "--", fixture.archive}},
        {"open", {fixture.archive}, {helper(), "open", "--", fixture.archive}},
        {"zip-to-desktop",
         {odd, fixture.folder},
         {helper(), "zip-to-desktop", "--", odd, fixture.folder}},
    };
    for (const Case& c : cases) {
        const Menu menu = drive({"--activate", c.id, "--record"}, c.items);
        // Comparing the whole list shows that the odd name arrives as one argument, with its
        // spaces, quotes and $( ) unchanged, and that two selected items stay two arguments in
        // their order.
        EXPECT_EQ(menu.argv, c.expected) << c.id.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(fixture.folder + QStringLiteral("/gotcha")));
}

TEST(NautilusExtension, OneMenuWhenLoadedForTheUserAndForEveryone) {
    const Fixture fixture = makeArchiveFolder();
    EXPECT_EQ(drive({"--providers", "2"}, {fixture.archive}).ids, QStringList());
    // The same selection with a count of 1 gives the full menu, which shows that the empty one
    // above comes from the count of 2 and not from the archive.
    EXPECT_EQ(drive({"--providers", "1"}, {fixture.archive}).ids.size(), 7);
}

// What `cmake --install` lays out: the extension for everyone finds its data and the helper
// through where it lies.
TEST(NautilusExtension, InstalledForEveryoneItRunsTheInstalledHelper) {
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    ASSERT_FALSE(cmake.isEmpty());
    const QString destination = testsupport::makeTempDir(QStringLiteral("destdir"));
    // CMake puts DESTDIR in front of the install prefix, so --prefix /usr writes to
    // <destination>/usr. It must be set before the install runs, or the files would go to the
    // system's own /usr.
    testsupport::ScopedEnv destdir("DESTDIR", QFile::encodeName(destination));
    // The build tree is the parent of the folder that holds the programs: for build/bin this
    // passes build.
    const auto installed = testsupport::run(
        cmake, {"--install", QFileInfo(binFolder()).absolutePath(), "--prefix", "/usr"});
    ASSERT_EQ(installed.exitCode, 0) << installed.err.constData();
    const QString prefix = destination + QStringLiteral("/usr");
    for (const QString& name : menus::dolphinServiceMenuNames())
        EXPECT_TRUE(QFileInfo::exists(prefix + "/share/kio/servicemenus/" + name));

    const Fixture fixture = makeArchiveFolder();
    const Menu menu = drive({"--activate", "zip-here", "--record"}, {fixture.archive},
                            prefix + "/share/nautilus-python/extensions/brimvale_context.py");
    EXPECT_EQ(menu.ids.size(), 7);
    // The expected helper is the one under the install prefix, not helper() from the build tree,
    // so an extension that kept a path into the build would fail here.
    EXPECT_EQ(menu.argv, (QStringList{prefix + "/bin/brimvale-context", "zip-here", "--silent",
                                      "--", fixture.archive}));
}

// Adds nothing to the fixture; it gives these tests a suite name of their own while SetUp and
// TearDown supply the private bus, the notification service and the program's end.
class NautilusWithProgram : public ProgramTest {};

TEST_F(NautilusWithProgram, ExtractHereFromTheInstalledMenuRunsSilentlyAndPostsTheNotice) {
    const Fixture fixture = makeArchiveFolder();
    menus::Environment environment;
    environment.dataHome = platform::Locations::dataHome();
    // Stated by hand instead of detected, so the test does not depend on GNOME Files being
    // installed on the machine.
    environment.nautilusPresent = true;
    environment.nautilusPythonPresent = true;
    const menus::InstallResult installed =
        menus::installForUser(environment, menus::extensionSource(), {});
    // An empty string means that the install reported no problem.
    ASSERT_EQ(installed.nautilus, QString());
    const QString extension = menus::userNautilusFolder(environment) + QLatin1Char('/') +
                              QLatin1String(menus::kNautilusExtensionName);
    ASSERT_TRUE(menus::nautilus(environment).inEffect());
    // Started before the command, and back once the program takes messages on its socket, so the
    // helper finds a running program.
    startProgram();

    // No --record this time: the command is really run, and its exit code comes back in the menu.
    // The extension is the copy just installed for the user.
    const Menu menu = drive({"--activate", "extract-here"}, {fixture.archive}, extension);
    ASSERT_EQ(menu.exit, 0) << menu.argv.join(' ').toStdString();

    // The helper's exit does not show that the extraction is over, so the files are looked at
    // after the notice has arrived. The contents of data.zip are then expected in a folder named
    // data beside it.
    ASSERT_TRUE(waitUntil([&] { return !notifications->notices.isEmpty(); }));
    EXPECT_EQ(filesUnder(fixture.folder + QStringLiteral("/data")),
              (QStringList{"docs/readme.md", "notes.txt"}));
    // The window samples come from a file the program writes, which may lag behind the notice on
    // the bus. Waiting for this event ensures the windows checked next are those on screen once
    // the notice was delivered.
    ASSERT_TRUE(waitUntil([&] {
        return lastWindowSample().value(QStringLiteral("event")) ==
               QStringLiteral("notify.delivered");
    }));
    EXPECT_EQ(visibleWindows(lastWindowSample()), QStringList());
}

} // namespace
