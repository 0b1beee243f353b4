/*
 * Lets a test drive a settings page as a user would. The fixture puts the page on top of the model
 * that its base sets up, and the free helpers find buttons by their translated text and pick menu
 * items with real mouse clicks. A test calls showPage() before it looks for anything inside the
 * page.
 */
#pragma once

#include "model/ModelTestSupport.h"
#include "text/L10n.h"
#include "ui/settings/SettingsMenuPicker.h"
#include "ui/settings/SettingsPage.h"
#include "ui/style/ThinScrollStyle.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QTest>

namespace settingstest {

using namespace modeltest;

// The button (check box, push button or link) whose text is the text of `key`.
template <typename T = QAbstractButton> T* buttonFor(QWidget* root, const char* key) {
    const QString text = L10n::s(QString::fromLatin1(key));
    for (T* button : root->findChildren<T*>()) {
        if (button->text() == text)
            return button;
    }
    ADD_FAILURE() << "no button " << key;
    return nullptr;
}

// Picks the item at `index` in the picker's menu with the mouse, as a user would.
inline void choose(SettingsMenuPicker* picker, int index) {
    picker->showPopup();
    QAbstractItemView* list = picker->view();
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    const QModelIndex item = list->model()->index(index, 0);
    // An item outside the viewport has a rectangle outside it too, so without scrolling first the
    // click would miss the list.
    list->scrollTo(item);
    const QPoint at = list->visualRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(waitUntil([&] { return !list->isVisible(); }));
}

class SettingsPageTestBase : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ThinScrollStyle::install();
        AppLanguages::setSaved(AppLanguage::en);
    }
    void TearDown() override {
        // The page was built on a raw pointer to the model, so it goes before the base tears down.
        // Objects waiting on deleteLater() are flushed explicitly, as no event loop runs here to
        // do it.
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ModelTest::TearDown();
    }

    SettingsPage& showPage() {
        // Destroys the old page before the new one is built; assignment alone would leave both
        // alive during construction.
        page.reset();
        page = std::make_unique<SettingsPage>(model.get());
        page->resize(780, 612);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return *page;
    }

    std::unique_ptr<SettingsPage> page;
};

} // namespace settingstest
