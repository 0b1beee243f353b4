// The saved-passwords sheet against the real Secret Service: what it lists, filters, searches,
// reveals and deletes is what the keyring holds.
#include "SettingsTestSupport.h"

#include "ui/controls/PlainTextField.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/SymbolButton.h"
#include "ui/settings/SavedPasswordsSheet.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <functional>

using namespace settingstest;
using SavedPasswordList::Filter;

namespace {

class SavedPasswordsSheetTest : public SettingsPageTestBase {
protected:
    void SetUp() override {
        SettingsPageTestBase::SetUp();
        credentials = realCredentials();
        folder = testsupport::makeTempDir("archives");
    }

    // Saves a password the way a successful operation does, at a given minute.
    void save(Entry::Purpose purpose, const QString& name, const QString& password, int minute) {
        clock->current = QDateTime(QDate(2026, 5, 4), QTime(10, minute), Qt::UTC);
        Access::savePasswordIfNeeded(*model, password, folder + "/" + name, purpose);
    }

    SavedPasswordsSheet* openSheet() {
        buttonFor(page.get(), "settings.viewPasswords")->click();
        SavedPasswordsSheet* sheet = page->savedPasswordsSheet();
        EXPECT_TRUE(sheet && sheet->isVisible());
        return sheet;
    }

    static QStringList shownNames(SavedPasswordsSheet* sheet) {
        QStringList names;
        for (SavedPasswordRow* row : sheet->rows())
            names << QFileInfo(row->entry().archivePath).fileName();
        return names;
    }

    QList<Entry> stored() {
        const auto read = credentials->read(Model::kSavedPasswordsItem);
        EXPECT_EQ(read.status, platform::CredentialReadResult::Status::found);
        return Entry::decodeList(read.secret, clock->current).value_or(QList<Entry>{});
    }

    QString folder;
};

} // namespace

TEST_F(SavedPasswordsSheetTest, TheSheetFiltersAndSearchesWhatTheKeyringHolds) {
    makeModel();
    model->settings()->setSaveExtractionPasswords(true);
    model->settings()->setSaveCompressionPasswords(true);
    save(Entry::Purpose::extraction, "holiday.zip", "abc", 1);
    save(Entry::Purpose::compression, "Backup.ZIP", "0123456789", 3);
    save(Entry::Purpose::extraction, "notes.7z", "n", 2);
    // A later process reads them from the keyring.
    makeModel();
    showPage();
    EXPECT_EQ(page->savedCountText()->text(), L10n::format("settings.savedPasswords.count", 3));
    SavedPasswordsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size(), QSize(760, 440));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(shownNames(sheet), (QStringList{"Backup.ZIP", "notes.7z", "holiday.zip"}));

    // The filter's segments, in order, and the search field narrow the list together.
    QTest::mouseClick(sheet->filterPicker()->segment(2), Qt::LeftButton);
    EXPECT_EQ(sheet->filter(), Filter::extraction);
    EXPECT_EQ(shownNames(sheet), (QStringList{"notes.7z", "holiday.zip"}));
    QTest::keyClicks(sheet->searchField(), "ZIP");
    EXPECT_EQ(shownNames(sheet), QStringList{"holiday.zip"});
    QTest::mouseClick(sheet->filterPicker()->segment(0), Qt::LeftButton);
    EXPECT_EQ(shownNames(sheet), (QStringList{"Backup.ZIP", "holiday.zip"}));
    QTest::keyClicks(sheet->searchField(), "nothing");
    EXPECT_TRUE(sheet->showsEmptyText());
    EXPECT_TRUE(sheet->emptyText()->isVisible());
    EXPECT_EQ(sheet->emptyText()->text(), L10n::s("passwords.noMatch"));
    sheet->searchField()->selectAll();
    QTest::keyClick(sheet->searchField(), Qt::Key_Backspace);
    EXPECT_FALSE(sheet->showsEmptyText());
    EXPECT_EQ(sheet->rows().size(), 3);

    // A row: path, date, purpose and the password masked.
    SavedPasswordRow* backup = sheet->rows()[0];
    EXPECT_EQ(backup->entry().archivePath, folder + "/Backup.ZIP");
    EXPECT_EQ(backup->passwordText(), QString(10, QChar(0x25CF)));
    const QList<QLabel*> labels = backup->findChildren<QLabel*>();
    QStringList texts;
    for (QLabel* label : labels)
        texts << label->text();
    EXPECT_TRUE(texts.contains(L10n::s("purpose.compression")));
    EXPECT_TRUE(texts.contains(SavedPasswordList::formattedDate(backup->entry().updatedAt)));
    EXPECT_FALSE(texts.contains("0123456789"));
}

// A screen reader opening the sheet says its name and, as the sheet's own words, the texts in it
// that label nothing, hold three words or more and are not the name of the sheet or of the part
// they lie in: no text of a row is one, whatever its archive's name holds. The list is no Tab
// stop of its own: Tab goes from the sheet's buttons to a row's first button, which names its
// archive.
TEST_F(SavedPasswordsSheetTest, AScreenReaderHearsNoRowAsTheSheetsOwnWords) {
    makeModel();
    model->settings()->setSaveExtractionPasswords(true);
    model->settings()->setSaveCompressionPasswords(true);
    save(Entry::Purpose::extraction, "tax return of last year.7z", "pw", 1);
    save(Entry::Purpose::compression, "b.zip", "pw", 2);
    showPage();
    SavedPasswordsSheet* sheet = openSheet();
    ASSERT_EQ(sheet->rows().size(), 2);

    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(sheet);
    QStringList ownWords;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* part) {
        for (int i = 0; i < part->childCount(); ++i) {
            QAccessibleInterface* child = part->child(i);
            if (!child || child->state().invisible)
                continue;
            const QString text = child->text(QAccessible::Name);
            if (child->role() == QAccessible::StaticText && child->relations().isEmpty() &&
                text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts).size() >= 3 &&
                text != root->text(QAccessible::Name) && text != part->text(QAccessible::Name))
                ownWords << text;
            walk(child);
        }
    };
    walk(root);
    EXPECT_EQ(ownWords, QStringList{});

    sheet->closeButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sheet->closeButton(), Qt::Key_Tab);
    EXPECT_EQ(sheet->focusWidget(), sheet->rows()[0]->revealButton());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet->rows()[0]->revealButton())
                  ->text(QAccessible::Description),
              sheet->rows()[0]->entry().archivePath);
}

// Revealing shows only that entry's password, for as long as the sheet is open, across filter
// and search changes; the eye button masks it again.
TEST_F(SavedPasswordsSheetTest, RevealingShowsOnlyThatPassword) {
    makeModel();
    model->settings()->setSaveExtractionPasswords(true);
    save(Entry::Purpose::extraction, "a.zip", "first secret", 1);
    save(Entry::Purpose::extraction, "b.zip", "second secret", 2);
    showPage();
    SavedPasswordsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    SavedPasswordRow* a = sheet->rows()[1];
    ASSERT_EQ(QFileInfo(a->entry().archivePath).fileName(), "a.zip");
    EXPECT_EQ(a->revealButton()->toolTip(), L10n::s("passwords.show"));
    // Each row's buttons say which archive they act on.
    for (QWidget* button :
         {static_cast<QWidget*>(a->revealButton()), static_cast<QWidget*>(a->showButton()),
          static_cast<QWidget*>(a->deleteButton())})
        EXPECT_EQ(button->accessibleDescription(), a->entry().archivePath);
    QTest::mouseClick(a->revealButton(), Qt::LeftButton);
    EXPECT_EQ(a->passwordText(), "first secret");
    EXPECT_EQ(a->revealButton()->toolTip(), L10n::s("passwords.hide"));
    EXPECT_EQ(sheet->rows()[0]->passwordText(), QString(13, QChar(0x25CF)));

    sheet->setSearchText("b.zip");
    sheet->setSearchText("");
    EXPECT_EQ(sheet->rows()[1]->passwordText(), "first secret");
    QTest::mouseClick(sheet->rows()[1]->revealButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->rows()[1]->passwordText(), QString(12, QChar(0x25CF)));
    EXPECT_TRUE(sheet->revealedIDs().isEmpty());
}

// A long password, in dots or in clear, never pushes a row's buttons past the sheet's edge.
TEST_F(SavedPasswordsSheetTest, ALongPasswordKeepsTheRowsButtonsInside) {
    makeModel();
    model->settings()->setSaveExtractionPasswords(true);
    save(Entry::Purpose::extraction, "long.zip", QString(120, QLatin1Char('w')), 1);
    showPage();
    SavedPasswordsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    SavedPasswordRow* row = sheet->rows().value(0);
    ASSERT_TRUE(row);
    for (bool revealed : {false, true}) {
        if (revealed)
            QTest::mouseClick(row->revealButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        const QRect button(row->deleteButton()->mapTo(sheet, QPoint(0, 0)),
                           row->deleteButton()->size());
        EXPECT_TRUE(sheet->rect().contains(button)) << "revealed " << revealed;
    }
}

// Deleting takes effect at once in the keyring, the sheet and the page; the last deletion
// disables the page's buttons while the sheet stays open.
TEST_F(SavedPasswordsSheetTest, DeletingRemovesTheEntryFromTheKeyringAtOnce) {
    makeModel();
    model->settings()->setSaveExtractionPasswords(true);
    model->settings()->setSaveCompressionPasswords(true);
    save(Entry::Purpose::extraction, "a.zip", "one", 1);
    save(Entry::Purpose::compression, "a.zip", "two", 2);
    showPage();
    SavedPasswordsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->rows().size(), 2);

    // Deleting an entry shown in clear forgets that it was; saved again, it starts masked.
    SavedPasswordRow* compression = sheet->rows()[0];
    QTest::mouseClick(compression->revealButton(), Qt::LeftButton);
    QTest::mouseClick(compression->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->revealedIDs().isEmpty());
    ASSERT_EQ(sheet->rows().size(), 1);
    EXPECT_EQ(sheet->rows()[0]->entry().purpose, Entry::Purpose::extraction);
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(page->savedCountText()->text(), L10n::format("settings.savedPasswords.count", 1));
    save(Entry::Purpose::compression, "a.zip", "two again", 5);
    ASSERT_EQ(sheet->rows().size(), 2);
    EXPECT_EQ(sheet->rows()[0]->passwordText(), QString(9, QChar(0x25CF)));

    QTest::mouseClick(sheet->rows()[0]->deleteButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->rows()[0]->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->showsEmptyText());
    EXPECT_FALSE(buttonFor(page.get(), "settings.viewPasswords")->isEnabled());
    EXPECT_FALSE(buttonFor(page.get(), "settings.clearPasswords")->isEnabled());
    sheet->closeButton()->click();
    EXPECT_TRUE(waitUntil([&] { return page->savedPasswordsSheet() == nullptr; }));

    makeModel();
    EXPECT_TRUE(model->savedPasswordEntries().isEmpty());
}

// Clearing asks first (the model's question) and empties the keyring's list.
TEST_F(SavedPasswordsSheetTest, ClearingAsksAndEmptiesTheList) {
    makeModel();
    model->settings()->setSaveExtractionPasswords(true);
    save(Entry::Purpose::extraction, "a.zip", "one", 1);
    showPage();
    prompts->alertAnswers = {1};
    buttonFor(page.get(), "settings.clearPasswords")->click();
    EXPECT_EQ(stored().size(), 1);
    prompts->alertAnswers = {0};
    buttonFor(page.get(), "settings.clearPasswords")->click();
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(page->savedCountText()->text(), L10n::format("settings.savedPasswords.count", 0));
    EXPECT_EQ(prompts->alerts[0].message, L10n::s("alert.clearPasswords.title"));
}

// Showing an archive in the file manager first checks that it is still there.
TEST_F(SavedPasswordsSheetTest, ShowingTheArchiveChecksThatItStillExists) {
    makeModel();
    model->settings()->setSaveExtractionPasswords(true);
    testsupport::writeFile(folder + "/here.zip", "zip");
    save(Entry::Purpose::extraction, "here.zip", "one", 1);
    save(Entry::Purpose::extraction, "moved.zip", "two", 2);
    showPage();
    SavedPasswordsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(shownNames(sheet), (QStringList{"moved.zip", "here.zip"}));
    EXPECT_EQ(sheet->rows()[0]->showButton()->toolTip(), L10n::s("common.showInFinder"));

    QTest::mouseClick(sheet->rows()[1]->showButton(), Qt::LeftButton);
    EXPECT_EQ(desktop->revealed, QStringList{folder + "/here.zip"});
    prompts->alertAnswers = {0};
    QTest::mouseClick(sheet->rows()[0]->showButton(), Qt::LeftButton);
    EXPECT_EQ(desktop->revealed.size(), 1);
    ASSERT_EQ(prompts->alerts.size(), 1);
    EXPECT_EQ(prompts->alerts[0].informative,
              L10n::format("history.fileMissing.message", "moved.zip"));
    EXPECT_EQ(sheet->rows().size(), 2) << "the entry stays";
}

// A deletion the keyring refuses leaves the row in the sheet and tells the user.
TEST_F(SavedPasswordsSheetTest, ARefusedDeletionKeepsTheRow) {
    auto refusing = std::make_shared<testsupport::FakeCredentialStore>();
    credentials = refusing;
    makeModel();
    model->settings()->setSaveExtractionPasswords(true);
    save(Entry::Purpose::extraction, "a.zip", "one", 1);
    showPage();
    SavedPasswordsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    refusing->failWrites = true;
    prompts->alertAnswers = {0};
    QTest::mouseClick(sheet->rows()[0]->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->rows().size(), 1);
    EXPECT_EQ(model->savedPasswordEntries().size(), 1);
    ASSERT_EQ(prompts->alerts.size(), 1);
    EXPECT_EQ(prompts->alerts[0].message, L10n::s("alert.passwordNotRemoved.title"));
}
