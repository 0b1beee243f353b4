/*
 * Checks, for a user with only a keyboard, that focus comes back to the right control or row once
 * a prompt or preview has closed. The table of roads at the end supplies the steps, and one
 * parameterised test walks each of them: prepare, focus the opener, queue the answers, press the
 * key, wait, compare. An event filter on the application answers the dialogs from that queue, so
 * the answers have to be in place before the key is pressed.
 */
#include "AppTestSupport.h"
#include "ShellWithModel.h"

#include "model/HistoryStore.h"
#include "model/ModelTestSupport.h"
#include "platform/widgets/QtPrompts.h"
#include "support/AccessibilityEvents.h"
#include "support/RowMark.h"
#include "ui/FilePreviewer.h"
#include "ui/compress/CompressPage.h"
#include "ui/compress/CompressTablePanel.h"
#include "ui/controls/DropTargetView.h"
#include "ui/controls/RoundActionButton.h"
#include "ui/extract/ArchiveTablePanel.h"
#include "ui/extract/ExtractPage.h"
#include "ui/extract/ExtractPageToolbar.h"
#include "ui/history/HistoryPage.h"
#include "ui/settings/SettingsPage.h"
#include "ui/style/FocusRing.h"
#include "ui/window/MainWindowView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

using apptest::waitUntil;
using Mode = ArchiveWorkspaceModel::Mode;

namespace {

// Where the keyboard should be once a prompt has closed: a control, or a row of a table.
struct Spot {
    QWidget* widget = nullptr;
    // Read only when the widget is a row table; -1 stands for a plain control.
    int row = -1;
};

// Answers the program's own dialogs as a user at the keyboard does, in the order they come up.
class ScriptedUser : public QObject {
public:
    using Answer = std::function<void(QDialog*)>;

    // A filter on the application object sees the events of all objects in the main thread, so
    // dialogs need not be known beforehand.
    ScriptedUser() { qApp->installEventFilter(this); }
    ~ScriptedUser() override { qApp->removeEventFilter(this); }

    std::deque<Answer> answers;
    int answered = 0;

    // Types a path where a file dialog takes a name, then Return.
    static Answer typePath(const QString& path) {
        return [path](QDialog* dialog) {
            // fileNameEdit is the object name in Qt's own file dialog; a native one has no such
            // child and fails here.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name) << "not a file dialog";
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
        };
    }
    static Answer typePassword(const QString& password) {
        return [password](QDialog* dialog) {
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("passwordField"));
            ASSERT_TRUE(field) << "not the password prompt";
            QTest::keyClicks(field, password);
            QTest::keyClick(field, Qt::Key_Return);
        };
    }
    static Answer pressEscape() {
        return [](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); };
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(watched);
        // A dialog gets Show again when it is hidden and shown, so the property makes sure it
        // takes one answer. The filter gives false throughout, and the dialog still gets its
        // event.
        if (event->type() != QEvent::Show || !dialog || dialog->property(kSeen).toBool())
            return false;
        dialog->setProperty(kSeen, true);
        answerOnceActive(dialog);
        return false;
    }

private:
    // Once the dialog has the keyboard, as a user waits to see it before typing.
    void answerOnceActive(QDialog* dialog) {
        // Zero delay lets the Show event finish first. The dialog is the timer's context, so
        // nothing runs if it is destroyed meanwhile.
        QTimer::singleShot(0, dialog, [this, dialog] {
            if (!dialog->isVisible())
                return;
            if (!dialog->isActiveWindow()) {
                answerOnceActive(dialog);
                return;
            }
            // Rejecting the dialog keeps a modal loop from holding the test after the failure is
            // noted.
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected dialog " << dialog->windowTitle().toStdString();
                dialog->reject();
                return;
            }
            // Taken off the queue and counted before it runs: the answer may close this dialog and
            // bring up the next one while it is still on the stack, and that one must find its own
            // answer in front.
            Answer answer = std::move(answers.front());
            answers.pop_front();
            ++answered;
            answer(dialog);
        });
    }

    static constexpr const char* kSeen = "scriptedUserSaw";
};

class FocusReturn;

// One road the user takes with the keyboard alone: what is there before, the key on the control
// that opens a prompt, the answers to the dialogs that come, and where the keyboard is to be
// once they are gone.
struct Road {
    // Becomes the test's name, so letters, digits and underscores only, and no two alike.
    const char* name;
    std::function<void(FocusReturn&)> prepare;
    std::function<QWidget*(FocusReturn&)> opener;
    Qt::Key key;
    // Null when no dialog is expected; one that comes all the same is a failure.
    std::function<std::vector<ScriptedUser::Answer>(FocusReturn&)> answers;
    // Polled until it gives true, so it may also act, as the Preview road does by pressing Escape
    // from here.
    std::function<bool(FocusReturn&)> done;
    // Asked after the prompts are gone, since the control may not exist before: opening an archive
    // from the drop target puts the keyboard in the archive table.
    std::function<Spot(FocusReturn&)> expected;
};

class FocusReturn : public ActiveShell, public ::testing::WithParamInterface<Road> {
public:
    using ShellWithModel::model;

    void SetUp() override {
        ActiveShell::SetUp();
        sample = modeltest::makeSourceTree();
        archive =
            testsupport::makeTempDir(QStringLiteral("archives")) + QStringLiteral("/sample.7z");
        modeltest::makeArchive(archive, sample, {QStringLiteral("-t7z")});
        destination = testsupport::makeTempDir(QStringLiteral("out"));
    }
    void TearDown() override {
        // The previewer is shared by the whole process, and its panel would otherwise stay open
        // into the next test.
        if (QWidget* panel = FilePreviewer::shared().panel())
            panel->close();
        EXPECT_TRUE(waitUntil([this] { return !model->isWorking(); }));
        ShellWithModel::TearDown();
    }
    std::shared_ptr<platform::Prompts> promptsForModel() override {
        // Real Qt dialogs, so that focus truly leaves the window and the scripted user has
        // something to answer.
        return std::make_shared<platform::QtPrompts>();
    }

    using ActiveShell::window;
    // qobject_cast gives null while another page is shown, so these four are for use once the mode
    // that shows the page is set.
    ExtractPage* extractPage() const { return qobject_cast<ExtractPage*>(view()->page()); }
    CompressPage* compressPage() const { return qobject_cast<CompressPage*>(view()->page()); }
    SettingsPage* settingsPage() const { return qobject_cast<SettingsPage*>(view()->page()); }
    HistoryPage* historyPage() const { return qobject_cast<HistoryPage*>(view()->page()); }
    ArchiveTableView* archiveTable() const { return extractPage()->table()->view(); }

    void openArchive(const QString& path) {
        // Waits for the coroutine while the event loop runs. A failed assertion below leaves only
        // this function, not the road that called it.
        QCoro::waitFor(model->openArchive(path));
        ASSERT_TRUE(
            waitUntil([this] { return !model->entries().isEmpty() && !model->isWorking(); }));
        apptest::settle();
    }
    int rowOf(const QString& name) const {
        const QList<ArchiveBrowserRow>& rows = extractPage()->table()->rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).name == name)
                return i;
        }
        return -1;
    }

    ScriptedUser user;
    bool previewClosed = false;
    QString sample;
    QString archive;
    QString destination;
};

TEST_P(FocusReturn, TheKeyboardComesBackWhereTheUserWas) {
    const Road& road = GetParam();
    if (road.prepare)
        road.prepare(*this);
    QWidget* opener = road.opener(*this);
    ASSERT_TRUE(opener);
    // Tab as the reason makes this keyboard focus, the kind for which the ring is checked below.
    opener->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(opener->hasFocus());
    if (road.answers) {
        for (ScriptedUser::Answer& answer : road.answers(*this))
            user.answers.push_back(std::move(answer));
    }

    testsupport::AccessibilityEvents focusNotices;
    QTest::keyClick(opener, road.key);
    // The order matters: done is not called while answers are left, and it may act on the panel. A
    // working model or an open modal dialog could still move the focus.
    ASSERT_TRUE(waitUntil([&] {
        return user.answers.empty() && road.done(*this) && !model->isWorking() &&
               !QApplication::activeModalWidget();
    }));
    // Focus may be given back from the event loop after the dialog is gone, so what is already
    // queued runs before the comparison.
    apptest::runTimersDueWithin(0);

    const Spot expected = road.expected(*this);
    ASSERT_TRUE(expected.widget);
    EXPECT_EQ(QApplication::activeWindow(), window()) << "the window is not active again";
    QWidget* focus = QApplication::focusWidget();
    EXPECT_EQ(focus, expected.widget)
        << "focus on " << (focus ? focus->metaObject()->className() : "nothing") << " "
        << (focus ? focus->accessibleName().toStdString() : "");
    QAccessibleInterface* read = focusNotices.focused();
    ASSERT_TRUE(read) << "nothing said";
    if (auto* table = qobject_cast<RowTableView*>(expected.widget)) {
        EXPECT_EQ(table->currentIndex().row(), expected.row);
        EXPECT_TRUE(testsupport::showsRowMark(table, expected.row)) << "no mark on the current row";
        ASSERT_TRUE(read->tableCellInterface()) << "a screen reader reads the table, not a row";
        EXPECT_EQ(read->tableCellInterface()->rowIndex(), expected.row);
    } else {
        EXPECT_EQ(read->object(), expected.widget);
        // A row of the history marks itself whenever it has the keyboard.
        if (!qobject_cast<HistoryRecordRow*>(expected.widget)) {
            EXPECT_TRUE(ui::hasKeyboardFocus(expected.widget)) << "no ring";
        }
    }

    // Tab goes on from there.
    QWidget* before = QApplication::focusWidget();
    ASSERT_TRUE(before);
    // Focus can look right and still be a dead end; Tab has to leave it and stay within the
    // window.
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), before);
    EXPECT_TRUE(QApplication::focusWidget() && window()->isAncestorOf(QApplication::focusWidget()));
}

using Answers = std::vector<ScriptedUser::Answer>;

const Road roads[] = {
    {"OpenArchiveByPanel", nullptr,
     [](FocusReturn& t) -> QWidget* { return t.extractPage()->dropTarget(); }, Qt::Key_Space,
     [](FocusReturn& t) { return Answers{ScriptedUser::typePath(t.archive)}; },
     [](FocusReturn& t) { return !t.model->entries().isEmpty(); },
     [](FocusReturn& t) {
         return Spot{t.archiveTable(), 0};
     }},
    {"AddFolder", [](FocusReturn& t) { t.model->setMode(Mode::compress); },
     [](FocusReturn& t) -> QWidget* { return t.compressPage()->dropTarget(); }, Qt::Key_Space,
     [](FocusReturn& t) { return Answers{ScriptedUser::typePath(t.sample)}; },
     [](FocusReturn& t) { return !t.model->compressionSources().isEmpty(); },
     [](FocusReturn& t) {
         // Without a panel the spot's widget is null, and the test's own assertion reports it
         // instead of a crash here.
         CompressTablePanel* panel = t.compressPage()->tablePanel();
         return Spot{panel ? panel->table() : nullptr, 0};
     }},
    {"ChooseDefaultFolder", [](FocusReturn& t) { t.model->setMode(Mode::settings); },
     [](FocusReturn& t) -> QWidget* { return t.settingsPage()->chooseButton(); }, Qt::Key_Space,
     [](FocusReturn& t) { return Answers{ScriptedUser::typePath(t.destination)}; },
     [](FocusReturn& t) { return t.user.answered == 1; },
     [](FocusReturn& t) { return Spot{t.settingsPage()->chooseButton()}; }},
    // Inside a folder, so that the toolbar's Back button could take the keyboard.
    {"ExtractionComplete",
     [](FocusReturn& t) {
         t.openArchive(t.archive);
         t.extractPage()->navigate(QStringLiteral("docs/"));
     },
     [](FocusReturn& t) -> QWidget* { return t.extractPage()->toolbar()->extractAllButton(); },
     Qt::Key_Space,
     [](FocusReturn& t) {
         // The first dialog takes the folder and the second is dismissed with Escape, which is why
         // done waits for two answered dialogs.
         return Answers{ScriptedUser::typePath(t.destination), ScriptedUser::pressEscape()};
     },
     [](FocusReturn& t) { return t.user.answered == 2; },
     [](FocusReturn& t) { return Spot{t.extractPage()->toolbar()->extractAllButton()}; }},
    {"Preview",
     [](FocusReturn& t) {
         t.openArchive(t.archive);
         t.archiveTable()->setCurrentRow(t.rowOf(QStringLiteral("notes.txt")));
     },
     [](FocusReturn& t) -> QWidget* { return t.archiveTable(); }, Qt::Key_Return, nullptr,
     [](FocusReturn&) {
         // The user reads it and closes it with Escape.
         QWidget* panel = FilePreviewer::shared().panel();
         // False keeps the test waiting. Escape goes out only once the panel is active, when a
         // user could press it.
         if (!panel || !panel->isVisible() || !panel->isActiveWindow())
             return false;
         QTest::keyClick(panel, Qt::Key_Escape);
         return !panel->isVisible();
     },
     [](FocusReturn& t) {
         return Spot{t.archiveTable(), t.rowOf(QStringLiteral("notes.txt"))};
     }},
    // Closed the moment it shows, before the keyboard is back from the work: the window comes
    // to the front with nothing holding its keyboard.
    {"PreviewClosedAtOnce",
     [](FocusReturn& t) {
         t.openArchive(t.archive);
         t.archiveTable()->setCurrentRow(t.rowOf(QStringLiteral("notes.txt")));
         // Connected after the archive is open, so that its work does not count. The signal also
         // comes when the preview's work starts; the check skips that and closes the panel at an
         // end of work that finds it visible.
         QObject::connect(t.model, &ArchiveWorkspaceModel::isWorkingChanged, &t.user, [&t] {
             QWidget* panel = FilePreviewer::shared().panel();
             if (t.model->isWorking() || !panel || !panel->isVisible())
                 return;
             panel->close();
             t.previewClosed = true;
         });
     },
     [](FocusReturn& t) -> QWidget* { return t.archiveTable(); }, Qt::Key_Return, nullptr,
     [](FocusReturn& t) { return t.previewClosed; },
     [](FocusReturn& t) {
         return Spot{t.archiveTable(), t.rowOf(QStringLiteral("notes.txt"))};
     }},
    {"PasswordPrompt",
     [](FocusReturn& t) {
         // Replaces the fixture's archive; the answers are made after this step and so type the
         // new path.
         t.archive =
             testsupport::makeTempDir(QStringLiteral("locked")) + QStringLiteral("/locked.7z");
         // -mhe=on encrypts the 7z headers too, so even listing the names needs the password and
         // opening has to prompt.
         modeltest::makeArchive(t.archive, t.sample,
                                {QStringLiteral("-t7z"), QStringLiteral("-mhe=on")},
                                QStringLiteral("secret"));
     },
     [](FocusReturn& t) -> QWidget* { return t.extractPage()->dropTarget(); }, Qt::Key_Space,
     [](FocusReturn& t) {
         return Answers{ScriptedUser::typePath(t.archive),
                        ScriptedUser::typePassword(QStringLiteral("secret"))};
     },
     [](FocusReturn& t) { return !t.model->entries().isEmpty(); },
     [](FocusReturn& t) {
         return Spot{t.archiveTable(), 0};
     }},
    {"CompressionSheetEscaped",
     [](FocusReturn& t) {
         t.model->setMode(Mode::compress);
         t.model->addCompressionSources({t.sample});
     },
     [](FocusReturn& t) -> QWidget* { return t.compressPage()->startButton(); }, Qt::Key_Space,
     [](FocusReturn&) { return Answers{ScriptedUser::pressEscape()}; },
     [](FocusReturn& t) { return t.user.answered == 1; },
     [](FocusReturn& t) { return Spot{t.compressPage()->startButton()}; }},
    {"LastHistoryRowRemoved",
     [](FocusReturn& t) {
         // Two records, so that one row is left to take the keyboard when the last is deleted: the
         // store goes from 2 records to 1, and the row at index 0 is the spot.
         t.model->historyStore()->add(HistoryStore::Action::extraction, QStringLiteral("/a.zip"));
         t.model->historyStore()->add(HistoryStore::Action::compression, QStringLiteral("/b.7z"));
         t.model->setMode(Mode::history);
     },
     [](FocusReturn& t) -> QWidget* { return t.historyPage()->rows().last()->deleteButton(); },
     Qt::Key_Space, nullptr,
     [](FocusReturn& t) { return t.model->historyStore()->records().size() == 1; },
     [](FocusReturn& t) { return Spot{t.historyPage()->rows().value(0)}; }},
};

INSTANTIATE_TEST_SUITE_P(AfterAPromptCloses, FocusReturn, ::testing::ValuesIn(roads),
                         [](const ::testing::TestParamInfo<Road>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
