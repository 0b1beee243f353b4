#include "AppTestSupport.h"
#include "ShellWithModel.h"

#include "support/AccessibilityEvents.h"
#include "text/L10n.h"
#include "ui/compress/CompressPage.h"
#include "ui/compress/CompressSettingsSheet.h"
#include "ui/compress/CompressTablePanel.h"
#include "ui/controls/LabeledPicker.h"
#include "ui/controls/RoundActionButton.h"
#include "ui/extract/ArchiveTablePanel.h"
#include "ui/extract/ExtractPage.h"
#include "ui/extract/ExtractPageToolbar.h"
#include "ui/settings/SettingsMenuPicker.h"
#include "ui/settings/SettingsPage.h"
#include "ui/window/FunctionSidebar.h"
#include "ui/window/MainWindowView.h"
#include "ui/window/SidebarNavButton.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QTest>

#include <functional>

using apptest::waitUntil;
using testsupport::AccessibilityEvents;
using Mode = ArchiveWorkspaceModel::Mode;

namespace {

// The real window, read as a screen reader reads it: through the accessibility interfaces and
// the events the window sends.
class WindowScreenReader : public ShellWithModel {
protected:
    void SetUp() override {
        AppLanguages::setSaved(AppLanguage::en);
        ShellWithModel::SetUp();
        shell->mainWindow()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shell->mainWindow()));
    }

    SettingsPage* settingsPage() {
        // The Compress sheet is modal over the window: it goes first.
        if (auto* compress = qobject_cast<CompressPage*>(view()->page()))
            compress->setShowSettings(false);
        model->setMode(Mode::settings);
        return qobject_cast<SettingsPage*>(view()->page());
    }

    // The Compress sheet, opened on a file as its start button does.
    CompressSettingsSheet* compressSheet() {
        if (!qobject_cast<CompressPage*>(view()->page())) {
            const QString file = testsupport::makeTempDir() + QStringLiteral("/notes.txt");
            testsupport::writeFile(file, "notes\n");
            model->addCompressionSources({file});
        }
        auto* compress = qobject_cast<CompressPage*>(view()->page());
        if (!compress)
            return nullptr;
        if (!compress->settingsSheet())
            compress->startButton()->click();
        return compress->settingsSheet();
    }

    // The keyboard on `control`, in its window made the active one. (A sheet counts as
    // active for Qt's own wait while the window under it is.)
    static bool focus(QWidget* control) {
        QWidget* window = control->window();
        window->activateWindow();
        if (!waitUntil([&] { return QApplication::activeWindow() == window; }))
            return false;
        control->setFocus(Qt::TabFocusReason);
        return control->hasFocus();
    }

    static bool checked(QWidget* widget) {
        return QAccessible::queryAccessibleInterface(widget)->state().checked;
    }
};

} // namespace

// Every choice box, in every language: after a key changes its choice, a reader hears the box
// named by the choice and labelled by the text beside it, and the change is sent out carrying
// the new choice (a reader says the name an object has when its change arrives).
TEST_F(WindowScreenReader, ChoiceBoxesGiveTheirLabelAndTheirChoice) {
    const struct {
        const char* label;
        std::function<QComboBox*()> box;
    } boxes[] = {
        {"compress.format", [&] { return compressSheet()->formatPicker()->picker(); }},
        {"compress.level", [&] { return compressSheet()->levelPicker()->picker(); }},
        {"settings.doubleClickBehavior", [&] { return settingsPage()->behaviorPicker(); }},
        // Last: its choice changes the interface language.
        {"settings.language", [&] { return settingsPage()->languagePicker(); }},
    };
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans, AppLanguage::de}) {
        model->setAppLanguage(language);
        for (const auto& c : boxes) {
            const std::string where = AppLanguages::id(language).toStdString() + " " + c.label;
            QComboBox* box = c.box();
            ASSERT_TRUE(box) << where;
            ASSERT_TRUE(focus(box)) << where;
            const int from = box->currentIndex();
            const bool last = from == box->count() - 1;
            const QString chosen = box->itemText(last ? from - 1 : from + 1);

            AccessibilityEvents events;
            QTest::keyClick(box, last ? Qt::Key_Up : Qt::Key_Down);
            ASSERT_EQ(box->currentText(), chosen) << where;

            QAccessibleInterface* access = QAccessible::queryAccessibleInterface(box);
            EXPECT_EQ(access->role(), QAccessible::ComboBox) << where;
            EXPECT_EQ(access->text(QAccessible::Name), chosen) << where;
            const auto labels = access->relations(QAccessible::Label);
            ASSERT_EQ(labels.size(), 1) << where;
            EXPECT_EQ(labels.first().first->text(QAccessible::Name), L10n::s(c.label)) << where;
            const auto changes = events.about(box, QAccessible::ValueChanged);
            ASSERT_FALSE(changes.isEmpty()) << where;
            EXPECT_EQ(changes.last().name, chosen) << where;
        }
    }
}

// The sidebar's buttons are checkable and exactly one is checked, the current page's: it
// follows the page however it changes, a press on the current one leaves it checked, and each
// change is sent out. The archive table is not a third "Extract" beside the sidebar's and the
// toolbar's buttons, nor the compression list a second "Compress".
TEST_F(WindowScreenReader, TheSidebarSaysWhichPageIsCurrent) {
    FunctionSidebar* sidebar = view()->sidebar();
    const auto checkedButtons = [&] {
        QList<int> found;
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(
                QAccessible::queryAccessibleInterface(sidebar->button(i))->state().checkable);
            if (checked(sidebar->button(i)))
                found << i;
        }
        return found;
    };
    const auto act = [&](int button, const QString& action) {
        QAccessibleInterface* access =
            QAccessible::queryAccessibleInterface(sidebar->button(button));
        ASSERT_TRUE(access->actionInterface());
        EXPECT_EQ(access->actionInterface()->actionNames().value(0),
                  QAccessibleActionInterface::pressAction());
        access->actionInterface()->doAction(action);
    };
    ASSERT_EQ(model->mode(), Mode::extract);
    EXPECT_EQ(checkedButtons(), QList<int>{0});

    const struct {
        const char* how;
        std::function<void()> act;
        int current;
    } steps[] = {
        {"Space on History", [&] { QTest::keyClick(sidebar->button(2), Qt::Key_Space); }, 2},
        {"Space on History again", [&] { QTest::keyClick(sidebar->button(2), Qt::Key_Space); }, 2},
        {"Return on Settings", [&] { QTest::keyClick(sidebar->button(3), Qt::Key_Return); }, 3},
        {"a click on Compress", [&] { QTest::mouseClick(sidebar->button(1), Qt::LeftButton); }, 1},
        {"a reader's press on History", [&] { act(2, QAccessibleActionInterface::pressAction()); },
         2},
        // Qt's own action for a checkable button would uncheck it and leave the page.
        {"a reader's toggle on History",
         [&] { act(2, QAccessibleActionInterface::toggleAction()); }, 2},
        {"the model's own change", [&] { model->setMode(Mode::extract); }, 0},
    };
    int before = 0;
    for (const auto& step : steps) {
        AccessibilityEvents events;
        step.act();
        EXPECT_EQ(checkedButtons(), QList<int>{step.current}) << step.how;
        const auto heard = [&](int button) {
            const auto changes = events.about(sidebar->button(button), QAccessible::StateChanged);
            return !changes.isEmpty() && changes.last().changed.checked &&
                   bool(changes.last().state.checked) == (button == step.current);
        };
        if (step.current != before) {
            EXPECT_TRUE(heard(step.current)) << step.how << ": the new page's button";
            EXPECT_TRUE(heard(before)) << step.how << ": the old page's button";
        }
        before = step.current;
    }

    auto* extract = qobject_cast<ExtractPage*>(view()->page());
    ASSERT_TRUE(extract);
    const QString table =
        QAccessible::queryAccessibleInterface(extract->table()->view())->text(QAccessible::Name);
    EXPECT_FALSE(table.isEmpty());
    for (QWidget* other : {static_cast<QWidget*>(sidebar->button(0)),
                           static_cast<QWidget*>(extract->toolbar()->extractButton())}) {
        EXPECT_NE(QAccessible::queryAccessibleInterface(other)->text(QAccessible::Name), table);
    }

    const QString file = testsupport::makeTempDir() + QStringLiteral("/notes.txt");
    testsupport::writeFile(file, "notes\n");
    model->addCompressionSources({file});
    auto* compress = qobject_cast<CompressPage*>(view()->page());
    ASSERT_TRUE(compress && compress->tablePanel());
    const QString list = QAccessible::queryAccessibleInterface(compress->tablePanel()->table())
                             ->text(QAccessible::Name);
    EXPECT_FALSE(list.isEmpty());
    EXPECT_NE(QAccessible::queryAccessibleInterface(sidebar->button(1))->text(QAccessible::Name),
              list);
}
