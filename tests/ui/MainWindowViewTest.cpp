/*
 * Runs a real MainWindowView over the fixture's model and checks both directions between them:
 * clicks and keys on the window change the model, and the model's mode, progress, messages, update
 * flag and language show in the window. Every test calls show() first, because the fixture's view
 * pointer is null until then and its helpers read through it. The factories passed to show()
 * decide what fills the page area: logging labels, nothing, or the standard pages. The overlay is
 * checked at once, while alerts, sheets and replaced pages go away later, so the tests wait for
 * them or deliver the deferred deletions.
 */
#include "ui/window/MainWindowView.h"

#include "text/L10n.h"
#include "ui/window/FunctionSidebar.h"
#include "ui/window/SidebarNavButton.h"

#include "UiTestSupport.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace modeltest;

namespace {

// A page that says which mode made it and counts how often pages were made.
struct PageLog {
    // One entry for each factory call, in call order, so a page made twice appears twice.
    QStringList made;
};

// The factories keep a reference to the log, so the log must live as long as the window can still
// switch pages.
MainWindowPages countingPages(PageLog& log) {
    MainWindowPages pages;
    auto factory = [&log](const char* name) {
        // The name is captured by value because the outer call has returned by the time the window
        // asks for a page; the pointer stays valid since it points to a string literal.
        return [&log, name](ArchiveWorkspaceModel&, QWidget* parent) {
            log.made << QLatin1String(name);
            auto* page = new QLabel(QLatin1String(name), parent);
            // A QLabel takes no focus by default, so without this the page could not receive the
            // keyboard.
            page->setFocusPolicy(Qt::StrongFocus);
            return page;
        };
    };
    pages.extract = factory("extract");
    pages.compress = factory("compress");
    pages.history = factory("history");
    pages.settings = factory("settings");
    return pages;
}

class MainWindowViewTest : public uitest::WindowTest {
protected:
    // Called without an argument it passes on a MainWindowPages with no factory set. The window
    // gets its minimum size, which the geometry checks then run against.
    MainWindowView& show(MainWindowPages pages = {}) {
        view =
            showWidget(std::make_unique<MainWindowView>(model.get(), std::move(pages), new QWidget),
                       QSize(MainWindowView::kMinimumWidth, MainWindowView::kMinimumHeight));
        return *view;
    }

    // The order is that of the rows: 0 extract, 1 compress, 2 history, 3 settings.
    std::array<SidebarNavButton*, 4> buttons() const {
        std::array<SidebarNavButton*, 4> all{};
        for (int i = 0; i < 4; ++i)
            all[size_t(i)] = view->sidebar()->button(i);
        return all;
    }
    // A page that is not a label gives an empty string, so a wrong page fails the comparison
    // instead of crashing the test.
    QString pageName() const {
        auto* label = qobject_cast<QLabel*>(view->page());
        return label ? label->text() : QString();
    }

    // Set by show(). Ownership goes to showWidget with the unique_ptr, so this pointer only
    // observes.
    MainWindowView* view = nullptr;
};

} // namespace

// The four buttons switch pages; only compress goes through the model's own start of a
// compression list (status text and error), the others leave both alone.
TEST_F(MainWindowViewTest, SidebarButtonsSwitchPagesAndSelectTheirRow) {
    PageLog log;
    show(countingPages(log));
    const auto all = buttons();
    EXPECT_EQ(pageName(), "extract");
    EXPECT_TRUE(all[0]->isSelected());

    // A marker text: the switch to history must leave it, and the later switch to compress must
    // replace it.
    Access::setStatusText(*model, "kept");
    QTest::mouseClick(all[2], Qt::LeftButton);
    EXPECT_EQ(model->mode(), Model::Mode::history);
    EXPECT_EQ(pageName(), "history");
    EXPECT_EQ(model->statusText(), "kept");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(all[size_t(i)]->isSelected(), i == 2) << i;

    QTest::mouseClick(all[3], Qt::LeftButton);
    EXPECT_EQ(pageName(), "settings");
    QTest::mouseClick(all[1], Qt::LeftButton);
    EXPECT_EQ(model->mode(), Model::Mode::compress);
    EXPECT_EQ(model->statusText(), L10n::s("status.addFilesToCompress"));
    EXPECT_EQ(pageName(), "compress");
    QTest::mouseClick(all[0], Qt::LeftButton);
    EXPECT_EQ(pageName(), "extract");
    // "extract" stands at both ends: the first was made when the window opened, the last because
    // going back builds a new page instead of bringing the old one back.
    EXPECT_EQ(log.made, QStringList({"extract", "history", "settings", "compress", "extract"}));

    // Accessible names are the titles, so screen readers and tests find each button.
    EXPECT_EQ(all[2]->accessibleName(), L10n::s("sidebar.history.title"));
    EXPECT_EQ(all[2]->toolTip(), L10n::s("sidebar.history.tooltip"));
}

// A page is made again only when the mode really changes: assigning the mode shown, or
// clicking its button again, keeps the page and everything the user did on it.
TEST_F(MainWindowViewTest, APageIsRemadeOnlyOnARealModeChange) {
    PageLog log;
    show(countingPages(log));
    // A QPointer turns null when its object is destroyed, so the check below proves that the old
    // page was deleted and not merely hidden.
    QPointer<QWidget> first = view->page();
    model->setMode(Model::Mode::extract);
    QTest::mouseClick(buttons()[0], Qt::LeftButton);
    EXPECT_EQ(view->page(), first.data());
    model->setMode(Model::Mode::history);
    model->setMode(Model::Mode::extract);
    // deleteLater() takes effect only when its event is delivered, and no event loop has run here
    // since the switch.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    // Three entries for four mode assignments and clicks that followed the opening: the two that
    // named the mode already shown added nothing.
    EXPECT_EQ(log.made, QStringList({"extract", "history", "extract"}));
}

TEST_F(MainWindowViewTest, PagesNoLibraryBuiltStandEmptyBesideTheSidebar) {
    show();
    ASSERT_TRUE(view->page());
    EXPECT_EQ(view->page()->objectName(), "page.extract");
    // The geometry is relative to the parent of the page area, so the area begins right of the
    // sidebar and below the top strip. QRect::bottom() is top + height - 1, hence the height less
    // one for an area that reaches the last row.
    const QRect area = view->page()->parentWidget()->geometry();
    EXPECT_EQ(area.left(), 200);
    EXPECT_EQ(area.top(), 28);
    EXPECT_EQ(area.bottom(), view->height() - 1);
}

// The overlay needs both the busy flag and a progress record; while it shows it takes the
// clicks meant for the sidebar.
TEST_F(MainWindowViewTest, TheOverlayCoversTheWindowOnlyWhileBusyWithProgress) {
    show();
    Access::setIsWorking(*model, true);
    EXPECT_FALSE(view->overlay()) << "busy without a progress record";
    Access::setIsWorking(*model, false);
    Access::beginWorkProgress(*model, WorkProgressState::Kind::loading, "a.zip");
    EXPECT_FALSE(view->overlay()) << "a progress record while idle";
    Access::setIsWorking(*model, true);
    ASSERT_TRUE(view->overlay());
    EXPECT_EQ(view->overlay()->geometry(), view->rect());

    // The centre of the history button in window coordinates. childAt() returns the topmost
    // visible child there, which must be the overlay and not the button.
    const QPoint overSidebar = buttons()[2]->mapTo(view, buttons()[2]->rect().center());
    QWidget* hit = view->childAt(overSidebar);
    EXPECT_EQ(hit, view->overlay());
    // mouseClick() takes a position local to the widget it is sent to, so the point is mapped
    // again. Had the click reached the button, the mode would now be history.
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(view, overSidebar));
    EXPECT_EQ(model->mode(), Model::Mode::extract) << "a click under the overlay went through";

    Access::setIsWorking(*model, false);
    EXPECT_FALSE(view->overlay());
}

TEST_F(MainWindowViewTest, TheInformationAlertShowsAndClearsTheModelsMessage) {
    show();
    model->setInfoAlertMessage(L10n::s("error.extractSelectionRequired"));
    ASSERT_TRUE(view->infoAlert());
    EXPECT_EQ(view->infoAlert()->text(), L10n::s("alert.extractSelectionRequired.title"));
    EXPECT_EQ(view->infoAlert()->informativeText(), L10n::s("error.extractSelectionRequired"));
    // Closing the alert by its button must write back to the model, or the model would go on
    // holding a message that nobody sees.
    view->infoAlert()->buttons().first()->click();
    EXPECT_FALSE(model->infoAlertMessage());
    EXPECT_TRUE(waitUntil([&] { return view->infoAlert() == nullptr; }));

    // A name in the message is shown as it is written, also when the message changes.
    model->setInfoAlertMessage(QString("/tmp/<h1>out"));
    ASSERT_TRUE(view->infoAlert());
    // The alert is already open, so this goes through the update of a shown alert and not through
    // the making of a new one.
    model->setInfoAlertMessage(QString("/tmp/<a href=\"x\">out</a>"));
    // These are the object names QMessageBox gives its own labels. Both must be plain text,
    // because automatic detection would render the tags in a path as markup.
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        auto* label = view->infoAlert()->findChild<QLabel*>(name);
        ASSERT_TRUE(label) << name;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    }
    EXPECT_EQ(view->infoAlert()->informativeText(), "/tmp/<a href=\"x\">out</a>");
    model->setInfoAlertMessage(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return view->infoAlert() == nullptr; }));

    // An alert taken away by the model, not by its button, must leave room for the next one.
    model->setInfoAlertMessage(QString("again"));
    ASSERT_TRUE(view->infoAlert());
    model->setInfoAlertMessage(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return view->infoAlert() == nullptr; }));
}

TEST_F(MainWindowViewTest, TheUpdateSheetFollowsTheModelsFlag) {
    show();
    model->setShowUpdateCheck(true);
    ASSERT_TRUE(view->updateSheet());
    EXPECT_EQ(view->updateSheet()->windowModality(), Qt::WindowModal);
    // Rejecting stands for the user closing the sheet, which has to lower the model's flag as
    // well.
    view->updateSheet()->reject();
    EXPECT_FALSE(model->showUpdateCheck());
    model->setShowUpdateCheck(true);
    // The flag was raised again right after the rejection, with no event loop in between, so the
    // new sheet is awaited and not expected at once.
    ASSERT_TRUE(waitUntil([&] { return view->updateSheet() != nullptr; }));
    model->setShowUpdateCheck(false);
    EXPECT_TRUE(waitUntil([&] { return view->updateSheet() == nullptr; }));
}

// Choosing another language redraws what is on screen at once: the sidebar and an open alert.
TEST_F(MainWindowViewTest, ALanguageChangeRedrawsTheVisibleTexts) {
    show();
    model->setInfoAlertMessage(QString("m"));
    ASSERT_TRUE(view->infoAlert());
    model->setAppLanguage(AppLanguage::zhHans);
    EXPECT_EQ(view->sidebar()->button(0)->text(),
              L10n::s("sidebar.extract.title", AppLanguage::zhHans));
    EXPECT_EQ(view->sidebar()->button(3)->toolTip(),
              L10n::s("sidebar.settings.tooltip", AppLanguage::zhHans));
    EXPECT_EQ(view->infoAlert()->text(),
              L10n::s("alert.extractSelectionRequired.title", AppLanguage::zhHans));
    EXPECT_EQ(view->infoAlert()->buttons().first()->text(),
              L10n::s("common.ok", AppLanguage::zhHans));
    // Guards the checks above: if both languages had the same title, the first of them would pass
    // without any redraw.
    EXPECT_NE(L10n::s("sidebar.extract.title", AppLanguage::zhHans),
              L10n::s("sidebar.extract.title", AppLanguage::en));
}

TEST_F(MainWindowViewTest, TheSidebarIsReachableFromTheKeyboard) {
    PageLog log;
    show(countingPages(log));
    view->activateWindow();
    buttons()[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), buttons()[1]);
    QTest::keyClick(buttons()[1], Qt::Key_Tab);
    // Space on a focused button is a click, so the second Tab having reached the history button
    // shows in the mode.
    QTest::keyClick(buttons()[2], Qt::Key_Space);
    EXPECT_EQ(model->mode(), Model::Mode::history);
}

// After a page switch the keyboard is in the page the user went to, not on the sidebar button
// of the page that was left.
TEST_F(MainWindowViewTest, TheKeyboardFollowsToThePageSwitchedTo) {
    show(MainWindowPages::standard());
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    // The window opens on extract, row 0, so starting with 1 and ending with 0 makes each step a
    // real mode change.
    for (int i : {1, 2, 0}) {
        buttons()[size_t(i)]->setFocus(Qt::TabFocusReason);
        QTest::keyClick(buttons()[size_t(i)], Qt::Key_Space);
        QWidget* focus = QApplication::focusWidget();
        // focusWidget() is null when nothing has the keyboard, and the lines below dereference it.
        ASSERT_TRUE(focus) << i;
        EXPECT_TRUE(view->page()->isAncestorOf(focus))
            << i << " " << focus->metaObject()->className();
    }
}
