#include "AppTestSupport.h"
#include "ShellWithModel.h"

#include "text/L10n.h"
#include "ui/settings/SettingsMenuPicker.h"
#include "ui/settings/SettingsPage.h"
#include "ui/style/FocusRing.h"
#include "ui/window/FunctionSidebar.h"
#include "ui/window/MainWindowView.h"
#include "ui/window/SidebarNavButton.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>

#include <utility>
#include <vector>

using apptest::waitUntil;
using Mode = ArchiveWorkspaceModel::Mode;

namespace {

// The real window, active, in English, with keys typed where the keyboard is.
class WindowKeyboard : public ActiveShell {
protected:
    QMenu* menu(int index) const { return window()->menuBar()->actions().at(index)->menu(); }

    // Each key goes where a real one would: to an open menu, else to the focused widget.
    void type(const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>& keys) {
        for (const auto& [key, modifiers] : keys) {
            QWidget* target = QApplication::activePopupWidget();
            if (!target)
                target = QApplication::focusWidget() ? QApplication::focusWidget() : window();
            QTest::keyClick(target, key, modifiers);
        }
    }

    QMessageBox* aboutBox() const {
        for (QMessageBox* box : window()->findChildren<QMessageBox*>()) {
            if (box->isVisible())
                return box;
        }
        return nullptr;
    }

    SettingsPage* settingsPage() const { return qobject_cast<SettingsPage*>(view()->page()); }
};

// How many pixels of the strip just inside the button's left edge are near white: the ring on
// the blue fill lies there, left of the icon.
int whiteAtTheEdge(SidebarNavButton* button) {
    const QImage image = button->grab().toImage();
    const qreal scale = image.devicePixelRatio();
    int count = 0;
    for (int y = int(8 * scale); y < image.height() - int(8 * scale); ++y) {
        for (int x = int(2 * scale); x < int(6 * scale); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 200 && c.green() > 200 && c.blue() > 200 ? 1 : 0;
        }
    }
    return count;
}

} // namespace

// Every interface language gives both menus an access key of their own; Chinese, Japanese and
// Korean write it as the Latin letter in brackets after the title.
TEST(MenuAccessKeys, EveryLanguageMarksOneLetterPerMenu) {
    static const QRegularExpression bracketed(QStringLiteral("\\(&[A-Z]\\)$"));
    for (AppLanguage language : AppLanguages::allCases) {
        if (language == AppLanguage::system)
            continue;
        const QString id = AppLanguages::id(language);
        const QString file = L10n::s(QStringLiteral("menu.file"), language);
        const QString help = L10n::s(QStringLiteral("menu.help"), language);
        const QKeySequence fileKey = QKeySequence::mnemonic(file);
        const QKeySequence helpKey = QKeySequence::mnemonic(help);
        EXPECT_FALSE(fileKey.isEmpty()) << id.toStdString();
        EXPECT_FALSE(helpKey.isEmpty()) << id.toStdString();
        EXPECT_NE(fileKey, helpKey) << id.toStdString();
        if (language == AppLanguage::zhHans || language == AppLanguage::zhHant ||
            language == AppLanguage::ja || language == AppLanguage::ko) {
            EXPECT_TRUE(bracketed.match(file).hasMatch()) << file.toStdString();
            EXPECT_TRUE(bracketed.match(help).hasMatch()) << help.toStdString();
        }
    }
    EXPECT_EQ(QKeySequence::mnemonic(L10n::s(QStringLiteral("menu.file"), AppLanguage::en)),
              QKeySequence(Qt::ALT | Qt::Key_F));
    EXPECT_EQ(QKeySequence::mnemonic(L10n::s(QStringLiteral("menu.help"), AppLanguage::en)),
              QKeySequence(Qt::ALT | Qt::Key_H));
}

// "About" has two keyboard roads: the Help menu's access key, and F10 then Right from the
// first menu.
TEST_F(WindowKeyboard, AccessKeysAndF10OpenTheMenus) {
    const std::pair<const char*, std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>> roads[] = {
        {"Alt+H, Return", {{Qt::Key_H, Qt::AltModifier}, {Qt::Key_Return, Qt::NoModifier}}},
        {"F10, Right, Return",
         {{Qt::Key_F10, Qt::NoModifier},
          {Qt::Key_Right, Qt::NoModifier},
          {Qt::Key_Return, Qt::NoModifier}}}};
    const QString aboutTitle =
        L10n::format(QStringLiteral("menu.about"), L10n::s(QStringLiteral("app.name")));
    for (const auto& [road, keys] : roads) {
        type({keys.front()});
        ASSERT_TRUE(QApplication::activePopupWidget()) << road << ": no menu opened";
        EXPECT_EQ(QApplication::activePopupWidget(),
                  QString(road).startsWith("F10") ? menu(0) : menu(1))
            << road;
        type(std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>(keys.begin() + 1, keys.end()));
        ASSERT_TRUE(waitUntil([&] { return aboutBox() != nullptr; })) << road;
        EXPECT_EQ(aboutBox()->windowTitle(), aboutTitle) << road;
        aboutBox()->buttons().first()->click();
        ASSERT_TRUE(waitUntil([&] { return aboutBox() == nullptr; })) << road;
    }
}

// Alt+F in the language box opens the File menu; the box keeps its language, as it does for an
// Alt+letter that opens no menu. A plain letter still picks the language it starts.
TEST_F(WindowKeyboard, AnAltLetterInAChoiceListOpensItsMenuAndLeavesTheChoice) {
    model->setMode(Mode::settings);
    ASSERT_TRUE(settingsPage());
    SettingsMenuPicker* box = settingsPage()->languagePicker();
    box->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(box->hasFocus());
    const int shown = box->currentIndex();

    type({{Qt::Key_F, Qt::AltModifier}});
    EXPECT_EQ(QApplication::activePopupWidget(), menu(0)) << "Alt+F opens the File menu";
    EXPECT_EQ(model->appLanguage(), AppLanguage::en);
    EXPECT_EQ(box->currentIndex(), shown);
    menu(0)->close();
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));

    for (Qt::KeyboardModifiers command :
         {Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        QTest::keyClick(box, Qt::Key_D, command);
        EXPECT_EQ(model->appLanguage(), AppLanguage::en) << int(command);
    }
    QTest::keyClick(box, Qt::Key_D);
    EXPECT_EQ(model->appLanguage(), AppLanguage::de);
}

// Return and the keypad's Enter on a focused sidebar button show its page, as Space does, and
// the keyboard follows into that page.
TEST_F(WindowKeyboard, ReturnAndEnterOnASidebarButtonShowItsPage) {
    const struct {
        int button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Mode mode;
    } cases[] = {{2, Qt::Key_Return, Qt::NoModifier, Mode::history},
                 {3, Qt::Key_Enter, Qt::KeypadModifier, Mode::settings},
                 {1, Qt::Key_Return, Qt::NoModifier, Mode::compress},
                 {0, Qt::Key_Enter, Qt::KeypadModifier, Mode::extract}};
    for (const auto& c : cases) {
        SidebarNavButton* button = view()->sidebar()->button(c.button);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus()) << c.button;
        type({{c.key, c.modifiers}});
        EXPECT_EQ(model->mode(), c.mode) << c.button;
        EXPECT_EQ(view()->page()->objectName(),
                  "page." + ArchiveWorkspaceModel::modeRawValue(c.mode));
        EXPECT_TRUE(button->isSelected()) << c.button;
        EXPECT_TRUE(view()->page()->isAncestorOf(QApplication::focusWidget())) << c.button;
        // On a control, never on the frame a page scrolls in, which shows no focus.
        EXPECT_FALSE(qobject_cast<QScrollArea*>(QApplication::focusWidget())) << c.button;
    }
}

// With no archive the window opens with the keyboard on the current page's blue button, and
// the button shows it with a ring that stands out on the blue.
TEST_F(WindowKeyboard, TheWindowOpensWithARingOnTheCurrentPagesButton) {
    SidebarNavButton* current = view()->sidebar()->button(0);
    ASSERT_TRUE(current->isSelected());
    ASSERT_TRUE(waitUntil([&] { return current->hasFocus(); }));
    EXPECT_GT(whiteAtTheEdge(current), 20);

    // Focus that did not come from the keyboard shows no ring; Tab onto it does again.
    current->clearFocus();
    current->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(whiteAtTheEdge(current), 0);
    view()->sidebar()->button(1)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(whiteAtTheEdge(current), 0);
    QTest::keyClick(view()->sidebar()->button(1), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(current->hasFocus());
    EXPECT_GT(whiteAtTheEdge(current), 20);
}
