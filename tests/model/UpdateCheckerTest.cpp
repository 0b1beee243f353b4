/*
 * Tests how the program finds, fetches and judges a version file, first through the static parsing
 * and settings functions and then through whole checks against a local HTTP server. The helpers
 * build property lists and write them to the user settings file; pointAt() puts the server's
 * address there, and checkOnce() runs a check and spins the event loop until a verdict is
 * published. Server and checker share that one loop, so nothing moves unless a test waits.
 * Responses are used up in the order they were queued, so each must be queued before the check
 * that is to receive it. The settings file and the stored language are state outside the checker,
 * and writing settings replaces all earlier ones.
 */
#include "model/UpdateChecker.h"
#include "BinaryPlist.h"
#include "BuildInfo.h"
#include "TestHttpServer.h"
#include "UpdateCheckerTestAccess.h"
#include "platform/Locations.h"
#include "platform/PreferenceStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>

using namespace std::chrono_literals;

// GoogleTest finds this by argument-dependent lookup, so it has to stay outside the anonymous
// namespace below. A failed comparison then reads, for example, available(build 5, version "5",
// notes []) instead of raw bytes; a failure prints as the number of its enum value.
void PrintTo(const UpdateCheckState& state, std::ostream* out) {
    if (const auto* available = std::get_if<UpdateCheckState::Available>(&state.value)) {
        *out << "available(build " << available->info.build << ", version \""
             << available->info.version.toStdString() << "\", notes ["
             << available->info.notes.join(QStringLiteral(" | ")).toStdString() << "])";
    } else if (const auto* failed = std::get_if<UpdateCheckState::Failed>(&state.value)) {
        *out << "failed(" << int(failed->failure) << ")";
    } else {
        *out << (std::holds_alternative<UpdateCheckState::Checking>(state.value) ? "checking"
                                                                                 : "upToDate");
    }
}

namespace {

using Access = UpdateCheckerTestAccess;
using Failure = UpdateCheckFailure;
using State = UpdateCheckState;

// The body goes in unescaped, which lets a test pass raw elements that xmlDictionary() cannot
// write, such as a real or a Boolean.
QByteArray xmlDocument(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body +
           "\n</plist>\n";
}

// Escapes markup characters, so a note such as <b> stays text and does not break the document.
QByteArray xmlText(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

// A dictionary of texts, and of sub-dictionaries of texts, in the XML form.
QByteArray xmlDictionary(const QList<std::pair<QString, QVariant>>& entries) {
    QByteArray out = "<dict>";
    for (const auto& [key, value] : entries) {
        out += "<key>" + xmlText(key) + "</key>";
        // The recursion takes its entries from a QVariantMap, so the inner keys come out sorted,
        // while the outer ones keep the order of the list.
        if (value.typeId() == QMetaType::QVariantMap) {
            QList<std::pair<QString, QVariant>> inner;
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                inner.append({it.key(), it.value()});
            out += xmlDictionary(inner);
        } else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
            // Numbers keep their own element type, because several tests depend on a number being
            // told apart from a text with the same digits.
            out += "<integer>" + QByteArray::number(value.toLongLong()) + "</integer>";
        } else {
            // Everything else is written as text: a bool would become the string "true", not a
            // Boolean element.
            out += "<string>" + xmlText(value.toString()) + "</string>";
        }
    }
    return out + "</dict>";
}

QByteArray settings(const QList<std::pair<QString, QVariant>>& entries) {
    return xmlDocument(xmlDictionary(entries));
}

// The same format as settings(); the separate name shows at the call that the bytes play the part
// of the server's answer.
QByteArray versionFile(const QList<std::pair<QString, QVariant>>& entries) {
    return settings(entries);
}

QString userSettingsPath() {
    return QDir(platform::Locations::configFolder())
        .filePath(QStringLiteral("StringMessage.plist"));
}

void writeUserSettings(const QByteArray& bytes) {
    testsupport::writeFile(userSettingsPath(), bytes);
}

// Replaces the whole settings file, so anything else a test needs has to come in `more`. With
// {{"VersionCheck", "1"}} the file holds the address and a local build of 1.
void pointAt(const QString& url, const QList<std::pair<QString, QVariant>>& more = {}) {
    QList<std::pair<QString, QVariant>> entries{{QStringLiteral("IniURL"), url}};
    entries += more;
    writeUserSettings(settings(entries));
}

// No value removes the preference, which is not the same as storing "system": the lookup test
// expects different results for the two.
void setLanguage(const std::optional<QString>& raw) {
    if (raw)
        platform::PreferenceStore::standard().setString(QStringLiteral("appLanguage"), *raw);
    else
        platform::PreferenceStore::standard().remove(QStringLiteral("appLanguage"));
}

// Lets what the event loop has queued (deliveries, deferred deletions) run.
void settle() {
    // One turn may queue work for the next, such as a delivery that ends in deleteLater(), hence
    // several turns. Deferred deletions are sent explicitly because processEvents() does not run
    // them.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Runs one check to its end; check() itself must only announce it.
State checkOnce(UpdateChecker& checker) {
    // The state must still be "checking" right after the call, as the verdict may come only from
    // the event loop. If ten seconds pass without one, the wait is reported and "checking" is
    // returned, so callers that cannot foresee the verdict compare against that state.
    checker.check();
    EXPECT_EQ(checker.state(), State::checking());
    EXPECT_TRUE(QTest::qWaitFor([&] { return checker.state() != State::checking(); }, 10000));
    return checker.state();
}

// The build number is stored as text; toLongLong() gives 0 if that text is not an integer.
qint64 ownBuild() {
    return QByteArray(BuildInfo::buildNumber).toLongLong();
}

} // namespace

// ---- the version file

TEST(UpdateCheckerTest, ParsesVersionFiles) {
    // White space around the digits is dropped. With no Version, or a blank one, the build doubles
    // as the version, so this file gives build 42 and version "42".
    const QByteArray spaces42 = versionFile({{"VersionCheck", " \n42\t"}});
    const struct {
        const char* name;
        QByteArray file;
        std::optional<UpdateInfo> info;
    } cases[] = {
        {"text build, trimmed", spaces42, UpdateInfo{42, "42", {}}},
        {"integer build", versionFile({{"VersionCheck", qint64(7)}, {"Version", " 1.2.0 "}}),
         UpdateInfo{7, "1.2.0", {}}},
        {"real truncated", xmlDocument("<dict><key>VersionCheck</key><real>41.9</real></dict>"),
         UpdateInfo{41, "41", {}}},
        {"Boolean", xmlDocument("<dict><key>VersionCheck</key><true/></dict>"),
         UpdateInfo{1, "1", {}}},
        {"notes by number",
         versionFile({{"VersionCheck", "120"},
                      {"Version", "  "},
                      {"10", "ten"},
                      {"2", " two\n"},
                      {"1", "one"},
                      {"-1", "minus one"},
                      {"3", "   "},
                      {"x1", "not a note"},
                      {" 4", "not a note either"},
                      {"Version2", "nor this"}}),
         UpdateInfo{120, "120", {"minus one", "one", "two", "ten"}}},
        {"equal notes both kept",
         versionFile({{"VersionCheck", "3"}, {"1", "same"}, {"2", "same"}}),
         UpdateInfo{3, "3", {"same", "same"}}},
        {"no build", versionFile({{"Version", "2.0"}}), std::nullopt},
        {"build 0", versionFile({{"VersionCheck", "0"}}), std::nullopt},
        {"build -3", versionFile({{"VersionCheck", "-3"}}), std::nullopt},
        {"build 4.2 as text", versionFile({{"VersionCheck", "4.2"}}), std::nullopt},
        {"build past 64 bits", versionFile({{"VersionCheck", "9223372036854775808"}}),
         std::nullopt},
        {"real NaN", xmlDocument("<dict><key>VersionCheck</key><real>nan</real></dict>"),
         std::nullopt},
        {"real infinite", xmlDocument("<dict><key>VersionCheck</key><real>1e400</real></dict>"),
         std::nullopt},
        {"real past 64 bits", xmlDocument("<dict><key>VersionCheck</key><real>1e19</real></dict>"),
         std::nullopt},
        {"root not a dictionary", xmlDocument("<array><string>42</string></array>"), std::nullopt},
        {"not a property list", "<html><body>404</body></html>", std::nullopt},
    };
    // A build has to be an integer from 1 up that fits 64 bits: 9223372036854775808 is 2^63, one
    // too many, and "4.2" fails as text although the real 41.9 is cut to 41. Notes are the entries
    // whose key is an integer, sorted by value: -1, 1, 2, 10, where sorting as text would put "10"
    // before "2". Blank notes are dropped, equal ones kept, and keys such as "x1" or " 4" are
    // ignored.
    for (const auto& c : cases)
        EXPECT_EQ(UpdateChecker::parse(c.file), c.info) << c.name;
}

// Reals are cut towards zero, so -41.9 gives -41. The range is lopsided: -2^63 fits a qint64 and
// is accepted, while +2^63 does not and is refused, which is why the largest double below it is
// tested too. Zero and negative numbers pass here; parse() is what turns them down as builds.
TEST(UpdateCheckerTest, NumbersBecomeBuildNumbersOnlyWhenTheyFit) {
    const struct {
        QVariant value;
        std::optional<qint64> expected;
    } cases[] = {
        {QVariant(), std::nullopt},
        {QVariant(true), 1},
        {QVariant(false), 0},
        {QVariant::fromValue(qint64(-5)), -5},
        {QVariant(-41.9), -41},
        {QVariant(9223372036854774784.0), 9223372036854774784}, // the largest double below 2^63
        {QVariant(9223372036854775808.0), std::nullopt},
        {QVariant(-9223372036854775808.0), std::numeric_limits<qint64>::min()},
        {QVariant(std::nan("")), std::nullopt},
        {QVariant(-std::numeric_limits<double>::infinity()), std::nullopt},
        {QVariant(QStringLiteral("\t+8\n")), 8},
        {QVariant(QStringLiteral("  ")), std::nullopt},
        {QVariant(QByteArray("8")), std::nullopt},
        {QVariant(QVariantList{1}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateChecker::intValue(c.value), c.expected) << c.value.toString().toStdString();
}

// ---- settings sources

TEST(UpdateCheckerTest, KeysAreLookedUpUnderTheInterfaceLanguageThenEnglishThenTheRoot) {
    // Each level has its own address, so the result tells which level answered.
    const QString zh = QStringLiteral("https://zh.example/v.plist");
    const QString en = QStringLiteral("https://en.example/v.plist");
    const QString ja = QStringLiteral("https://ja.example/v.plist");
    const QString root = QStringLiteral("https://root.example/v.plist");
    // A blank text counts as missing, so the lookup has to go on to English.
    const QVariantMap zhBlank{{"IniURL", "  \n"}};
    const struct {
        std::optional<QString> language;
        QList<std::pair<QString, QVariant>> source;
        std::optional<QString> expected;
    } cases[] = {
        {"zh-Hans",
         {{"zh-Hans", zhBlank}, {"en", QVariantMap{{"IniURL", en}}}, {"IniURL", root}},
         en},
        {"zh-Hans", {{"zh-Hans", QVariantMap{{"IniURL", zh}}}, {"IniURL", root}}, zh},
        {"system", {{"ja", QVariantMap{{"IniURL", ja}}}, {"IniURL", root}}, root},
        {"system", {{"ja", QVariantMap{{"IniURL", ja}}}, {"en", QVariantMap{{"IniURL", en}}}}, en},
        {std::nullopt,
         {{"zh-Hans", QVariantMap{{"IniURL", zh}}}, {"en", QVariantMap{{"IniURL", en}}}},
         zh},
        {"xx", {{"zh-Hans", QVariantMap{{"IniURL", zh}}}, {"en", QVariantMap{{"IniURL", en}}}}, zh},
        {"ja", {{"ja", QVariantMap{{"IniURL", ja}}}, {"en", QVariantMap{{"IniURL", en}}}}, ja},
        {"en", {{"zh-Hans", QVariantMap{{"IniURL", zh}}}, {"IniURL", root}}, root},
        // Only texts count: a number under the language falls through to the root.
        {"en", {{"en", QVariantMap{{"IniURL", qint64(5)}}}, {"IniURL", root}}, root},
        {"en", {{"en", QVariantMap{{"IniURL", qint64(5)}}}}, std::nullopt},
    };
    // An unset or unknown language ("xx") is looked up as zh-Hans, whereas "system" here passes
    // over the Japanese entry and takes English or the root. With "en" a zh-Hans entry is never
    // consulted. The settings change on every round, so this also requires iniURL() to read the
    // file afresh on each call.
    for (const auto& c : cases) {
        setLanguage(c.language);
        writeUserSettings(settings(c.source));
        const std::optional<QUrl> url = UpdateCheckConfig::iniURL();
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, c.expected)
            << c.language.value_or("unset").toStdString();
    }
}

// The search goes key by key through the bundle's StringMessage.plist, then its PrivateData.plist,
// then the user's file. UpdateURL is in all three and comes from the first; VersionCheck is 9 in
// the second and 5 in the third, so 9 wins; IniURL is found only in the user's file.
TEST(UpdateCheckerTest, BundleFilesWinOverTheUserFileAndBrokenFilesAndLinksAreSkipped) {
    const QString bundle = testsupport::makeTempDir(QStringLiteral("bundle"));
    const testsupport::ScopedEnv resources("BRIMVALE_RESOURCES", QFile::encodeName(bundle));
    setLanguage("en");
    testsupport::writeFile(bundle + "/StringMessage.plist",
                           settings({{"UpdateURL", "https://bundle.example/download"}}));
    testsupport::writeFile(
        bundle + "/PrivateData.plist",
        settings({{"UpdateURL", "https://private.example/download"}, {"VersionCheck", "9"}}));
    writeUserSettings(settings({{"UpdateURL", "https://user.example/download"},
                                {"VersionCheck", "5"},
                                {"IniURL", "https://user.example/v.plist"}}));
    EXPECT_EQ(UpdateCheckConfig::configSources().size(), 3);
    EXPECT_EQ(UpdateCheckConfig::downloadPageURL(), QUrl("https://bundle.example/download"));
    EXPECT_EQ(UpdateCheckConfig::localBuild(), 9);
    EXPECT_EQ(UpdateCheckConfig::iniURL(), QUrl("https://user.example/v.plist"));

    // A source that cannot be read is passed over without a word; the rest still count.
    testsupport::writeFile(bundle + "/StringMessage.plist", "{ UpdateURL = ");
    // This one is a well-formed property list, but its root is an array, so it is passed over like
    // the broken file before it and only the user's file remains.
    testsupport::writeFile(bundle + "/PrivateData.plist", xmlDocument("<array/>"));
    EXPECT_EQ(UpdateCheckConfig::configSources().size(), 1);
    EXPECT_EQ(UpdateCheckConfig::downloadPageURL(), QUrl("https://user.example/download"));
    QFile::remove(userSettingsPath());
    // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang the
    // test rather than fail it.
    ASSERT_EQ(mkfifo(QFile::encodeName(userSettingsPath()).constData(), 0600), 0);
    EXPECT_TRUE(UpdateCheckConfig::configSources().isEmpty()); // and does not wait on the FIFO
    EXPECT_EQ(UpdateCheckConfig::iniURL(), std::nullopt);
    QFile::remove(userSettingsPath());
    // A link in the settings folder is not followed, wherever it leads.
    const QString elsewhere = testsupport::makeTempDir(QStringLiteral("elsewhere")) + "/s.plist";
    // The target is a valid settings file, so the empty source list below is due to the link
    // itself and not to bad content.
    testsupport::writeFile(elsewhere, settings({{"IniURL", "https://link.example/v.plist"}}));
    ASSERT_TRUE(QFile::link(elsewhere, userSettingsPath()));
    EXPECT_TRUE(UpdateCheckConfig::configSources().isEmpty());
    EXPECT_EQ(UpdateCheckConfig::iniURL(), std::nullopt);
    QFile::remove(userSettingsPath());
}

TEST(UpdateCheckerTest, DownloadPageIsAWebPageOrTheBuiltInOne) {
    setLanguage("en");
    // An empty dictionary makes the lookup find nothing, which yields the built-in address that
    // the unusable values are compared with.
    writeUserSettings(settings({}));
    const std::optional<QUrl> builtIn = UpdateCheckConfig::downloadPageURL();
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->scheme(), "https");
    // In turn: a space in the host, a scheme that is not a web page's, a script, a relative
    // address without a scheme, and an address without a host.
    for (const char* unusable : {"https://exa mple.com/download", "file:///etc/passwd",
                                 "javascript:alert(1)", "download.html", "https://"}) {
        writeUserSettings(settings({{"UpdateURL", unusable}}));
        EXPECT_EQ(UpdateCheckConfig::downloadPageURL(), builtIn) << unusable;
    }
    // Plain http to another host is accepted for the download page, unlike for the version file,
    // which isFetchable() limits to https or loopback.
    writeUserSettings(settings({{"UpdateURL", " http://own.example/get \n"}}));
    EXPECT_EQ(UpdateCheckConfig::downloadPageURL(), QUrl("http://own.example/get"));
}

TEST(UpdateCheckerTest, LocalBuildComesFromTheFirstSourceWithATextElseFromTheBuild) {
    const QString bundle = testsupport::makeTempDir(QStringLiteral("bundle"));
    const testsupport::ScopedEnv resources("BRIMVALE_RESOURCES", QFile::encodeName(bundle));
    setLanguage("en");
    // No source exists yet, so the number compiled into the program is used.
    EXPECT_EQ(UpdateCheckConfig::localBuild(), ownBuild());
    EXPECT_EQ(UpdateCheckConfig::bundleString("CFBundleShortVersionString"),
              QString::fromUtf8(BuildInfo::version));
    EXPECT_EQ(UpdateCheckConfig::bundleString("CFBundleIdentifier"), QString());

    // The text is trimmed and may be negative: the lower limit of 1 applies to the server's build,
    // not to the local one.
    writeUserSettings(settings({{"VersionCheck", " -4 "}}));
    EXPECT_EQ(UpdateCheckConfig::localBuild(), -4);
    writeUserSettings(settings({{"VersionCheck", qint64(12)}})); // a number is no text
    EXPECT_EQ(UpdateCheckConfig::localBuild(), ownBuild());
    // The first source that has the key decides, even when its value is no integer.
    testsupport::writeFile(bundle + "/StringMessage.plist", settings({{"VersionCheck", "1.0.3"}}));
    // The user's 7 is valid but must not be reached: the bundle's "1.0.3" ends the search, and as
    // it is no integer the program's own build is used.
    writeUserSettings(settings({{"VersionCheck", "7"}}));
    EXPECT_EQ(UpdateCheckConfig::localBuild(), ownBuild());
}

// With https any host will do, but there has to be one. Plain http is limited to loopback: all of
// 127.x.x.x, ::1, and localhost in any letter case. The name 127.0.0.1.example shows that the host
// must be read as an address and not matched by its beginning.
TEST(UpdateCheckerTest, OnlyHttpsOrLoopbackHttpIsFetched) {
    const struct {
        const char* url;
        bool fetchable;
    } cases[] = {
        {"https://updates.example/v.plist", true},
        {"http://127.0.0.1:8080/v.plist", true},
        {"http://127.8.9.10/v.plist", true},
        {"http://[::1]:8080/v.plist", true},
        {"http://LocalHost/v.plist", true},
        {"http://updates.example/v.plist", false},
        {"http://127.0.0.1.example/v.plist", false},
        {"http://10.0.0.1/v.plist", false},
        {"ftp://127.0.0.1/v.plist", false},
        {"file:///tmp/v.plist", false},
        {"https:///v.plist", false},
        {"v.plist", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateChecker::isFetchable(QUrl(QString::fromUtf8(c.url))), c.fetchable) << c.url;
}

TEST(UpdateCheckerTest, TransportErrorsMapToTheFailures) {
    using E = QNetworkReply;
    // These are the errors that suggest this machine has no working connection; the group below
    // also covers a server that was reached but refused or broke off.
    for (auto error :
         {E::HostNotFoundError, E::TemporaryNetworkFailureError, E::NetworkSessionFailedError})
        EXPECT_EQ(UpdateChecker::failure(error), Failure::noNetwork) << int(error);
    // An aborted reply reports OperationCanceledError, so a transfer that is cut short counts as
    // an unreachable server.
    for (auto error : {E::ConnectionRefusedError, E::TimeoutError, E::OperationCanceledError,
                       E::SslHandshakeFailedError, E::RemoteHostClosedError,
                       E::ContentNotFoundError, E::UnknownNetworkError})
        EXPECT_EQ(UpdateChecker::failure(error), Failure::serverUnreachable) << int(error);
}

// ---- checks against a real server

TEST(UpdateCheckerTest, StartsNothingByItselfAndFailsWithoutAnAddress) {
    TestHttpServer server;
    server.serve(versionFile({{"VersionCheck", "5"}}));
    UpdateChecker checker;
    // "Checking" is also the state before any check has run; the null task is what shows that
    // nothing is under way.
    EXPECT_EQ(checker.state(), State::checking());
    EXPECT_EQ(checker.currentTask(), nullptr);
    EXPECT_TRUE(server.requests().isEmpty());

    // No address has been configured at this point. A missing, invalid or forbidden address is a
    // fault of the configuration, not of the network.
    EXPECT_EQ(checkOnce(checker), State::failed(Failure::malformedConfig));
    writeUserSettings(settings({{"IniURL", "http://127.0.0.1/ver sion.plist"}}));
    EXPECT_EQ(checkOnce(checker), State::failed(Failure::malformedConfig));
    for (const char* elsewhere : {"http://updates.example/v.plist", "ftp://127.0.0.1/v.plist"}) {
        pointAt(elsewhere);
        EXPECT_EQ(checkOnce(checker), State::failed(Failure::malformedConfig)) << elsewhere;
    }
    EXPECT_TRUE(server.requests().isEmpty());
    // The first request the server sees is the one a usable address asks for.
    pointAt(server.url());
    // No local build is set here, so the verdict depends on the program's own build number; the
    // test only requires that there is one.
    EXPECT_NE(checkOnce(checker), State::checking());
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(UpdateCheckerTest, ReadsEachFormAndComparesWithTheLocalBuild) {
    TestHttpServer server;
    // The same content is served as XML, as a binary property list and in the old text syntax,
    // with and without braces; the parser has to recognise the form from the bytes.
    BinaryPlist binary;
    const QByteArray binaryFile = binary.bytes(binary.textDictionary(
        {{"VersionCheck", binary.integer(120)}, {"Version", binary.text("1.4")}}));
    const struct {
        const char* name;
        QByteArray file;
        QString localBuild;
        State expected;
    } cases[] = {
        {"xml, newer", versionFile({{"VersionCheck", "120"}, {"Version", "1.4"}, {"1", "Faster"}}),
         "119", State::available({120, "1.4", {"Faster"}})},
        {"xml, equal", versionFile({{"VersionCheck", "120"}}), "120", State::upToDate()},
        {"binary, newer", binaryFile, "0", State::available({120, "1.4", {}})},
        {"binary, older", binaryFile, "121", State::upToDate()},
        {"text, newer", "{ VersionCheck = 2; Version = \"2.0\"; 1 = \"<b>plain</b>\"; }", "1",
         State::available({2, "2.0", {"<b>plain</b>"}})},
        {"text, local 0 against 1", "VersionCheck = 1;", "0", State::available({1, "1", {}})},
    };
    // One checker serves all the cases, so a result must not carry over from one check to the
    // next.
    UpdateChecker checker;
    for (const auto& c : cases) {
        server.serve(c.file);
        // The local build goes in through the settings. Only a greater server build counts as an
        // update: 120 against 119 is available, 120 against 120 is up to date.
        pointAt(server.url(), {{"VersionCheck", c.localBuild}});
        EXPECT_EQ(checkOnce(checker), c.expected) << c.name;
    }
}

TEST(UpdateCheckerTest, ServerFaultsAndBadFilesFail) {
    const QByteArray good = versionFile({{"VersionCheck", "5"}});
    // A valid file of exactly the largest size accepted, padded inside a comment.
    QByteArray largest = good;
    // The 7 is the length of the comment marks, four characters to open and three to close, so the
    // padded file is exactly maxBodyBytes long. The comment goes in before <plist because nothing
    // may precede the XML declaration.
    largest.insert(largest.indexOf("<plist"),
                   "<!--" + QByteArray(UpdateChecker::maxBodyBytes - good.size() - 7, 'x') + "-->");
    ASSERT_EQ(largest.size(), UpdateChecker::maxBodyBytes);
    QByteArray tooLarge = largest;
    // One more byte inside the comment keeps the file valid but puts it just over the limit, so
    // only its size can be the reason for refusal.
    tooLarge.insert(tooLarge.indexOf("-->"), 'x');

    using Response = TestHttpServer::Response;
    const struct {
        const char* name;
        Response response;
        State expected;
    } cases[] = {
        {"404 with a valid body", {404, good}, State::failed(Failure::serverUnreachable)},
        {"500", {500, good}, State::failed(Failure::serverUnreachable)},
        {"empty body", {200, ""}, State::failed(Failure::serverUnreachable)},
        {"garbage",
         {200, QByteArray("\x00\x01garbage\xff{", 12)},
         State::failed(Failure::malformedConfig)},
        {"no build",
         {200, versionFile({{"Version", "2"}})},
         State::failed(Failure::malformedConfig)},
        {"largest body", {200, largest}, State::available({5, "5", {}})},
        {"body too large", {200, tooLarge}, State::failed(Failure::serverUnreachable)},
    };
    UpdateChecker checker;
    TestHttpServer server;
    // The local build 1 is below the 5 in the valid file, so a body accepted by mistake would show
    // up as an available update.
    pointAt(server.url(), {{"VersionCheck", "1"}});
    // The status outranks the body: a valid file sent with 404 or 500 still fails. An empty or
    // oversized body is blamed on the server, while one that arrives whole but cannot be used is a
    // malformed configuration.
    for (const auto& c : cases) {
        server.enqueue(c.response);
        EXPECT_EQ(checkOnce(checker), c.expected) << c.name;
    }

    pointAt(TestHttpServer::refusedUrl());
    EXPECT_EQ(checkOnce(checker), State::failed(Failure::serverUnreachable));
}

TEST(UpdateCheckerTest, RedirectsAreFollowedOnlyWhereTheFileCouldBeFetched) {
    TestHttpServer server;
    UpdateChecker checker;
    pointAt(server.url(), {{"VersionCheck", "1"}});
    // The redirect and the file are queued in this order because following the redirect makes a
    // second request, which takes the next response.
    server.enqueue({302, "", {{"Location", server.url("/moved.plist").toUtf8()}}});
    server.serve(versionFile({{"VersionCheck", "5"}}));
    EXPECT_EQ(checkOnce(checker), State::available({5, "5", {}}));
    ASSERT_EQ(server.requests().size(), 2);
    // The space after the path makes sure that the path ends there.
    EXPECT_TRUE(server.requests()[1].startsWith("GET /moved.plist "));

    // Plain http away from this machine is refused before any connection is tried.
    server.enqueue({302, "", {{"Location", "http://192.0.2.1/v.plist"}}});
    EXPECT_EQ(checkOnce(checker), State::failed(Failure::serverUnreachable));
}

TEST(UpdateCheckerTest, AStalledServerTimesOut) {
    TestHttpServer server;
    server.enqueue({.stall = true});
    UpdateChecker checker;
    // Shortened so that the time-out strikes long before checkOnce() gives up after its ten
    // seconds.
    Access::setTimeout(checker, 300ms);
    pointAt(server.url());
    EXPECT_EQ(checkOnce(checker), State::failed(Failure::serverUnreachable));
}

// Each byte comes well within the transfer time-out, but the whole file would take minutes:
// the check ends at its deadline.
TEST(UpdateCheckerTest, AServerThatTricklesEndsAtTheDeadline) {
    TestHttpServer server;
    // The trailing spaces alone take 4000 times 20 ms, or 80 seconds, to arrive.
    server.enqueue(
        {.body = versionFile({{QStringLiteral("VersionCheck"), 9}}) + QByteArray(4000, ' '),
         .trickleMs = 20});
    UpdateChecker checker;
    // The time-out is longer than the deadline and each byte starts it anew, so the deadline of
    // 500 ms is what ends this check.
    Access::setTimeout(checker, 2000ms);
    Access::setDeadline(checker, 500ms);
    pointAt(server.url());
    EXPECT_EQ(checkOnce(checker), State::failed(Failure::serverUnreachable));
    // The request must be given up as well, not just the verdict published while bytes keep coming
    // in.
    EXPECT_FALSE(Access::awaitsReplies(checker));
}

TEST(UpdateCheckerTest, EveryCheckAsksTheServerAgain) {
    TestHttpServer server;
    UpdateChecker checker;
    pointAt(server.url(), {{"VersionCheck", "1"}});
    // These headers would let a cache answer the second check for an hour; build 3 can only be
    // seen if the server is asked again.
    const QList<std::pair<QByteArray, QByteArray>> cacheable{
        {"Cache-Control", "public, max-age=3600"},
        {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"}};
    server.enqueue({200, versionFile({{"VersionCheck", "2"}}), cacheable});
    EXPECT_EQ(checkOnce(checker), State::available({2, "2", {}}));
    server.enqueue({200, versionFile({{"VersionCheck", "3"}}), cacheable});
    EXPECT_EQ(checkOnce(checker), State::available({3, "3", {}}));

    ASSERT_EQ(server.requests().size(), 2);
    for (const QByteArray& head : server.requests()) {
        // Header names are case-insensitive, so the comparison is made in lower case. The leading
        // line break in the patterns ties each name to the start of a header line.
        const QByteArray lower = head.toLower();
        EXPECT_TRUE(lower.startsWith("get /version.plist http/1.1")) << head.constData();
        EXPECT_TRUE(lower.contains("\r\ncache-control: no-cache")) << head.constData();
        EXPECT_TRUE(lower.contains("\r\npragma: no-cache")) << head.constData();
        // The first answer carried a Last-Modified date, yet the second request must not be
        // conditional: a 304 reply would bring no file to read.
        EXPECT_FALSE(lower.contains("if-modified-since")) << head.constData();
    }
}

// A check whose answer (build 9) the server holds back until the test lets it go.
class LateAnswerTest : public ::testing::Test {
protected:
    // The held answer is queued first, so the first request receives it whatever a test queues
    // afterwards. Build 9 is above the local 1, so if it were ever published it would show as an
    // available update.
    void SetUp() override {
        pointAt(server.url(), {{"VersionCheck", "1"}});
        server.enqueue({200, versionFile({{"VersionCheck", "9"}}), {}, false, /*held=*/true});
    }

    void startHeldCheck() {
        checker.check();
        // Once the server has the request, the held answer is bound to it and later checks get the
        // responses queued after it. A failed ASSERT here leaves only this helper, not the test
        // that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 10000));
    }

    // Sends the held answer and waits until the check that asked for it has it.
    void releaseAndSettle() {
        server.release();
        // The reply is finished at this point, but what the check does with it may still be
        // queued; settle() lets that run, so a late publication would be seen.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Access::awaitsReplies(checker); }, 10000));
        settle();
    }

    // The server is declared before the checker, so the checker is destroyed first, while the
    // server still exists.
    TestHttpServer server;
    UpdateChecker checker;
};

TEST_F(LateAnswerTest, OnlyTheNewestCheckPublishes) {
    server.serve(versionFile({{"VersionCheck", "1"}}));
    QList<State> seen;
    // Records the state at each signal, so that a brief wrong state is caught even if it is later
    // overwritten.
    QObject::connect(&checker, &UpdateChecker::stateChanged, [&] { seen.append(checker.state()); });
    startHeldCheck();
    // Holding the task keeps it alive after the checker has replaced it, so its cancellation can
    // be examined.
    const std::shared_ptr<UpdateCheckTask> first = checker.currentTask();
    // The second check takes the next response, build 1, which equals the local build.
    EXPECT_EQ(checkOnce(checker), State::upToDate());
    EXPECT_TRUE(first->isCancelled());
    EXPECT_NE(checker.currentTask(), first);

    // The first answer arrives late and changes nothing.
    releaseAndSettle();
    EXPECT_EQ(checker.state(), State::upToDate());
    // Two checks give just one signal: the state was "checking" from the start, so starting a
    // check changes nothing, and the first verdict is dropped.
    EXPECT_EQ(seen, QList<State>{State::upToDate()});
}

TEST_F(LateAnswerTest, ACancelledCheckPublishesNothing) {
    server.serve(versionFile({{"VersionCheck", "4"}}));
    startHeldCheck();
    // What the page does when it goes away.
    checker.currentTask()->cancel();
    // Cancelling stops the verdict and clearing drops the checker's hold on the task; the test
    // expects both to leave the state alone.
    checker.clearCurrentTask();
    releaseAndSettle();
    // Still "checking", although nothing is running any more: a cancelled check does not report a
    // failure either.
    EXPECT_EQ(checker.state(), State::checking());
    EXPECT_EQ(checker.currentTask(), nullptr);

    // Opening the page again starts afresh.
    EXPECT_EQ(checkOnce(checker), State::available({4, "4", {}}));
}

TEST(UpdateCheckerTest, ACheckerGoneMidRequestLeavesNothingBehind) {
    TestHttpServer server;
    server.enqueue({.stall = true});
    pointAt(server.url());
    auto checker = std::make_unique<UpdateChecker>();
    checker->check();
    // Waits until the request is under way, so that the checker is destroyed while its reply is
    // outstanding.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 10000));
    checker.reset(); // the sanitizer run reports a check left suspended or touching it after
    settle();

    // And one destroyed before its check began never starts it: the next request the server
    // sees is a later checker's.
    checker = std::make_unique<UpdateChecker>();
    checker->check();
    // The event loop has not turned since check(), so the work that was announced has not begun.
    checker.reset();
    settle();
    server.serve(versionFile({{"VersionCheck", "1"}}));
    UpdateChecker later;
    EXPECT_NE(checkOnce(later), State::checking());
    // One request came from the stalled check and one from the later checker. Had the destroyed
    // checker started, there would be a third.
    EXPECT_EQ(server.requests().size(), 2);
}
