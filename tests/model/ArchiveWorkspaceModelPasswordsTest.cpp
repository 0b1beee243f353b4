/*
 * Checks how the workspace model asks for archive passwords, remembers them and keeps them in the
 * credential store. The tests open an archive with encrypted names, or call the model's saving
 * step directly, and then compare the prompts shown, the saved list and the stored item. Calling
 * makeModel a second time plays a later start of the program, since the credential store and the
 * preferences outlive the model. Whatever a start should find, such as stored items, legacy
 * preferences or a replaced credential store, is therefore put in place before makeModel. Later
 * tests make the store refuse reads or writes and check that no entry is lost.
 */
#include "ModelTestSupport.h"

#include "engines/QuorvinEngine.h"
#include "text/L10n.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace modeltest;
using platform::AlertStyle;
using platform::PreferenceStore;

namespace {

// The non-ASCII letter means that the encoding of the password on its way to the engine is covered
// too.
const QString kPassword = QStringLiteral("Tr0ub4dor&3-ü");

// Starts with the real credential store; tests that need failures put a fake into the same member
// before they make the model. The model is left to each test, because some have to prepare the
// store or the preferences first.
class PasswordsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        credentials = realCredentials();
        source = makeSourceTree();
        folder = testsupport::makeTempDir("archives");
        // Encrypted names: even listing needs the password.
        locked7z = folder + "/locked.7z";
        makeArchive(locked7z, source, {"-mhe=on"}, kPassword);
    }

    QString source, folder, locked7z;
};

// The wording shown after a wrong password, with the number of attempts still left.
QString passwordRetryText(int left) {
    return L10n::count("alert.passwordRetry", qint64(left));
}

} // namespace

TEST_F(PasswordsTest, WhileTheNewArchivesPasswordIsAskedNoRowsOfTheOldOneStand) {
    makeModel();
    const QString plain = folder + "/plain.7z";
    makeArchive(plain, source, {});
    open(plain);
    ASSERT_FALSE(model->entries().isEmpty());

    // The same archive again keeps its rows while it is read.
    QCoro::Task<> again = model->openArchive(plain);
    EXPECT_FALSE(model->entries().isEmpty());
    QCoro::waitFor(std::move(again));

    // Both stay unset if no prompt appears, so the comparisons below fail in that case too.
    std::optional<qsizetype> rowsWhileAsked;
    std::optional<QString> archiveWhileAsked;
    // Runs while the password prompt is up, the one moment at which rows left over from the old
    // archive would be visible to the user.
    prompts->whilePrompting = [&] {
        rowsWhileAsked = model->entries().size();
        archiveWhileAsked = model->selectedArchive();
    };
    prompts->passwordAnswers = {kPassword};
    open(locked7z);
    EXPECT_EQ(rowsWhileAsked, 0) << "the previous archive's rows went at once";
    EXPECT_EQ(archiveWhileAsked, locked7z);
    EXPECT_FALSE(model->entries().isEmpty()) << "the new archive's rows once it is read";
}

TEST_F(PasswordsTest, ThreeWrongAnswersExhaustTheAttemptsWithFewerLeftEachTime) {
    makeModel();
    // All three answers are used up: the first prompt has the plain wording, the next two say 2
    // and then 1 attempts left, and the third wrong answer ends the open without a fourth prompt.
    prompts->passwordAnswers = {QString("wrong1"), QString("wrong2"), QString("wrong3")};
    open(locked7z);

    ASSERT_EQ(prompts->passwordRequests.size(), 3);
    EXPECT_EQ(prompts->passwordRequests[0].message, L10n::s("alert.passwordRequired"));
    EXPECT_EQ(prompts->passwordRequests[0].style, AlertStyle::informational);
    EXPECT_EQ(prompts->passwordRequests[1].message, passwordRetryText(2));
    EXPECT_EQ(prompts->passwordRequests[1].style, AlertStyle::warning);
    EXPECT_EQ(prompts->passwordRequests[2].message, passwordRetryText(1));
    EXPECT_TRUE(prompts->passwordRequests[0].informative.contains("locked.7z"));
    EXPECT_TRUE(prompts->passwordRequests[0].informative.contains(L10n::s("purpose.listArchive")));

    EXPECT_TRUE(model->entries().isEmpty());
    EXPECT_EQ(model->statusText(), L10n::s("status.readFailed"));
    // The error names the used-up attempts instead of passing on the engine's last complaint.
    EXPECT_EQ(model->errorMessage(),
              ArchiveEngineError::passwordAttemptsExhausted(3).errorDescription());
    EXPECT_FALSE(model->isWorking());
    // A password that failed must not be kept, or the next open would try it again.
    EXPECT_TRUE(Access::passwordCache(*model).isEmpty());
}

TEST_F(PasswordsTest, TheRightAnswerListsTheArchiveAndIsRememberedForTheProcess) {
    makeModel();
    // One wrong and one right answer make the two prompts counted below. That count must still be
    // 2 after the second open, which shows that the remembered password was used.
    prompts->passwordAnswers = {QString("wrong"), kPassword};
    open(locked7z);
    EXPECT_EQ(prompts->passwordRequests.size(), 2);
    EXPECT_EQ(entryPaths(), (QStringList{"docs", "docs/readme.md", "notes.txt"}));
    EXPECT_EQ(model->statusText(), L10n::count("footer.itemsCount", qint64(3)));
    EXPECT_EQ(model->errorMessage(), std::nullopt);

    // Opening it again needs no prompt; nothing was saved, as saving is off.
    open(locked7z);
    EXPECT_EQ(prompts->passwordRequests.size(), 2);
    EXPECT_EQ(model->entries().size(), 3);
    EXPECT_TRUE(model->savedPasswordEntries().isEmpty());
    // The item does not exist at all: with saving off, not even an empty list is written.
    EXPECT_EQ(credentials->read(Model::kSavedPasswordsItem).status,
              platform::CredentialReadResult::Status::notFound);
}

TEST_F(PasswordsTest, CancellingTheFirstPromptIsNoError) {
    makeModel();
    // No value stands for a dismissed prompt, which differs from an empty answer and ends the open
    // as cancelled, without an error.
    prompts->passwordAnswers = {std::nullopt};
    open(locked7z);
    EXPECT_TRUE(model->entries().isEmpty());
    EXPECT_EQ(model->statusText(), L10n::s("status.cancelled"));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_FALSE(model->isWorking());
}

TEST_F(PasswordsTest, AnEmptyAnswerIsTriedAndCountsAsNoPassword) {
    makeModel();
    // The empty answer leads to a second prompt, and the missing value then dismisses that one.
    prompts->passwordAnswers = {QString(""), std::nullopt};
    open(locked7z);
    ASSERT_EQ(prompts->passwordRequests.size(), 2);
    // The first wording again and not the retry wording, so the user is not told that a password
    // was wrong when none was given.
    EXPECT_EQ(prompts->passwordRequests[1].message, L10n::s("alert.passwordRequired"));
    EXPECT_EQ(model->statusText(), L10n::s("status.cancelled"));
}

TEST_F(PasswordsTest, AZipCryptoZipListsWithoutAPassword) {
    makeModel();
    const QString zip = folder + "/crypto.zip";
    // ZipCrypto takes plain ASCII passwords only.
    makeArchive(zip, source, {"-tzip", "-mem=ZipCrypto"}, QString("Tr0ub4dor&3"));
    // A zip keeps its file names readable even when the contents are encrypted, so listing it has
    // no reason to ask.
    open(zip);
    EXPECT_TRUE(prompts->passwordRequests.isEmpty());
    EXPECT_EQ(entryPaths(), (QStringList{"docs", "docs/readme.md", "notes.txt"}));
}

TEST_F(PasswordsTest, AFailureIsAPasswordFailureOnlyWhenTheEngineSaysSo) {
    // A corrupt archive whose own name says "password" is reported as what it is.
    makeModel();
    const QString corrupt = folder + "/passwords encrypted.zip";
    // Begins with a zip signature but has no valid structure after it. The file name contains both
    // "passwords" and "encrypted", so a check that searched the error text for such words could
    // take it for a password failure.
    testsupport::writeFile(corrupt, QByteArray("PK\x03\x04 this is not a zip at all"));
    open(corrupt);
    EXPECT_TRUE(prompts->passwordRequests.isEmpty());
    EXPECT_EQ(model->statusText(), L10n::s("status.readFailed"));
    ASSERT_TRUE(model->errorMessage());

    // The kind of error decides and not its text: the other two mention a password and are still
    // not password failures.
    EXPECT_TRUE(Access::isPasswordErrorOf(ArchiveEngineError::passwordRequired("x")));
    EXPECT_FALSE(Access::isPasswordErrorOf(
        ArchiveEngineError::extractionFailed("Wrong password? CRC failed in encrypted file")));
    EXPECT_FALSE(Access::isPasswordErrorOf(std::runtime_error("password")));
}

TEST_F(PasswordsTest, ASavedExtractionPasswordOpensTheArchiveInALaterProcessWithoutAPrompt) {
    makeModel();
    // Saving is off until it is switched on, and it has to be on before the open whose password
    // should be kept.
    model->settings()->setSaveExtractionPasswords(true);
    prompts->passwordAnswers = {kPassword};
    open(locked7z);
    ASSERT_EQ(model->savedPasswordEntries().size(), 1);
    const Entry saved = model->savedPasswordEntries().first();
    EXPECT_EQ(saved.purpose, Entry::Purpose::extraction);
    EXPECT_EQ(saved.archivePath, locked7z);
    // Purpose and path together identify an entry, so one path can hold an extraction and a
    // compression password side by side.
    EXPECT_EQ(saved.id(), "extraction|" + locked7z);
    EXPECT_EQ(saved.updatedAt, clock->current);

    // An unprotected archive saves nothing.
    const QString plain = folder + "/plain.zip";
    makeArchive(plain, source, {"-tzip"});
    open(plain);
    // Saving is still switched on here, but no password was used, so the count stays at 1.
    EXPECT_EQ(model->savedPasswordEntries().size(), 1);

    // A new model reads the list from the Secret Service.
    makeModel();
    EXPECT_EQ(model->savedPasswordEntries(), QList<Entry>{saved});
    open(locked7z);
    // The prompts are counted across both models: the one request comes from the first open, and
    // the second model asked nothing.
    EXPECT_EQ(prompts->passwordRequests.size(), 1);
    EXPECT_EQ(model->entries().size(), 3);
}

TEST_F(PasswordsTest, AWrongSavedPasswordAsksWithTheRetryWordingAtOnce) {
    makeModel();
    model->settings()->setSaveExtractionPasswords(true);
    // Puts a wrong password into the saved list directly, without an open that would have tested
    // it.
    Access::savePasswordIfNeeded(*model, QString("stale"), locked7z, Entry::Purpose::extraction);
    // A compression password of the same path is never tried for reading.
    model->settings()->setSaveCompressionPasswords(true);
    Access::savePasswordIfNeeded(*model, kPassword, locked7z, Entry::Purpose::compression);
    prompts->passwordAnswers = {std::nullopt};
    open(locked7z);
    ASSERT_EQ(prompts->passwordRequests.size(), 1);
    // The failed saved password uses up none of the user's attempts: the first prompt already has
    // the retry wording, yet all 3 are left.
    EXPECT_EQ(prompts->passwordRequests[0].message, passwordRetryText(3));
}

TEST_F(PasswordsTest, SavingTheSamePurposeAndPathAgainReplacesTheEntryInPlace) {
    makeModel();
    model->settings()->setSaveExtractionPasswords(true);
    model->settings()->setSaveCompressionPasswords(true);
    Access::savePasswordIfNeeded(*model, QString("one"), "/tmp/a.zip", Entry::Purpose::extraction);
    Access::savePasswordIfNeeded(*model, QString("two"), "/tmp/b.zip", Entry::Purpose::extraction);
    // Moves the clock on, so that the replaced entry's new date can be told from its old one.
    clock->advance(60000);
    Access::savePasswordIfNeeded(*model, QString("three"), "/tmp/a.zip",
                                 Entry::Purpose::extraction);
    // An empty password is not saved, which is why the list below has two entries and not three.
    Access::savePasswordIfNeeded(*model, QString(""), "/tmp/c.zip", Entry::Purpose::extraction);
    const auto& list = model->savedPasswordEntries();
    ASSERT_EQ(list.size(), 2);
    // Saved again last but still first in the list: the entry is updated where it stands and not
    // moved to the end.
    EXPECT_EQ(list[0].archivePath, "/tmp/a.zip");
    EXPECT_EQ(list[0].password, "three");
    EXPECT_EQ(list[0].updatedAt, clock->current);
    EXPECT_EQ(list[1].archivePath, "/tmp/b.zip");

    // The store holds exactly the list, whole.
    const auto stored = credentials->read(Model::kSavedPasswordsItem);
    ASSERT_EQ(stored.status, platform::CredentialReadResult::Status::found);
    // Decoding the stored item and comparing it with the list in memory shows that each change was
    // written out completely.
    EXPECT_EQ(Entry::decodeList(stored.secret, clock->current), list);

    // The first clearing is cancelled with 1 and the second confirmed with 0. The deletion in
    // between asks nothing, or it would use up the 0 and leave the second clearing without an
    // answer.
    prompts->alertAnswers = {1, 0};
    model->clearSavedPasswords(); // cancelled
    EXPECT_EQ(model->savedPasswordEntries().size(), 2);
    model->deleteSavedPassword(list[1]);
    EXPECT_EQ(model->savedPasswordEntries().size(), 1);
    model->clearSavedPasswords();
    EXPECT_TRUE(model->savedPasswordEntries().isEmpty());
    // Clearing writes an empty list and keeps the item itself.
    EXPECT_EQ(credentials->read(Model::kSavedPasswordsItem).secret, "[]");
    ASSERT_EQ(prompts->alerts.size(), 2);
    EXPECT_EQ(prompts->alerts[0].message, L10n::s("alert.clearPasswords.title"));
    EXPECT_EQ(prompts->alerts[0].style, AlertStyle::warning);
    EXPECT_EQ(prompts->alerts[0].defaultButton, 1) << "Return keeps the passwords";
    model->clearSavedPasswords(); // nothing to clear: no question
    EXPECT_EQ(prompts->alerts.size(), 2);
}

TEST_F(PasswordsTest, ACompressionSavesOnlyThePasswordGivenForIt) {
    makeModel();
    model->settings()->setSaveCompressionPasswords(true);
    prompts->passwordAnswers = {kPassword};
    open(locked7z); // the old archive's password is now cached for this path
    ASSERT_TRUE(Access::passwordCache(*model).contains(locked7z));
    // A new archive written at the same path without a password saves nothing.
    Access::savePasswordIfNeeded(*model, std::nullopt, locked7z, Entry::Purpose::compression);
    // The cached password belongs to the archive that used to be at this path. Falling back on it
    // would save a password that does not fit the new, unprotected archive.
    EXPECT_TRUE(model->savedPasswordEntries().isEmpty());
    Access::savePasswordIfNeeded(*model, QString("new one"), locked7z, Entry::Purpose::compression);
    ASSERT_EQ(model->savedPasswordEntries().size(), 1);
    EXPECT_EQ(model->savedPasswordEntries()[0].password, "new one");
}

// Decoding gives either a whole list or no value at all. Keeping the two apart matters because an
// undecodable item must not be taken for an empty list and then overwritten.
TEST(SavedPasswordEntryCoding, ReadsTheStoredFormLeniently) {
    const QDateTime now(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC);
    struct Case {
        const char* json;
        // No value means that the whole text must be rejected, while an empty list is a valid
        // result. So one item without a password rejects its valid neighbour as well, and an
        // object in place of an array is rejected too. A purpose word that is not known, such as
        // "restore", reads as compression.
        std::optional<QList<Entry::Purpose>> purposes;
    } cases[] = {
        {R"([{"purpose":"解压","archivePath":"/a","password":"p","updatedAt":0}])",
         QList{Entry::Purpose::extraction}},
        {R"([{"purpose":"restore","archivePath":"/a","password":"p"}])",
         QList{Entry::Purpose::compression}},
        {R"([{"purpose":"extraction","archivePath":"/a","password":"p"},
             {"purpose":"extraction","archivePath":"/b"}])",
         std::nullopt},
        {R"({"purpose":"extraction"})", std::nullopt},
        {R"([])", QList<Entry::Purpose>{}},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decoded = Entry::decodeList(c.json, now);
        ASSERT_EQ(decoded.has_value(), c.purposes.has_value()) << c.json;
        // A rejected text has nothing further to compare.
        if (!decoded)
            continue;
        QList<Entry::Purpose> purposes;
        for (const auto& e : *decoded)
            purposes << e.purpose;
        EXPECT_EQ(purposes, *c.purposes) << c.json;
    }
    const auto first = Entry::decodeList(cases[0].json, now);
    // Stored dates are seconds counted from the start of 2001 in UTC, so 0 is that very moment.
    EXPECT_EQ(first->first().updatedAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    // This item has no date, so the time passed in is used.
    EXPECT_EQ(Entry::decodeList(cases[1].json, now)->first().updatedAt, now);
    // A date no clock can show reads as a missing one (it once overflowed while converting).
    for (const char* json : {R"([{"archivePath":"/a","password":"p","updatedAt":1e300}])",
                             R"([{"archivePath":"/a","password":"p","updatedAt":-1e13}])"}) {
        const auto decoded = Entry::decodeList(json, now);
        ASSERT_TRUE(decoded.has_value()) << json;
        EXPECT_EQ(decoded->first().updatedAt, now) << json;
    }

    // Round trip, dates to the millisecond.
    const QList<Entry> list = {
        {Entry::Purpose::compression, "/x/y.zip", "s p a c e %@", now.addMSecs(123)}};
    EXPECT_EQ(Entry::decodeList(Entry::encodeList(list), now), list);
}

TEST_F(PasswordsTest, ThePlainLegacyListMovesIntoTheSecretServiceAndLeavesThePreferences) {
    const QByteArray legacy =
        R"([{"purpose":"extraction","archivePath":"/old/a.zip","password":"legacy-secret","updatedAt":700000000}])";
    // Written before the model is made, because the move takes place while it starts.
    PreferenceStore::standard().setData(Model::kLegacySavedPasswordsKey, legacy);
    makeModel();
    ASSERT_EQ(model->savedPasswordEntries().size(), 1);
    EXPECT_EQ(model->savedPasswordEntries()[0].password, "legacy-secret");
    // Checked in the store's own view and then in the file on disk, as the plain password must not
    // linger in either.
    EXPECT_FALSE(PreferenceStore::standard().contains(Model::kLegacySavedPasswordsKey));
    EXPECT_FALSE(
        testsupport::readFile(PreferenceStore::standard().filePath()).contains("legacy-secret"));

    // The second start reads it from the Secret Service alone.
    makeModel();
    // The legacy key is gone by now, so this entry can only have come from the credential store.
    ASSERT_EQ(model->savedPasswordEntries().size(), 1);
    EXPECT_EQ(model->savedPasswordEntries()[0].archivePath, "/old/a.zip");
}

TEST_F(PasswordsTest, AnUnreadableStoredListIsNeverOverwritten) {
    // Something we cannot decode sits in the item: it may be passwords of a newer version.
    credentials->write(Model::kSavedPasswordsItem, "{newer format}");
    PreferenceStore::standard().setData(
        Model::kLegacySavedPasswordsKey,
        R"([{"purpose":"extraction","archivePath":"/old/a.zip","password":"p"}])");
    makeModel();
    // Formatting with an empty reason leaves the fixed beginning of the message, so the check does
    // not depend on the reason that follows it.
    EXPECT_TRUE(model->statusText().startsWith(
        L10n::format("status.savedPasswordsUnavailable", QString()).trimmed()));
    // The legacy entries are usable in this process, but stay where they are on disk.
    EXPECT_EQ(model->savedPasswordEntries().size(), 1);
    // The legacy list may be removed only after it has been written to the credential store, and
    // here that write must not happen.
    EXPECT_TRUE(PreferenceStore::standard().contains(Model::kLegacySavedPasswordsKey));

    model->settings()->setSaveExtractionPasswords(true);
    // The new password joins the list in memory, so there are now two entries, the legacy one and
    // this one, while the stored item stays as it was.
    Access::savePasswordIfNeeded(*model, QString("x"), "/n.zip", Entry::Purpose::extraction);
    // Nothing can be removed from a list that was never read: the entry stays and says so.
    prompts->alertAnswers = {0};
    model->deleteSavedPassword(model->savedPasswordEntries()[0]);
    EXPECT_EQ(model->savedPasswordEntries().size(), 2);
    ASSERT_EQ(prompts->alerts.size(), 1);
    EXPECT_EQ(prompts->alerts[0].message, L10n::s("alert.passwordNotRemoved.title"));
    // Compared as raw text: after a start, a save and a deletion the item still holds exactly what
    // was put there.
    EXPECT_EQ(credentials->read(Model::kSavedPasswordsItem).secret, "{newer format}");
}

// A deletion the keyring refused used to look done, and the password came back at the next
// start. Now the list changes only once the keyring holds the change.
TEST_F(PasswordsTest, ARemovalTheKeyringRefusesKeepsEveryEntryAndSaysSo) {
    auto store = std::make_shared<testsupport::FakeCredentialStore>();
    const QList<Entry> saved = {{Entry::Purpose::extraction, "/a.zip", "one", clock->current},
                                {Entry::Purpose::compression, "/b.7z", "two", clock->current}};
    // Filled directly and not through the model, so the store holds both entries before the first
    // start.
    store->items.insert(Model::kSavedPasswordsItem, Entry::encodeList(saved));
    credentials = store;
    makeModel();
    // Switched on only after the start, so the model has read the list properly and just its later
    // writes fail.
    store->failWrites = true;

    prompts->alertAnswers = {0};
    model->deleteSavedPassword(saved[0]);
    // Together with the deletion this makes three alerts: the failed deletion at index 0, the
    // question before clearing at 1 and the failed clearing at 2.
    prompts->alertAnswers = {0, 0}; // clear, then acknowledge the failure
    model->clearSavedPasswords();
    // Memory and store are both compared with the original list, since a change to just one of
    // them would make an entry vanish or return at the next start.
    EXPECT_EQ(model->savedPasswordEntries(), saved);
    EXPECT_EQ(Entry::decodeList(store->items.value(Model::kSavedPasswordsItem), clock->current),
              saved);
    ASSERT_EQ(prompts->alerts.size(), 3);
    EXPECT_EQ(prompts->alerts[0].message, L10n::s("alert.passwordNotRemoved.title"));
    EXPECT_EQ(prompts->alerts[0].style, AlertStyle::warning);
    EXPECT_TRUE(prompts->alerts[0].informative.contains("The keyring refused the write."));
    EXPECT_EQ(prompts->alerts[2].message, L10n::s("alert.passwordsNotCleared.title"));

    // Once the keyring takes writes again the same deletion goes through, without an alert.
    store->failWrites = false;
    model->deleteSavedPassword(saved[0]);
    EXPECT_EQ(model->savedPasswordEntries(), QList<Entry>{saved[1]});
    // Still the three alerts from before, so a deletion that works asks and reports nothing.
    EXPECT_EQ(prompts->alerts.size(), 3);
    // A fresh start reads the store again, which shows that the deletion was written and not just
    // made in memory.
    makeModel();
    EXPECT_EQ(model->savedPasswordEntries(), QList<Entry>{saved[1]});
}

TEST_F(PasswordsTest, ALockedKeyringReadsAsAnErrorNotAsAnEmptyList) {
    auto locked = std::make_shared<testsupport::FakeCredentialStore>();
    // The item holds a valid empty list that cannot be read. A model that took the failed read for
    // an empty list would go on to write over it.
    locked->items.insert(Model::kSavedPasswordsItem, "[]");
    locked->failReads = true;
    credentials = locked;
    makeModel();
    EXPECT_TRUE(model->savedPasswordEntries().isEmpty());
    EXPECT_TRUE(model->statusText().contains("The keyring is locked."));
    model->settings()->setSaveExtractionPasswords(true);
    Access::savePasswordIfNeeded(*model, QString("x"), "/n.zip", Entry::Purpose::extraction);
    // After a failed read no write may even be attempted, because it would replace a list whose
    // contents are unknown.
    EXPECT_EQ(locked->writeCount, 0);
    EXPECT_EQ(locked->items.value(Model::kSavedPasswordsItem), "[]");
    // The attempted save must not replace the reason in the status text with a message of its own.
    EXPECT_TRUE(model->statusText().contains("The keyring is locked."));
}

TEST_F(PasswordsTest, AFailedWriteKeepsTheLegacyCopyAndTheListInMemory) {
    auto refusing = std::make_shared<testsupport::FakeCredentialStore>();
    // Set before the start, so the write that should move the legacy list is the one refused.
    refusing->failWrites = true;
    credentials = refusing;
    PreferenceStore::standard().setData(
        Model::kLegacySavedPasswordsKey,
        R"([{"purpose":"compression","archivePath":"/old/b.zip","password":"p"}])");
    makeModel();
    // The legacy entry can still be used in this process although it could not be moved.
    EXPECT_EQ(model->savedPasswordEntries().size(), 1);
    // The preferences hold the only lasting copy after the refused write; removing the key now
    // would lose the password when the process ends.
    EXPECT_TRUE(PreferenceStore::standard().contains(Model::kLegacySavedPasswordsKey));
}
