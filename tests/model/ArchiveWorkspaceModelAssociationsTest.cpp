// The stored choice of default-opened kinds, and making the program the desktop's default
// opener through GIO (mimeapps.list under this test's own XDG folders).
#include "ModelTestSupport.h"
#include "support/OwnProcess.h"

#include "engines/ArchiveFileTypes.h"
#include "platform/DefaultApplications.h"
#include "platform/Locations.h"
#include "text/L10n.h"

#include <QSettings>

using namespace modeltest;
using platform::DefaultApplications;

namespace {

// The tests read and write the preference store directly under these keys, so they check what is
// really saved and not just what the model reports.
const QString kIdsKey = QStringLiteral("associatedArchiveFormatIDs");
const QString kVersionKey = QStringLiteral("associationDefaultsVersion");
const QString kDesktopId = QStringLiteral("com.tarnwick.lumera.desktop");

// A default-application table whose answers a test sets: refusals with a code, types the
// database does not know, a handler that differs from ours.
class FakeDefaultApplications final : public DefaultApplications {
public:
    // Resetting this plays a program without a desktop entry. setDefaultHandler dereferences it,
    // so it must hold a value whenever a type can be set.
    std::optional<QString> id = kDesktopId;
    QMap<QString, QString> types; // extension -> content type; others have none
    // The key is the content type, not the extension, so one refusal affects every extension that
    // maps to that type.
    QMap<QString, int> refusals;  // content type -> status
    QMap<QString, QString> handlers;
    // Holds each attempt in call order, refused ones included.
    QStringList setCalls;
    int registrations = 0;

    std::optional<QString> applicationId() override { return id; }
    void registerApplication() override { ++registrations; }
    // An unknown extension gives nullopt, which the alerts report as a missing type and not as a
    // refusal with a code.
    std::optional<QString> contentType(const QString& extension) override {
        if (types.contains(extension))
            return types.value(extension);
        return std::nullopt;
    }
    // The call is recorded before the refusal is looked up. A refusal leaves the handler table as
    // it was, while a success enters our id, so a later defaultHandler call finds the program as
    // the default.
    int setDefaultHandler(const QString& type) override {
        setCalls << type;
        if (refusals.contains(type))
            return refusals.value(type);
        handlers.insert(type, *id);
        return kNoError;
    }
    std::optional<QString> defaultHandler(const QString& type) override {
        if (handlers.contains(type))
            return handlers.value(type);
        return std::nullopt;
    }
};

class AssociationsTest : public ModelTest {
protected:
    // Building a second model destroys the first, so a reference returned earlier must not be used
    // after that. The fixture keeps its own pointer to the fake, which lets a test change the
    // answers while the model runs. With a null table the model works through GIO, as the last two
    // tests need.
    Model& makeModelWith(std::shared_ptr<DefaultApplications> apps) {
        credentials = std::make_shared<testsupport::FakeCredentialStore>();
        ArchiveWorkspaceServices services;
        services.prompts = prompts;
        services.credentials = credentials;
        services.desktop = desktop;
        services.clock = clock;
        services.defaultApplications = std::move(apps);
        model = std::make_unique<Model>(services);
        return *model;
    }

    // A missing or unreadable list comes back as an empty set, so this cannot tell "nothing
    // stored" from "an empty choice stored". The set also hides the stored order.
    static QSet<QString> storedIds() {
        const auto list = platform::PreferenceStore::standard().stringArray(kIdsKey);
        return list ? QSet<QString>(list->begin(), list->end()) : QSet<QString>{};
    }

    QString lastAlertText() const {
        return prompts->alerts.isEmpty() ? QString() : prompts->alerts.constLast().informative;
    }

    // GoogleTest makes a new fixture object for each test, so refusals and recorded calls do not
    // carry over.
    std::shared_ptr<FakeDefaultApplications> fake = std::make_shared<FakeDefaultApplications>();
};

// One refused extension as its line of the result.
QString line(const char* extension, const QString& reason) {
    // Uses the localized pattern instead of a fixed ": ", because the punctuation between the two
    // parts differs between languages.
    return L10n::format(QStringLiteral("defaultTool.failureLine"),
                        QStringList{QString::fromLatin1(extension), reason});
}

// Built from the format table, so the expected ids follow when a format is added. Disk images are
// the one kind left out of the default choice.
QSet<QString> allDefaultIds() {
    QSet<QString> ids;
    for (const auto& f : ArchiveFileTypes::associationFormats())
        ids.insert(f.id());
    ids.remove(QStringLiteral("dmg"));
    return ids;
}

TEST_F(AssociationsTest, FirstStartChoosesEveryKindButDiskImagesAndStoresVersionTwo) {
    Model& m = makeModelWith(fake);
    // The fixed number notices a change in the format table, which the comparison with
    // allDefaultIds() would silently follow.
    EXPECT_EQ(m.associatedFormatIDs().size(), 18);
    EXPECT_FALSE(m.associatedFormatIDs().contains(QStringLiteral("dmg")));
    EXPECT_EQ(m.associatedFormatIDs(), allDefaultIds());
    // Nothing has been assigned yet, so building the model is enough to save the defaults and the
    // version.
    EXPECT_EQ(storedIds(), allDefaultIds());
    EXPECT_EQ(platform::PreferenceStore::standard().integer(kVersionKey), 2);
}

TEST_F(AssociationsTest, StoredChoicesMigrateOnlyBeforeVersionTwo) {
    struct Case {
        const char* name;
        // No value means that the version key is removed, which is a different case from any
        // stored number.
        std::optional<qint64> version;
        // A QVariant, so that a case can store a plain string or a mixed array where a list of
        // strings belongs.
        QVariant stored;
        QSet<QString> expected;
    };
    // The first three cases share this choice, so the version alone decides whether dmg survives.
    const QStringList dmgAndZip = {QStringLiteral("dmg"), QStringLiteral("zip")};
    const QList<Case> cases = {
        {"version 1 drops dmg", 1, dmgAndZip, {QStringLiteral("zip")}},
        {"no version drops dmg", std::nullopt, dmgAndZip, {QStringLiteral("zip")}},
        {"version 2 keeps dmg", 2, dmgAndZip, {QStringLiteral("dmg"), QStringLiteral("zip")}},
        {"unknown ids stay", 1, QStringList{QStringLiteral("zzz")}, {QStringLiteral("zzz")}},
        {"wrong type reads as absent", 2, QVariant(QStringLiteral("zip")), allDefaultIds()},
        {"mixed array reads as absent", 2,
         QVariantList{QStringLiteral("zip"), QVariant::fromValue(qint64(3))}, allDefaultIds()},
    };
    // The store outlives each round. Both keys must therefore be set or removed every time: the
    // version 2 saved by one round would otherwise stop the migration in the next.
    for (const Case& c : cases) {
        auto& prefs = platform::PreferenceStore::standard();
        prefs.set(kIdsKey, c.stored);
        if (c.version)
            prefs.setInteger(kVersionKey, *c.version);
        else
            prefs.remove(kVersionKey);
        // Loading also writes: the version becomes 2 and the resulting ids are saved, even when
        // the defaults replaced an unusable value. That is why a dmg chosen later is not dropped
        // again by the next load.
        EXPECT_EQ(Model::loadAssociatedFormatIDs(), c.expected) << c.name;
        EXPECT_EQ(prefs.integer(kVersionKey), 2) << c.name;
        EXPECT_EQ(storedIds(), c.expected) << c.name;
        // Loading again changes nothing.
        EXPECT_EQ(Model::loadAssociatedFormatIDs(), c.expected) << c.name;
    }
}

TEST_F(AssociationsTest, EveryAssignmentStoresAndRefreshes) {
    // Only 7z gets a content type, and its handler is already ours, so the flag can turn true
    // without making the program the default first.
    fake->types = {{QStringLiteral("7z"), QStringLiteral("application/x-7z-compressed")}};
    fake->handlers = {{QStringLiteral("application/x-7z-compressed"), kDesktopId}};
    Model& m = makeModelWith(fake);
    const auto& formats = ArchiveFileTypes::associationFormats();
    // The search result is dereferenced without a check, so the id must be in the format table.
    auto find = [&](const QString& id) {
        return *std::find_if(formats.begin(), formats.end(),
                             [&](const auto& f) { return f.id() == id; });
    };
    // With no kind chosen the flag is false, although the 7z handler is ours.
    m.setAssociatedFormatIDs({});
    EXPECT_FALSE(m.isSystemDefaultArchiver());
    m.setAssociationFormat(find(QStringLiteral("7z")), true);
    EXPECT_EQ(storedIds(), QSet<QString>{QStringLiteral("7z")});
    // No refresh is called here: the assignment itself brings the flag up to date.
    EXPECT_TRUE(m.isSystemDefaultArchiver());
    // A chosen kind without any content type is left out of the judgement...
    m.setAssociationFormat(find(QStringLiteral("xip")), true);
    EXPECT_TRUE(m.isSystemDefaultArchiver());
    // ...and with nothing countable the program is not the default.
    m.setAssociationFormat(find(QStringLiteral("7z")), false);
    EXPECT_FALSE(m.isSystemDefaultArchiver());
    // A handler id that differs in letter case is another program.
    m.setAssociationFormat(find(QStringLiteral("7z")), true);
    fake->handlers[QStringLiteral("application/x-7z-compressed")] = kDesktopId.toUpper();
    // Changing the fake's table sends no signal, so the model has to be told to look again.
    m.refreshSystemDefaultArchiverStatus();
    EXPECT_FALSE(m.isSystemDefaultArchiver());
}

TEST_F(AssociationsTest, ResultAlertsNameEachRefusedExtension) {
    // Extensions missing here, such as z01, r00 and gzip, have no content type and end up as "not
    // found" lines.
    fake->types = {{QStringLiteral("zip"), QStringLiteral("application/zip")},
                   {QStringLiteral("rar"), QStringLiteral("application/vnd.rar")},
                   {QStringLiteral("7z"), QStringLiteral("application/x-7z-compressed")},
                   {QStringLiteral("gz"), QStringLiteral("application/gzip")}};
    Model& m = makeModelWith(fake);
    // One answer for each of the five alerts, which the checks below address as alerts[0] to
    // alerts[4].
    prompts->alertAnswers = {0, 0, 0, 0, 0};

    // Everything set.
    m.setAssociatedFormatIDs({QStringLiteral("7z")});
    m.setAsDefaultArchiver();
    ASSERT_EQ(prompts->alerts.size(), 1);
    EXPECT_EQ(prompts->alerts[0].message, L10n::s(QStringLiteral("alert.settingsSuccess")));
    EXPECT_EQ(prompts->alerts[0].informative, L10n::s(QStringLiteral("defaultTool.success")));
    EXPECT_EQ(prompts->alerts[0].style, platform::AlertStyle::informational);
    EXPECT_TRUE(m.isSystemDefaultArchiver());

    // Two refused with -54, one without a type, the rest set: a partial result, titled so,
    // whose lines join the extension and the reason with the language's own punctuation.
    fake->refusals = {{QStringLiteral("application/zip"), DefaultApplications::kNotPermitted},
                      {QStringLiteral("application/vnd.rar"), DefaultApplications::kNotPermitted}};
    // Lines go kind by kind, with an extension lacking a type beside the refused one: zip, z01,
    // then rar, r00, r01, r02. The 7z kind succeeds and gets no line.
    m.setAssociatedFormatIDs({QStringLiteral("zip"), QStringLiteral("rar"), QStringLiteral("7z")});
    m.setAsDefaultArchiver();
    const QString notPermitted = L10n::s(QStringLiteral("association.notPermitted"));
    const QString noType = L10n::s(QStringLiteral("association.appNotFound"));
    const QString lines =
        QStringList{line("zip", notPermitted), line("z01", noType), line("rar", notPermitted),
                    line("r00", noType),       line("r01", noType), line("r02", noType)}
            .join(QChar(u'\n'));
    EXPECT_EQ(prompts->alerts[1].message, L10n::s(QStringLiteral("alert.settingsPartlySaved")));
    EXPECT_EQ(prompts->alerts[1].style, platform::AlertStyle::warning);
    // The number counts what was set, not what failed: 7z gives 1, against six failure lines.
    EXPECT_EQ(prompts->alerts[1].informative,
              L10n::s(QStringLiteral("defaultTool.partialFailure")) + QStringLiteral("\n\n") +
                  L10n::count("defaultTool.partialFailure.detail", qint64(1)) + QChar(u'\n') +
                  lines);

    // Every extension refused, another code, inside a sandbox: the hint closes the detail.
    fake->refusals = {{QStringLiteral("application/gzip"), -36}};
    // This kind covers two extensions: gz is refused with -36 and gzip has no type. Nothing is
    // set, so the text for a complete failure is used.
    m.setAssociatedFormatIDs({QStringLiteral("gz")});
    // The variable belongs to the whole process, so it is set just around this call. Left in
    // place, it would still mark a sandbox during the later steps.
    qputenv("APP_SANDBOX_CONTAINER_ID", "test");
    m.setAsDefaultArchiver();
    qunsetenv("APP_SANDBOX_CONTAINER_ID");
    // Here the lines are an argument of the detail text, while the partial result appends them
    // after its count. A code other than kNotPermitted is written out in its line.
    const QString detail =
        L10n::format("defaultTool.failure.detail",
                     line("gz", L10n::format("association.systemError", qint64(-36))) +
                         QStringLiteral("\n") + line("gzip", noType));
    EXPECT_EQ(prompts->alerts[2].informative,
              L10n::s(QStringLiteral("defaultTool.failure")) + QStringLiteral("\n\n") + detail +
                  QStringLiteral("\n\n") + L10n::s(QStringLiteral("defaultTool.sandboxHint")));
    // Looks for the number itself, because the expected text above comes from the same L10n calls
    // and would match even if both lost the code.
    EXPECT_TRUE(lastAlertText().contains(QStringLiteral("-36")));
    // Each language joins a line with its own colon.
    const QStringList parts = {QStringLiteral("zip"), QStringLiteral("x")};
    // Asks for the pattern in a given language, so the interface language stays unchanged.
    const auto lineIn = [&](AppLanguage language) {
        return L10n::fillPlaceholders(L10n::s(QStringLiteral("defaultTool.failureLine"), language),
                                      parts);
    };
    EXPECT_EQ(lineIn(AppLanguage::en), QStringLiteral("zip: x"));
    EXPECT_EQ(lineIn(AppLanguage::zhHans), QStringLiteral("zip：x"));
    EXPECT_EQ(lineIn(AppLanguage::de), QStringLiteral("zip: x"));

    // Nothing chosen: the program is still registered first.
    const int registrations = fake->registrations;
    m.setAssociatedFormatIDs({});
    m.setAsDefaultArchiver();
    EXPECT_EQ(prompts->alerts[3].informative, L10n::s(QStringLiteral("error.noFormatsSelected")));
    // Compared with a count taken just before, since the earlier runs registered the program as
    // well.
    EXPECT_EQ(fake->registrations, registrations + 1);

    // No desktop entry to be had.
    fake->id.reset();
    // The choice is still empty here, yet the alert is about the missing id, so the id is checked
    // before the choice.
    m.setAsDefaultArchiver();
    EXPECT_EQ(prompts->alerts[4].informative, L10n::s(QStringLiteral("error.cannotReadBundleId")));
}

TEST_F(AssociationsTest, CompoundExtensionsFallBackToTheirLastPart) {
    // The gzip tar kind, on a database that knows gz but neither tgz nor tar.gz.
    fake->types = {{QStringLiteral("gz"), QStringLiteral("application/gzip")}};
    Model& m = makeModelWith(fake);
    prompts->alertAnswers = {0};
    // For tar.gz the lookup fails and is repeated with "gz", which gives application/gzip. The
    // name tgz has no dot and so no last part to fall back to, and it is reported as not found.
    m.setAssociatedFormatIDs({QStringLiteral("tgz")});
    m.setAsDefaultArchiver();
    // The whole list is compared, so a second call for the same type would fail the test.
    EXPECT_EQ(fake->setCalls, QStringList{QStringLiteral("application/gzip")});
    EXPECT_TRUE(prompts->alerts[0].informative.contains(
        line("tgz", L10n::s(QStringLiteral("association.appNotFound")))));
}

// The real thing: GIO writes the user's mimeapps.list, and reads it back for the flag.
TEST_F(AssociationsTest, GioMakesTheProgramTheDefaultInMimeappsList) {
    // GLib reads the user's folders once per process.
    if (!testsupport::runsInAProcessOfItsOwn())
        return;
    Model& m = makeModelWith(nullptr);
    // The default kinds are already chosen at this point, but a choice alone does not make the
    // program the default.
    EXPECT_FALSE(m.isSystemDefaultArchiver());
    prompts->alertAnswers = {0};
    m.setAssociatedFormatIDs({QStringLiteral("7z"), QStringLiteral("tgz"), QStringLiteral("iso")});
    m.setAsDefaultArchiver();
    ASSERT_EQ(prompts->alerts.size(), 1);
    EXPECT_EQ(prompts->alerts[0].informative, L10n::s(QStringLiteral("defaultTool.success")));
    EXPECT_TRUE(m.isSystemDefaultArchiver());

    const QString entry = platform::GioDefaultApplications::userDesktopEntryPath();
    ASSERT_TRUE(QFileInfo::exists(entry));
    // The entry must start the running executable, here the test program itself. The quotes keep a
    // path with spaces in one piece, and %U passes the opened files as URLs.
    EXPECT_TRUE(testsupport::readFile(entry).contains(
        "Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\" %U"));

    // Reads the file without GIO, so the check does not depend on the library that wrote it.
    QSettings mimeapps(platform::Locations::configHome() + QStringLiteral("/mimeapps.list"),
                       QSettings::IniFormat);
    mimeapps.beginGroup(QStringLiteral("Default Applications"));
    for (const char* type :
         {"application/x-7z-compressed", "application/x-compressed-tar", "application/x-cd-image"})
        EXPECT_EQ(mimeapps.value(QString::fromLatin1(type)).toString(), kDesktopId) << type;

    // Another program taking one type back turns the flag off (GIO learns of the changed
    // files through its own watch, so the refresh is repeated until it has).
    testsupport::writeFile(platform::Locations::dataHome() + "/applications/other.desktop",
                           "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %U\n"
                           "MimeType=application/x-7z-compressed;\n");
    // Replaces the whole list, including our entries. The desktop entry is written first because
    // GIO passes over a default whose desktop entry it cannot find.
    testsupport::writeFile(platform::Locations::configHome() + QStringLiteral("/mimeapps.list"),
                           "[Default Applications]\napplication/x-7z-compressed=other.desktop\n");
    EXPECT_TRUE(waitUntil(
        [&] {
            m.refreshSystemDefaultArchiverStatus();
            return !m.isSystemDefaultArchiver();
        },
        5000));
}

TEST_F(AssociationsTest, GioReportsTypesTheDatabaseDoesNotKnow) {
    // GLib reads the user's folders once per process.
    if (!testsupport::runsInAProcessOfItsOwn())
        return;
    Model& m = makeModelWith(nullptr);
    prompts->alertAnswers = {0};
    m.setAssociatedFormatIDs({QStringLiteral("zip")});
    m.setAsDefaultArchiver();
    ASSERT_EQ(prompts->alerts.size(), 1);
    // z01 has no entry in the shared MIME database; zip does.
    EXPECT_EQ(prompts->alerts[0].informative,
              L10n::s(QStringLiteral("defaultTool.partialFailure")) + QStringLiteral("\n\n") +
                  L10n::count("defaultTool.partialFailure.detail", qint64(1)) + QChar(u'\n') +
                  line("z01", L10n::s(QStringLiteral("association.appNotFound"))));
    // The flag is true despite the warning: z01 has no content type and so does not count, like
    // xip in the test with the fake table.
    EXPECT_TRUE(m.isSystemDefaultArchiver());
}

} // namespace
