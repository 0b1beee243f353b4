#include "platform/widgets/QtPrompts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

using platform::AlertRequest;
using platform::AlertStyle;
using platform::PasswordRequest;
using platform::QtPrompts;

using testsupport::clickButton;
using testsupport::whenModalShows;

TEST(QtPrompts, AlertGivesTheIndexOfTheButtonPressedInTheGivenOrder) {
    QtPrompts prompts;
    for (int pressed : {0, 1, 2}) {
        const QStringList buttons = {"Replace", "Keep Both", "Cancel"};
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
        field->setText("s3cret %@");
        clickButton(dialog, "OK");
    });
    EXPECT_EQ(prompts.password(request), QString("s3cret %@"));

    whenModalShows([](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("passwordField")->setText("typed");
        clickButton(dialog, "Cancel");
    });
    EXPECT_EQ(prompts.password(request), std::nullopt);

    whenModalShows([](QWidget* dialog) { clickButton(dialog, "OK"); });
    EXPECT_EQ(prompts.password(request), QString(""))
        << "confirming an empty field gives empty text";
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
