#include "ui/update/UpdatePage.h"
#include "support/OwnProcess.h"

#include "BuildInfo.h"

#include "model/ModelTestSupport.h"
#include "model/TestHttpServer.h"
#include "model/UpdateCheckerTestAccess.h"
#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/style/QVStyle.h"
#include "ui/style/ThinScrollStyle.h"
#include "ui/update/UpdatePageParts.h"
#include "ui/window/LanguageChange.h"
#include "ui/window/MainWindowView.h"

#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>

using namespace modeltest;

namespace {

using CheckerAccess = UpdateCheckerTestAccess;
using State = UpdateCheckState;

QByteArray plist(const QList<std::pair<QString, QString>>& texts) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (const auto& [key, value] : texts)
        out += "<key>" + key.toHtmlEscaped().toUtf8() + "</key><string>" +
               value.toHtmlEscaped().toUtf8() + "</string>";
    return out + "</dict></plist>\n";
}

// The per-user update settings; this build counts as build 5 throughout.
void writeSettings(const QList<std::pair<QString, QString>>& more) {
    QList<std::pair<QString, QString>> texts{{"VersionCheck", "5"}};
    texts += more;
    testsupport::writeFile(
        platform::Locations::configFolder() + QStringLiteral("/StringMessage.plist"), plist(texts));
}

class UpdatePageTest : public ModelTest {
public:
    void SetUp() override {
        ModelTest::SetUp();
        ThinScrollStyle::install();
        AppLanguages::setSaved(AppLanguage::en);
        // The model hands a web page to the desktop only when some program opens web pages.
        testsupport::installDesktopOpener({"x-scheme-handler/https", "x-scheme-handler/http"});
        makeModel();
        MainWindowPages pages;
        pages.updatePage = [](ArchiveWorkspaceModel& model, QWidget* parent) -> QWidget* {
            return UpdatePage::forModel(model, parent);
        };
        view = std::make_unique<MainWindowView>(model.get(), pages, new QWidget);
        view->resize(MainWindowView::kMinimumWidth, MainWindowView::kMinimumHeight);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override {
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ModelTest::TearDown();
    }

    ArchiveWorkspaceModel& workspace() { return *model; }
    UpdateChecker& checker() { return *model->updateChecker(); }

    // Opens the sheet as the menu command does; the page starts its check at once.
    UpdatePage* open() {
        model->setShowUpdateCheck(true);
        EXPECT_TRUE(waitUntil([&] { return page() && page()->isVisible(); }));
        EXPECT_EQ(checker().state(), State::checking());
        return page();
    }
    UpdatePage* page() const {
        return view->updateSheet() ? view->updateSheet()->findChild<UpdatePage*>() : nullptr;
    }
    bool sheetClosed() const { return !view->updateSheet() && !model->showUpdateCheck(); }
    bool settled() { return checker().state() != State::checking(); }

    // The card the page shows now: "statusBlock", "failedBlock" or "availableBlock".
    QString card() const {
        for (const char* name : {"statusBlock", "failedBlock", "availableBlock"}) {
            const auto found = page()->findChildren<QWidget*>(QLatin1String(name));
            for (QWidget* widget : found) {
                if (widget->isVisibleTo(page()))
                    return QLatin1String(name);
            }
        }
        return {};
    }
    // Every text shown in the scrolling content, in reading order.
    QStringList contentTexts() const {
        QStringList texts;
        for (QWidget* widget : page()->scrollArea()->widget()->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(page()))
                continue;
            if (auto* text = qobject_cast<ElidedLabel*>(widget))
                texts << text->text();
            else if (auto* label = qobject_cast<QLabel*>(widget))
                texts << label->text();
        }
        return texts;
    }
    // The visible button named `name` (its text, or for a symbol button its help text).
    template <typename T = QAbstractButton> T* button(const char* key) const {
        const QString name = L10n::s(QString::fromLatin1(key));
        for (T* candidate : page()->findChildren<T*>()) {
            if (candidate->isVisibleTo(page()) &&
                (candidate->text() == name || candidate->accessibleName() == name))
                return candidate;
        }
        return nullptr;
    }
    // The controls the keyboard can reach that a screen reader (reading the accessibility
    // interface) could not name.
    QStringList unnamedControls() const {
        QStringList unnamed;
        for (QWidget* control : page()->findChildren<QWidget*>()) {
            if (!(control->focusPolicy() & Qt::TabFocus) || !control->isVisibleTo(page()))
                continue;
            QAccessibleInterface* access = QAccessible::queryAccessibleInterface(control);
            if (!access || access->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << QString::fromLatin1(control->metaObject()->className());
        }
        return unnamed;
    }
    // What a screen reader reads of a dialog as it opens: its name, then the texts inside it,
    // walked through the accessibility tree. A widget that is no text is not read.
    static QStringList readAsText(QWidget* dialog) {
        QStringList read;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            if (node->state().invisible)
                return;
            if (node->role() == QAccessible::StaticText)
                read << node->text(QAccessible::Name);
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(dialog);
        read << root->text(QAccessible::Name);
        for (int i = 0; i < root->childCount(); ++i)
            walk(root->child(i));
        return read;
    }
    bool spinning() const {
        const auto spinners = page()->findChildren<updateui::Spinner*>();
        return std::any_of(spinners.cbegin(), spinners.cend(),
                           [](updateui::Spinner* s) { return s->isSpinning(); });
    }

    std::unique_ptr<MainWindowView> view;
    TestHttpServer server;
};

} // namespace

// The check running, then its outcome; closing and reopening starts a fresh check that shows
// the running state again before its own outcome.
TEST_F(UpdatePageTest, ShowsTheRunningCheckThenItsOutcomeAndChecksAgainOnEveryOpening) {
    writeSettings({{"IniURL", server.url()}});
    for (int opening = 0; opening < 2; ++opening) {
        server.enqueue({200, plist({{"VersionCheck", "5"}}), {}, false, true});
        open();
        ASSERT_TRUE(waitUntil([&] { return server.requests().size() == opening + 1; }));
        EXPECT_EQ(card(), "statusBlock");
        EXPECT_EQ(contentTexts(),
                  QStringList({L10n::s("update.checking"), L10n::s("update.checking.body")}));
        EXPECT_TRUE(spinning());
        // The header names this build's own version.
        const auto labels = page()->findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(), [](QLabel* label) {
            return label->text() ==
                   L10n::format("update.currentVersion", QString::fromUtf8(BuildInfo::version));
        }));
        // While checking the footer offers only to close.
        EXPECT_TRUE(button<QPushButton>("common.close"));
        EXPECT_FALSE(button("update.installNow"));
        EXPECT_FALSE(button("update.later"));

        server.release();
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        EXPECT_EQ(checker().state(), State::upToDate());
        EXPECT_EQ(contentTexts(), QStringList({L10n::s("update.upToDate.title"),
                                               L10n::format("update.upToDate.body",
                                                            UpdatePage::currentVersionText())}));
        EXPECT_FALSE(spinning());
        button<QPushButton>("common.close")->click();
        ASSERT_TRUE(waitUntil([&] { return sheetClosed(); }));
    }
}

// The published version and notes are shown as the server wrote them, never read as markup,
// in the order of their numbers, twins included; without notes there is no notes card.
TEST_F(UpdatePageTest, AnAvailableUpdateShowsItsVersionAndNotesAsPlainText) {
    const struct {
        const char* name;
        QByteArray file;
        QStringList shown;
    } cases[] = {
        {"notes",
         plist({{"VersionCheck", "6"},
                {"Version", "2.0 <b>beta</b>"},
                {"10", "last"},
                {"2", "same"},
                {"1", "same"},
                {"3", "<a href='x'>link</a> &amp;"}}),
         {L10n::format("update.available.title", "2.0 <b>beta</b>"),
          L10n::format("update.available.from", UpdatePage::currentVersionText()),
          L10n::s("update.available.whatsNew"), "same", "same", "<a href='x'>link</a> &amp;",
          "last"}},
        {"no notes",
         plist({{"VersionCheck", "7"}}),
         {L10n::format("update.available.title", "7"),
          L10n::format("update.available.from", UpdatePage::currentVersionText())}},
    };
    writeSettings({{"IniURL", server.url()}});
    for (const auto& c : cases) {
        server.serve(c.file);
        open();
        ASSERT_TRUE(waitUntil([&] { return settled(); })) << c.name;
        EXPECT_EQ(card(), "availableBlock") << c.name;
        EXPECT_EQ(contentTexts(), c.shown) << c.name;
        for (QLabel* label : page()->findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        // The footer offers the download and a way out, not the plain close button.
        EXPECT_TRUE(button("update.installNow")) << c.name;
        EXPECT_TRUE(button("update.later")) << c.name;
        EXPECT_FALSE(button<QPushButton>("common.close")) << c.name;
        button("update.later")->click();
        ASSERT_TRUE(waitUntil([&] { return sheetClosed(); })) << c.name;
    }
    EXPECT_TRUE(desktop->links.isEmpty());
}

// A server may publish any number of notes of any length: the page makes rows for a bounded
// number and sums up the rest, and cuts a note that would fill pages.
TEST_F(UpdatePageTest, ManyNotesShowTheFirstOnesAndHowManyMore) {
    const int count = 10000;
    QList<std::pair<QString, QString>> texts{{"VersionCheck", "6"}, {"Version", "2.0"}};
    const QString longNote(UpdatePage::kMaximumNoteLength + 500, QLatin1Char('n'));
    texts.append({"1", longNote});
    for (int i = 2; i <= count; ++i)
        texts.append({QString::number(i), QStringLiteral("note %1").arg(i)});
    writeSettings({{"IniURL", server.url()}});
    server.serve(plist(texts));
    open();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    ASSERT_EQ(card(), "availableBlock");

    QStringList expected{L10n::format("update.available.title", "2.0"),
                         L10n::format("update.available.from", UpdatePage::currentVersionText()),
                         L10n::s("update.available.whatsNew"),
                         longNote.left(UpdatePage::kMaximumNoteLength) + QStringLiteral("…")};
    for (int i = 2; i <= UpdatePage::kMaximumShownNotes; ++i)
        expected << QStringLiteral("note %1").arg(i);
    expected << L10n::format("update.available.moreNotes",
                             qint64(count - UpdatePage::kMaximumShownNotes));
    EXPECT_EQ(contentTexts(), expected);

    // The sheet still answers at once.
    button("update.later")->click();
    EXPECT_TRUE(waitUntil([&] { return sheetClosed(); }));
}

// One note past the shown ones is summed up in the singular.
TEST_F(UpdatePageTest, OneNoteMoreIsSummedUpInTheSingular) {
    QList<std::pair<QString, QString>> texts{{"VersionCheck", "6"}, {"Version", "2.0"}};
    for (int i = 1; i <= UpdatePage::kMaximumShownNotes + 1; ++i)
        texts.append({QString::number(i), QStringLiteral("note %1").arg(i)});
    writeSettings({{"IniURL", server.url()}});
    server.serve(plist(texts));
    open();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    ASSERT_EQ(card(), "availableBlock");
    EXPECT_EQ(contentTexts().last().toStdString(), "And 1 more change.");
}

// Each failure shows its own title and body with a retry, which runs a new check that shows
// the running state and then its own outcome.
TEST_F(UpdatePageTest, FailuresShowTheirReasonAndRetryChecksAgain) {
    const struct {
        const char* name;
        std::function<void(UpdatePageTest&)> arrange;
        UpdateCheckFailure failure;
        const char* title;
        const char* body;
    } cases[] = {
        {"no version file address", [](UpdatePageTest&) { writeSettings({}); },
         UpdateCheckFailure::malformedConfig, "update.malformed.title", "update.malformed.body"},
        {"not a version file",
         [](UpdatePageTest& t) {
             writeSettings({{"IniURL", t.server.url()}});
             t.server.serve("<html>maintenance</html>");
         },
         UpdateCheckFailure::malformedConfig, "update.malformed.title", "update.malformed.body"},
        {"404",
         [](UpdatePageTest& t) {
             writeSettings({{"IniURL", t.server.url()}});
             t.server.enqueue({404, plist({{"VersionCheck", "9"}})});
         },
         UpdateCheckFailure::serverUnreachable, "update.server.title", "update.server.body"},
        {"nothing listening",
         [](UpdatePageTest&) {
             writeSettings({{"IniURL", TestHttpServer::refusedUrl()}});
         },
         UpdateCheckFailure::serverUnreachable, "update.server.title", "update.server.body"},
        // No network cannot be brought about on a test machine: the checker is told it.
        {"no network", [](UpdatePageTest&) { writeSettings({}); }, UpdateCheckFailure::noNetwork,
         "update.noNetwork.title", "update.noNetwork.body"},
    };
    for (const auto& c : cases) {
        c.arrange(*this);
        open();
        ASSERT_TRUE(waitUntil([&] { return settled(); })) << c.name;
        if (c.failure == UpdateCheckFailure::noNetwork)
            CheckerAccess::setState(checker(), State::failed(c.failure));
        ASSERT_EQ(checker().state(), State::failed(c.failure)) << c.name;
        EXPECT_EQ(card(), "failedBlock") << c.name;
        EXPECT_EQ(contentTexts(), QStringList({L10n::s(c.title), L10n::s(c.body)})) << c.name;
        EXPECT_TRUE(button<QPushButton>("common.close")) << c.name;
        EXPECT_FALSE(button("update.installNow")) << c.name;

        writeSettings({{"IniURL", server.url()}});
        server.enqueue({200, plist({{"VersionCheck", "6"}}), {}, false, true});
        const qsizetype asked = server.requests().size();
        QTest::mouseClick(button<QPushButton>("update.retry"), Qt::LeftButton);
        EXPECT_EQ(checker().state(), State::checking()) << c.name;
        EXPECT_EQ(card(), "statusBlock") << c.name;
        ASSERT_TRUE(waitUntil([&] { return server.requests().size() == asked + 1; })) << c.name;
        server.release();
        ASSERT_TRUE(waitUntil([&] { return settled(); })) << c.name;
        EXPECT_EQ(card(), "availableBlock") << c.name;
        // The focus left with the retry button; it is on the install button now, not lost.
        EXPECT_EQ(QApplication::focusWidget(), button("update.installNow")) << c.name;
        button("update.later")->click();
        ASSERT_TRUE(waitUntil([&] { return sheetClosed(); })) << c.name;
    }
}

// The install button hands the download page to the model, which gives the desktop web pages
// only: a settings file naming anything else leaves the built-in page. The sheet closes.
TEST_F(UpdatePageTest, InstallOpensOnlyAWebDownloadPageAndCloses) {
    // GLib reads the user's folders once per process.
    if (!testsupport::runsInAProcessOfItsOwn())
        return;
    const struct {
        const char* updateURL;
        const char* opened; // nullptr: the built-in page
    } cases[] = {
        {"https://downloads.example.org/brimvale?from=app",
         "https://downloads.example.org/brimvale?from=app"},
        {"http://mirror.example.net/get", "http://mirror.example.net/get"},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"smb://share.example/brimvale.deb", nullptr},
        {"https://bad host.example/", nullptr},
    };
    std::optional<QUrl> builtIn;
    for (const auto& c : cases) {
        writeSettings({{"IniURL", server.url()}, {"UpdateURL", c.updateURL}});
        server.serve(plist({{"VersionCheck", "6"}}));
        open();
        ASSERT_TRUE(waitUntil([&] { return settled(); })) << c.updateURL;
        desktop->links.clear();
        QTest::mouseClick(button("update.installNow"), Qt::LeftButton);
        ASSERT_EQ(desktop->links.size(), 1) << c.updateURL;
        const QUrl opened = desktop->links.constFirst();
        if (c.opened) {
            EXPECT_EQ(opened, QUrl(QString::fromLatin1(c.opened))) << c.updateURL;
        } else {
            EXPECT_TRUE(opened.scheme() == "https" || opened.scheme() == "http") << c.updateURL;
            EXPECT_FALSE(opened.host().isEmpty()) << c.updateURL;
            if (builtIn) {
                EXPECT_EQ(opened, *builtIn) << c.updateURL;
            }
            builtIn = opened;
        }
        EXPECT_TRUE(waitUntil([&] { return sheetClosed(); })) << c.updateURL;
    }
}

// However the sheet is closed while the check runs, the check is dropped: its late answer
// changes nothing, and the state stays "checking" until the next opening.
TEST_F(UpdatePageTest, ClosingWhileCheckingDropsTheCheck) {
    const struct {
        const char* name;
        std::function<void(UpdatePageTest&)> close;
    } closers[] = {
        {"footer", [](UpdatePageTest& t) { t.button<QPushButton>("common.close")->click(); }},
        {"header",
         [](UpdatePageTest& t) {
             QTest::mouseClick(t.button<updateui::CircleCloseButton>("common.close"),
                               Qt::LeftButton);
         }},
        {"Escape",
         [](UpdatePageTest& t) { QTest::keyClick(t.view->updateSheet(), Qt::Key_Escape); }},
        {"the model", [](UpdatePageTest& t) { t.workspace().setShowUpdateCheck(false); }},
    };
    writeSettings({{"IniURL", server.url()}});
    for (const auto& c : closers) {
        server.enqueue({200, plist({{"VersionCheck", "6"}}), {}, false, true});
        const qsizetype asked = server.requests().size();
        open();
        ASSERT_TRUE(waitUntil([&] { return server.requests().size() == asked + 1; })) << c.name;
        ASSERT_TRUE(checker().currentTask()) << c.name;
        const auto task = checker().currentTask();
        c.close(*this);
        ASSERT_TRUE(waitUntil([&] { return sheetClosed(); })) << c.name;
        EXPECT_TRUE(task->isCancelled()) << c.name;
        EXPECT_FALSE(checker().currentTask()) << c.name;
        server.release();
        ASSERT_TRUE(waitUntil([&] { return !CheckerAccess::awaitsReplies(checker()); })) << c.name;
        QCoreApplication::processEvents();
        EXPECT_EQ(checker().state(), State::checking()) << c.name;
    }
}

// Long texts wrap inside their cards, a word too long for a line included; when the cards are
// taller than the space between the dividers the content scrolls, and the header and footer
// stay where they are.
TEST_F(UpdatePageTest, LongNotesWrapAndScrollBetweenAFixedHeaderAndFooter) {
    QList<std::pair<QString, QString>> file{{"VersionCheck", "6"}, {"Version", "3.0"}};
    file.append({"1", QString(300, QLatin1Char('x'))});
    for (int i = 2; i <= 30; ++i)
        file.append({QString::number(i), QStringLiteral("Note %1 says a fair amount about what "
                                                        "changed, so that it needs more than one "
                                                        "line in the card.")
                                             .arg(i)});
    writeSettings({{"IniURL", server.url()}});
    server.serve(plist(file));
    open();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(page()->size(), QSize(UpdatePage::kWidth, UpdatePage::kHeight));
    QScrollArea* scroll = page()->scrollArea();
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    const int lineHeight = QFontMetrics(QVStyle::font(12)).lineSpacing();
    for (auto* text : page()->findChildren<ElidedLabel*>()) {
        if (!text->isVisibleTo(page()))
            continue;
        EXPECT_LE(text->mapTo(scroll->widget(), QPoint(text->width(), 0)).x(),
                  scroll->viewport()->width())
            << text->text().toStdString();
        if (text->text().startsWith(QLatin1String("xxx"))) {
            EXPECT_EQ(text->displayedText().remove('\n'), text->text());
            EXPECT_GE(text->height(), 2 * lineHeight);
        }
    }
    QAbstractButton* install = button("update.installNow");
    const QRect footerBefore(install->mapTo(page(), QPoint()), install->size());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(QRect(install->mapTo(page(), QPoint()), install->size()), footerBefore);
    EXPECT_LE(footerBefore.bottom(), page()->height());
    EXPECT_TRUE(scroll->focusPolicy() & Qt::TabFocus) << "notes this long scroll from the keys";
    EXPECT_EQ(unnamedControls(), QStringList());
}

// The page speaks the interface language, and follows a change at once.
TEST_F(UpdatePageTest, FollowsTheInterfaceLanguage) {
    writeSettings({});
    open();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    model->setAppLanguage(AppLanguage::zhHans);
    const QString title = L10n::s("update.title", AppLanguage::zhHans);
    ASSERT_NE(title, L10n::s("update.title", AppLanguage::en));
    const auto labels = page()->findChildren<QLabel*>();
    EXPECT_TRUE(
        std::any_of(labels.cbegin(), labels.cend(), [&](QLabel* l) { return l->text() == title; }));
    EXPECT_EQ(contentTexts(), QStringList({L10n::s("update.malformed.title", AppLanguage::zhHans),
                                           L10n::s("update.malformed.body", AppLanguage::zhHans)}));
    EXPECT_TRUE(button<QPushButton>("update.retry"));
    EXPECT_TRUE(button<QPushButton>("common.close"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(page()->scrollArea())->text(QAccessible::Name),
              title);
    EXPECT_EQ(unnamedControls(), QStringList());
}

// The sheet's result is text a screen reader reads with the sheet, in the interface language:
// its name, then the result's title and explanation (a reader reads a dialog's texts as it
// opens).
TEST_F(UpdatePageTest, TheResultIsReadWithTheSheet) {
    writeSettings({});
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans, AppLanguage::de}) {
        model->setAppLanguage(language);
        open();
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        const QStringList read = readAsText(view->updateSheet());
        ASSERT_FALSE(read.isEmpty());
        EXPECT_EQ(read.first(), L10n::s("menu.checkUpdate", language));
        const qsizetype title = read.indexOf(L10n::s("update.malformed.title", language));
        EXPECT_GE(title, 0) << read.join(" | ").toStdString();
        EXPECT_GT(read.indexOf(L10n::s("update.malformed.body", language)), title)
            << read.join(" | ").toStdString();
        button<QPushButton>("common.close")->click();
        ASSERT_TRUE(waitUntil([&] { return sheetClosed(); }));
    }
}
