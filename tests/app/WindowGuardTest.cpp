/*
 * Tests two controls over main windows that share one lookup and one numbering: a guard that
 * closes all but the lowest-numbered visible window, and a suppressor that takes main windows off
 * screen until they are restored. Restoring brings back one window and starts a burst in the
 * guard, so a main window that turns up shortly afterwards is closed too. Samples of these actions
 * reach the diagnostics file by way of the event loop, so the tests that read them switch
 * diagnostics on first and then wait. Counters and suppression state are reached through static
 * calls and belong to the whole process, not to one window.
 */
#include "AppTestSupport.h"

#include "app/AppWindows.h"
#include "app/SilentWindowSuppressor.h"
#include "app/SingleMainWindowGuard.h"
#include "app/WindowDiag.h"

#include <gtest/gtest.h>

#include <QMessageBox>

using apptest::makeMainWindow;
using apptest::samplesOf;
using apptest::waitUntil;

namespace {

// Three main windows shown in the order a, b, c, whose numbers are given in another order, so
// the lowest number is not the first window of the list.
struct ThreeWindows {
    std::unique_ptr<QWidget> a = makeMainWindow(QStringLiteral("a"));
    std::unique_ptr<QWidget> b = makeMainWindow(QStringLiteral("b"));
    std::unique_ptr<QWidget> c = makeMainWindow(QStringLiteral("c"));
    ThreeWindows() {
        a->show();
        b->show();
        c->show();
        // The numbers follow the order of these calls, not of creation or showing; swapping them
        // changes which window the guard keeps.
        AppWindows::number(b.get()); // 1
        AppWindows::number(c.get()); // 2
        AppWindows::number(a.get()); // 3
    }
};

} // namespace

TEST(SingleMainWindowGuard, KeepsTheLowestNumberAndClosesTheRest) {
    apptest::switchDiagnostics(true);
    ThreeWindows w;
    // Makes sure the list really starts with a, so that keeping b below cannot be the result of
    // simply keeping the first entry.
    ASSERT_EQ(AppWindows::list().first(), w.a.get());

    EXPECT_EQ(SingleMainWindowGuard::enforce(QStringLiteral("start")), 2);
    EXPECT_TRUE(w.b->isVisible());
    EXPECT_FALSE(w.a->isVisible());
    EXPECT_FALSE(w.c->isVisible());
    EXPECT_EQ(SingleMainWindowGuard::closedExtraWindowCount(), 2);
    // Closed windows are gone for the lookup, also for the hidden-windows form.
    EXPECT_EQ(SingleMainWindowGuard::mainWindows(true), QList<QWidget*>{w.b.get()});

    ASSERT_TRUE(
        waitUntil([] { return !samplesOf(QStringLiteral("guard.closedExtraWindows")).isEmpty(); }));
    const QJsonObject sample =
        samplesOf(QStringLiteral("guard.closedExtraWindows")).first().toObject();
    EXPECT_EQ(sample.value("reason").toString(), QStringLiteral("start"));
    EXPECT_EQ(sample.value("keptWindowNumber").toString(), QStringLiteral("1"));
    // List order, a (3) before c (2), not sorted. These fields are text, while the running total
    // below is a number.
    EXPECT_EQ(sample.value("closedWindowNumbers").toString(), QStringLiteral("3,2"));
    EXPECT_EQ(sample.value("note").toString(),
              QStringLiteral("检测到 3 个主窗口，保留最早的一个、关闭 2 个"));
    EXPECT_EQ(sample.value("closedExtraWindowsSoFar").toInt(), 2);
    EXPECT_EQ(apptest::readJson(WindowDiag::kFileName).value("closedExtraWindows").toInt(), 2);

    // One main window left: nothing more to close.
    EXPECT_EQ(SingleMainWindowGuard::enforce(QStringLiteral("sceneActive")), 0);
    EXPECT_EQ(SingleMainWindowGuard::closedExtraWindowCount(), 2);
}

TEST(SingleMainWindowGuard, HiddenWindowsAndPanelsAreNotClosed) {
    auto visible = makeMainWindow();
    auto hidden = makeMainWindow();
    hidden->show();
    hidden->hide();
    visible->show();
    QMessageBox alert;
    alert.show();
    EXPECT_EQ(SingleMainWindowGuard::enforce(QStringLiteral("start")), 0);
    EXPECT_TRUE(visible->isVisible());
    EXPECT_TRUE(alert.isVisible());
    // Both main windows, the hidden one included; the message box is not one of them. The count
    // remembered below is 1, as it takes in visible windows only.
    EXPECT_EQ(SingleMainWindowGuard::mainWindows(true).size(), 2);
    // The count is remembered even with diagnostics off.
    EXPECT_EQ(WindowDiag::lastMainWindowCount(), 1);
}

TEST(SingleMainWindowGuard, StartTwiceRunsOneLaunchBurst) {
    auto first = makeMainWindow();
    first->show();
    SingleMainWindowGuard::start();
    ASSERT_TRUE(SingleMainWindowGuard::launchBurstRunning());
    SingleMainWindowGuard::start();

    // A second main window that turns up during the burst is closed by it.
    auto second = makeMainWindow();
    second->show();
    // The test never calls enforce itself; the event loop run while waiting lets the burst's ticks
    // do the closing.
    EXPECT_TRUE(waitUntil([&] { return !second->isVisible(); }));
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(SingleMainWindowGuard::closedExtraWindowCount(), 1);
    // Allows the burst its full length, ticks times interval, and 3000 ms on top for a slow
    // machine.
    EXPECT_TRUE(waitUntil([] { return !SingleMainWindowGuard::launchBurstRunning(); },
                          SingleMainWindowGuard::kLaunchBurstTicks *
                                  SingleMainWindowGuard::kLaunchBurstIntervalMs +
                              3000));
}

TEST(SilentWindowSuppressor, SuppressThenRestoreKeepsTheLowestAndRunsTheBurst) {
    apptest::switchDiagnostics(true);
    SilentWindowSuppressor::installVisibilityObserver();
    auto five = makeMainWindow(QStringLiteral("five"));
    auto three = makeMainWindow(QStringLiteral("three"));
    five->show();
    three->show();
    // five gets the lower number despite its title, so it is the one restore has to bring back.
    AppWindows::number(five.get());
    AppWindows::number(three.get());
    QMessageBox alert;
    alert.show();

    SilentWindowSuppressor::suppress(QStringLiteral("silentAction"));
    EXPECT_TRUE(SilentWindowSuppressor::isSuppressed());
    EXPECT_FALSE(five->isVisible());
    EXPECT_FALSE(three->isVisible());
    EXPECT_TRUE(alert.isVisible()) << "alerts stay on screen while suppressed";
    // Suppressing again while both windows are already hidden still adds a sample, and it too
    // reports 2 ordered out of 2 existing.
    SilentWindowSuppressor::suppress(QStringLiteral("silentAction"));
    ASSERT_TRUE(waitUntil([] { return samplesOf("silent.windowSuppressed").size() == 2; }));
    for (const QJsonValue& v : samplesOf("silent.windowSuppressed")) {
        EXPECT_EQ(v.toObject().value("orderedOut").toString(), QStringLiteral("2"));
        EXPECT_EQ(v.toObject().value("existingWindows").toString(), QStringLiteral("2"));
    }

    // A main window that shows up while suppressed is taken off screen again.
    three->show();
    EXPECT_TRUE(waitUntil([&] { return !three->isVisible(); }));
    ASSERT_TRUE(waitUntil([] { return !samplesOf("silent.windowReSuppressed").isEmpty(); }));
    EXPECT_EQ(
        samplesOf("silent.windowReSuppressed").first().toObject().value("windowNumber").toString(),
        QString::number(AppWindows::number(three.get())));

    SilentWindowSuppressor::restore(QStringLiteral("reopen"));
    EXPECT_FALSE(SilentWindowSuppressor::isSuppressed());
    // Exactly one of the two may be visible; the next check says which.
    EXPECT_TRUE(five->isVisible() != three->isVisible());
    EXPECT_TRUE(five->isVisible()) << "the lower window number comes back";
    EXPECT_TRUE(SilentWindowSuppressor::suppressedWindowNumbers().isEmpty());
    // No tick has been used up yet: the burst needs the event loop, which has not run since the
    // restore.
    EXPECT_EQ(SingleMainWindowGuard::restoreBurstTicksRemaining(),
              SilentWindowSuppressor::kRestoreBurstTicks);
    // Closings of the restore are not the guard's.
    EXPECT_EQ(SingleMainWindowGuard::closedExtraWindowCount(), 0);

    // During the burst a second main window is closed by it.
    auto intruder = makeMainWindow(QStringLiteral("intruder"));
    intruder->show();
    EXPECT_TRUE(waitUntil([&] { return !intruder->isVisible(); }));
    EXPECT_TRUE(waitUntil([] { return SingleMainWindowGuard::restoreBurstTicksRemaining() == 0; }));
    ASSERT_TRUE(waitUntil([] { return !samplesOf("guard.closedExtraWindows").isEmpty(); }));
    // The reason tells this closing from one made at the start; being the first guard sample, it
    // also shows that the restore itself wrote none.
    EXPECT_EQ(samplesOf("guard.closedExtraWindows").first().toObject().value("reason").toString(),
              QStringLiteral("restoreBurst"));
    const QJsonArray restored = samplesOf("silent.windowRestored");
    ASSERT_EQ(restored.size(), 1);
    EXPECT_EQ(restored.first().toObject().value("reason").toString(), QStringLiteral("reopen"));
    EXPECT_EQ(restored.first().toObject().value("restored").toString(), QStringLiteral("1"));

    // Restoring when not suppressed records nothing.
    SilentWindowSuppressor::restore(QStringLiteral("openArchive"));
    // Gives a queued sample time to arrive; without it an unchanged count would prove nothing.
    apptest::settle();
    EXPECT_EQ(samplesOf("silent.windowRestored").size(), 1);
}

TEST(SilentWindowSuppressor, PollOrdersOutWindowsThatCameBack) {
    apptest::switchDiagnostics(true);
    auto window = makeMainWindow();
    window->show();
    SilentWindowSuppressor::enforceWhileSuppressed();
    EXPECT_TRUE(window->isVisible()) << "nothing happens while not suppressed";

    SilentWindowSuppressor::suppress(QStringLiteral("silentAction"));
    window->show(); // no observer installed: only the poll sees it
    // The window is hidden before this call returns, so the next check needs no wait, unlike the
    // one for the observer in the test above.
    SilentWindowSuppressor::enforceWhileSuppressed();
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(waitUntil([] { return !samplesOf("silent.windowReSuppressed").isEmpty(); }));
    const QJsonObject sample = samplesOf("silent.windowReSuppressed").first().toObject();
    EXPECT_EQ(sample.value("note").toString(),
              QStringLiteral("静默期间主窗口又露出来了，已再次摘出"));
    // The poll uses the same event name as the observer but gives no window number, which is how
    // the two kinds of sample can be told apart.
    EXPECT_FALSE(sample.contains("windowNumber"));
}
