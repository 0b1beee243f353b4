/*
 * Drives the Qt prompts as a user would and checks both what the dialogs show and what the calls
 * return. In each test a handler is first passed to whenModalShows, and only then is alert,
 * password or openPanel called. The handler gets the dialog while that call is still running,
 * inspects it and closes it, and the call returns the answer. The handler therefore has to be set
 * before the call and has to end the dialog.
 */
#include "platform/widgets/QtPrompts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using platform::AlertRequest;
using platform::AlertStyle;
using platform::PasswordRequest;
using platform::QtPrompts;

using testsupport::clickButton;
using testsupport::whenModalShows;

// QMessageBox may lay its buttons out in another order than the one given, depending on the
// platform, so the result is checked against the request's list. With pressed = 1 the handler
// clicks "Keep Both" and alert must return 1, wherever that button stands.
TEST(QtPrompts, AlertGivesTheIndexOfTheButtonPressedInTheGivenOrder) {
    QtPrompts prompts;
    for (int pressed : {0, 1, 2}) {
        const QStringList buttons = {"Replace", "Keep Both", "Cancel"};
        // Capturing by reference is sound here because the handler runs during the alert call
        // below, while buttons and pressed are still in scope.
        whenModalShows([&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), "Title");
            EXPECT_EQ(box->informativeText(), "Details");
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            clickButton(dialog, buttons.at(pressed));
        });
        EXPECT_EQ(prompts.alert(AlertRequest{AlertStyle::warning, "Title", "Details", buttons}),
                  pressed);
    }
}

TEST(QtPrompts, PasswordFieldIsMaskedAndCancelGivesNothing) {
    QtPrompts prompts;
    const PasswordRequest request{
        AlertStyle::informational, "Needs a password", "Archive: a.7z", "Password", "OK", "Cancel"};
    whenModalShows([](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>("passwordField");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(field->placeholderText(), "Password");
        // The space and the signs % and @ have to come back unchanged, as a password altered on
        // the way would no longer fit its archive.
        field->setText("s3cret %@");
        clickButton(dialog, "OK");
    });
    EXPECT_EQ(prompts.password(request), QString("s3cret %@"));

    // Text is typed before cancelling so that an answer of "typed" would show up: Cancel must drop
    // what the field holds and give nullopt.
    whenModalShows([](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("passwordField")->setText("typed");
        clickButton(dialog, "Cancel");
    });
    EXPECT_EQ(prompts.password(request), std::nullopt);

    // An empty answer and no answer are different results. An optional without a value does not
    // equal QString(""), so this fails if OK on an empty field is treated as a cancel.
    whenModalShows([](QWidget* dialog) { clickButton(dialog, "OK"); });
    EXPECT_EQ(prompts.password(request), QString(""))
        << "confirming an empty field gives empty text";
}

// A screen reader names the password prompt by its first line and its field by what it asks
// for, in the words the request brings (the user's language); the field is not left with a
// description alone. The second line is the prompt's description, which a reader says in every
// language (a dialog's own texts it says only where they hold three words or more).
TEST(QtPrompts, ThePasswordPromptAndItsFieldAreNamed) {
    QtPrompts prompts;
    // Both second lines hold fewer than three words ("Archive: a.7z" has two, the Chinese one has
    // no space at all), so they are cases where the reader depends on the description.
    const PasswordRequest requests[] = {
        {AlertStyle::informational, "This archive needs a password.", "Archive: a.7z", "Password",
         "OK", "Cancel"},
        {AlertStyle::warning, "密码错误。还可以再试 2 次。", "压缩包：a.7z", "密码", "好", "取消"},
    };
    for (const PasswordRequest& request : requests) {
        whenModalShows([&](QWidget* dialog) {
            QAccessibleInterface* prompt = QAccessible::queryAccessibleInterface(dialog);
            EXPECT_EQ(prompt->role(), QAccessible::Dialog);
            EXPECT_EQ(prompt->text(QAccessible::Name), request.message);
            EXPECT_EQ(prompt->text(QAccessible::Description), request.informative);
            QAccessibleInterface* field = QAccessible::queryAccessibleInterface(
                dialog->findChild<QLineEdit*>("passwordField"));
            EXPECT_EQ(field->role(), QAccessible::EditableText);
            EXPECT_TRUE(field->state().passwordEdit);
            EXPECT_EQ(field->text(QAccessible::Name), request.placeholder);
            // The button is found by the request's own label, since the second request has no
            // button called "Cancel".
            clickButton(dialog, request.cancelButton);
        });
        EXPECT_EQ(prompts.password(request), std::nullopt);
    }
}

TEST(QtPrompts, FolderPanelStartsWhereAskedAndCancelGivesNothing) {
    QtPrompts prompts;
    platform::PanelRequest request;
    request.kind = platform::PanelRequest::Kind::openFolder;
    request.message = "Choose a folder";
    request.confirmButton = "Choose";
    request.startFolder = QDir::tempPath();
    whenModalShows([&](QWidget* dialog) {
        auto* panel = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->windowTitle(), "Choose a folder");
        // Both sides go through QDir::absolutePath, so the folders are compared in the same form.
        EXPECT_EQ(panel->directory().absolutePath(), QDir(QDir::tempPath()).absolutePath());
        EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(panel->labelText(QFileDialog::Accept), "Choose");
        panel->reject();
    });
    EXPECT_TRUE(prompts.openPanel(request).isEmpty());
}

TEST(QtPrompts, NamedFiltersAreOfferedInOrderWithTheFirstChosen) {
    QtPrompts prompts;
    platform::PanelRequest request;
    request.message = "Choose an archive";
    // Both kinds of filter are set on purpose: the panel must list exactly the named ones, so
    // these win over the MIME types.
    request.mimeTypeFilters = {"application/zip"};
    request.nameFilters = {"Archives (*.zip *.7z)", "Zip archive (*.zip)", "All files (*)"};
    whenModalShows([&](QWidget* dialog) {
        auto* panel = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->nameFilters(), request.nameFilters);
        EXPECT_EQ(panel->selectedNameFilter(), "Archives (*.zip *.7z)");
        panel->reject();
    });
    EXPECT_TRUE(prompts.openPanel(request).isEmpty());
}

// Names and messages are shown as the characters they are: a folder named "<h1>out" is no
// heading, and a name holding a link is no link.
TEST(QtPrompts, AlertsAndPasswordPromptsShowMarkupLiterally) {
    QtPrompts prompts;
    whenModalShows([](QWidget* dialog) {
        // These are the object names QMessageBox gives its own two labels. The second label exists
        // only when there is informative text, which is why the alert below has some.
        for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
            auto* label = dialog->findChild<QLabel*>(name);
            ASSERT_NE(label, nullptr) << name;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
        }
        clickButton(dialog, "OK");
    });
    prompts.alert(AlertRequest{AlertStyle::informational,
                               "Saved to /tmp/<h1>out",
                               "<a href=\"https://x.example\">x</a>",
                               {"OK"}});

    whenModalShows([](QWidget* dialog) {
        const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
        // The message and the informative line are the only labels expected; adding another to the
        // prompt means changing this count.
        ASSERT_EQ(labels.size(), 2);
        // Under Qt's default, AutoText, a label guesses from its content whether to render markup,
        // so the format has to be set to plain text explicitly.
        for (QLabel* label : labels)
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        clickButton(dialog, "Cancel");
    });
    prompts.password(PasswordRequest{AlertStyle::informational, "<h1>locked</h1>",
                                     "Archive: <b>a.7z</b>", "Password", "OK", "Cancel"});
}

// Return presses the button the request names: for a question whose first answer destroys
// something, the one that keeps things.
TEST(QtPrompts, ReturnPressesTheNamedDefaultButton) {
    QtPrompts prompts;
    // Trying both indexes shows that the default follows the request and is not tied to the first
    // button or to Cancel.
    for (int wanted : {0, 1}) {
        whenModalShows([](QWidget* dialog) {
            // The key goes to the widget holding the focus, as a real key press would, and to the
            // dialog itself if none does.
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
        });
        AlertRequest request{AlertStyle::warning, "Replace “a.zip”?", "", {"Replace", "Cancel"}};
        request.defaultButton = wanted;
        EXPECT_EQ(prompts.alert(request), wanted);
    }
}

// Things to compress may be files and folders at once; confirming takes a selected folder as
// it stands instead of going into it.
TEST(QtPrompts, TheFilesAndFoldersPanelTakesBoth) {
    const QString folder = testsupport::makeTempDir("choose");
    QDir(folder).mkdir("Photos");
    testsupport::writeFile(folder + "/notes.txt", "n");
    QtPrompts prompts;
    platform::PanelRequest request;
    request.kind = platform::PanelRequest::Kind::openFilesAndFolders;
    request.message = "Choose the files and folders";
    request.startFolder = folder;
    request.allowsMultipleSelection = true;
    whenModalShows([&](QWidget* dialog) {
        auto* panel = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(panel, nullptr);
        // Qt's own dialog is needed because a native one has no child widgets to reach, such as
        // the name field and the button box used below.
        EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
        auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        // Several names in QFileDialog's name field are each put in quotes.
        name->setText("\"Photos\" \"notes.txt\"");
        auto* box = panel->findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(box, nullptr);
        QPushButton* open = box->button(QDialogButtonBox::Open);
        ASSERT_NE(open, nullptr);
        // Clicking a disabled button does nothing, so this tells a button that stayed disabled
        // from a choice that was not accepted.
        EXPECT_TRUE(open->isEnabled());
        open->click();
        // A stock QFileDialog in ExistingFiles mode enters a named folder and stays open.
        // Rejecting it then lets openPanel return, so the test fails on the result instead of
        // waiting forever.
        if (panel->isVisible())
            panel->reject();
    });
    QStringList chosen = prompts.openPanel(request);
    // The order of the chosen paths is not part of the check. Sorted, "Photos" comes before
    // "notes.txt" because capitals sort before small letters.
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{folder + "/Photos", folder + "/notes.txt"}));

    // A single folder too.
    whenModalShows([&](QWidget* dialog) {
        auto* panel = qobject_cast<QFileDialog*>(dialog);
        auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
        name->setText("Photos");
        // QFileDialog::accept is protected, so it is invoked by name through the meta-object; this
        // confirms without going through the button.
        QMetaObject::invokeMethod(panel, "accept");
        if (panel->isVisible())
            panel->reject();
    });
    EXPECT_EQ(prompts.openPanel(request), QStringList{folder + "/Photos"});
}
