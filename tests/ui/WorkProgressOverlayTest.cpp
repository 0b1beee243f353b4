#include "ui/window/WorkProgressOverlay.h"
#include "UiTestSupport.h"
#include "support/AccessibilityEvents.h"
#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/controls/PlainText.h"
#include "ui/style/ThinScrollStyle.h"
#include "ui/window/LanguageChange.h"
#include "ui/window/MainWindowView.h"

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <cmath>
#include <limits>

using namespace modeltest;

TEST(WorkProgressOverlay, ElapsedTimeIsMinutesAndSeconds) {
    const QDateTime start(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
    const std::pair<qint64, const char*> cases[] = {
        {-5000, "00:00"}, {0, "00:00"},       {59900, "00:59"},
        {60000, "01:00"}, {3725000, "62:05"}, {6000000, "100:00"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(WorkProgressOverlay::elapsedText(start, start.addMSecs(ms)), text) << ms;
}

// Halves round up; a share outside 0…1 is held to it, and one that is no number has none.
TEST(WorkProgressOverlay, PercentageIsRoundedAndHeldInRange) {
    const std::pair<double, std::optional<int>> cases[] = {
        {0.0, 0},
        {0.125, 13},
        {0.994, 99},
        {1.0, 100},
        {-0.5, 0},
        {7.0, 100},
        {std::nan(""), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& [fraction, expected] : cases)
        EXPECT_EQ(WorkProgressOverlay::percent(fraction), expected) << fraction;
}

namespace {

class OverlayTest : public uitest::WindowTest {
protected:
    std::unique_ptr<WorkProgressOverlay> makeOverlay(const WorkProgressState& state) {
        auto overlay = std::make_unique<WorkProgressOverlay>(nullptr, nullptr,
                                                             [this] { return clock->now(); });
        overlay->setState(state);
        overlay->resize(980, 640);
        overlay->show();
        return overlay;
    }
    WorkProgressState state(std::optional<double> fraction, std::optional<QString> phase = {}) {
        return {WorkProgressState::Kind::extracting, "Extracting to /tmp/x", phase, fraction,
                clock->now()};
    }
    // Shows `view` and has the model start work of `kind` on "big.7z"; gives the overlay the
    // window lays over itself.
    WorkProgressOverlay* startWorkIn(MainWindowView& view, WorkProgressState::Kind kind) {
        view.resize(MainWindowView::kMinimumWidth, MainWindowView::kMinimumHeight);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        Access::setIsWorking(*model, true);
        Access::beginWorkProgress(*model, kind, "big.7z");
        return view.overlay() ? view.overlay()->findChild<WorkProgressOverlay*>() : nullptr;
    }
};

} // namespace

// The card shows a bar with its percentage while a share is known, a spinner with the phase
// (or a generic text) while none is, and a phase line under the bar only when there is one.
TEST_F(OverlayTest, IndicatorFollowsTheRecord) {
    auto overlay = makeOverlay(state(0.125));
    EXPECT_EQ(overlay->titleLabel()->text(), L10n::s("progress.title.extracting"));
    EXPECT_EQ(overlay->subjectLabel()->text(), "Extracting to /tmp/x");
    EXPECT_TRUE(overlay->bar()->isVisible());
    EXPECT_FALSE(overlay->spinner()->isVisible());
    EXPECT_EQ(overlay->percentLabel()->text(), L10n::format("progress.percentDone", qint64(13)));
    EXPECT_FALSE(overlay->phaseLabel()->isVisible());

    overlay->setState(state(0.5, "Writing…"));
    EXPECT_TRUE(overlay->phaseLabel()->isVisible());
    EXPECT_EQ(overlay->phaseLabel()->text(), "Writing…");
    EXPECT_EQ(overlay->bar()->value(), overlay->bar()->maximum() / 2);

    overlay->setState(state(std::nullopt));
    EXPECT_TRUE(overlay->spinner()->isVisible());
    EXPECT_FALSE(overlay->bar()->isVisible());
    EXPECT_EQ(overlay->spinnerText()->text(), L10n::s("progress.indeterminate"));
    overlay->setState(state(std::nullopt, "Preparing…"));
    EXPECT_EQ(overlay->spinnerText()->text(), "Preparing…");
    overlay->setState(state(std::nan("")));
    EXPECT_TRUE(overlay->spinner()->isVisible()) << "a share that is no number";

    const QString longSubject(400, 'x');
    WorkProgressState longOne = state(0.5);
    longOne.subject = longSubject;
    overlay->setState(longOne);
    EXPECT_EQ(overlay->card()->width(), WorkProgressOverlay::kCardWidth);
    EXPECT_TRUE(overlay->subjectLabel()->displayedText().contains(QChar(0x2026)));
    EXPECT_EQ(overlay->subjectLabel()->toolTip(), ui::plainToolTip(longSubject));
}

// The clock moves only on its ticks, also when the record changes between them.
TEST_F(OverlayTest, ElapsedTimeMovesWithTheTicks) {
    const WorkProgressState first = state(0.1);
    auto overlay = makeOverlay(first);
    const auto elapsed = [](const char* text) { return L10n::format("progress.elapsed", text); };
    EXPECT_EQ(overlay->elapsedLabel()->text(), elapsed("00:00"));
    clock->advance(61500);
    WorkProgressState later = first;
    later.fraction = 0.2;
    overlay->setState(later);
    EXPECT_EQ(overlay->elapsedLabel()->text(), elapsed("00:00"));
    overlay->tick();
    EXPECT_EQ(overlay->elapsedLabel()->text(), elapsed("01:01"));
}

// Laid over the window by the main window, it follows the model's record and takes the
// clicks meant for what lies beneath.
TEST_F(OverlayTest, TheWindowsOverlayFollowsTheModelAndSwallowsClicks) {
    MainWindowView view(model.get(), MainWindowPages::standard(), new QWidget);
    auto* overlay = startWorkIn(view, WorkProgressState::Kind::loading);
    ASSERT_TRUE(view.overlay());
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->geometry(), view.rect());
    EXPECT_EQ(overlay->titleLabel()->text(), L10n::s("progress.title.loading"));
    EXPECT_EQ(overlay->subjectLabel()->text(), "big.7z");
    Access::putSample(*model, std::nullopt, 0.4);
    Access::drain(*model);
    EXPECT_EQ(overlay->percentLabel()->text(), L10n::format("progress.percentDone", qint64(40)));

    for (QWidget* target : {static_cast<QWidget*>(overlay), overlay->card()}) {
        QTest::mouseClick(target, Qt::LeftButton);
        EXPECT_EQ(model->mode(), Model::Mode::extract);
    }
    const QPoint sidebar(100, 200);
    EXPECT_EQ(view.childAt(sidebar), overlay);
    Access::setIsWorking(*model, false);
    EXPECT_FALSE(view.overlay());
}

// A screen reader hears the bar by the work it measures, in the interface language, and hears
// it move: each new share is sent out with the bar's value.
TEST_F(OverlayTest, TheBarIsNamedByItsWorkAndReportsItsValue) {
    MainWindowView view(model.get(), MainWindowPages::standard(), new QWidget);
    auto* overlay = startWorkIn(view, WorkProgressState::Kind::extracting);
    ASSERT_TRUE(overlay);
    QProgressBar* bar = overlay->bar();
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(bar);

    testsupport::AccessibilityEvents events;
    for (double share : {0.2, 0.41}) {
        Access::putSample(*model, std::nullopt, share);
        Access::drain(*model);
        ASSERT_TRUE(bar->isVisible());
        const auto changes = events.about(bar, QAccessible::ValueChanged);
        ASSERT_FALSE(changes.isEmpty()) << share;
        EXPECT_EQ(changes.last().newValue.toDouble(), access->valueInterface()->currentValue())
            << share;
        EXPECT_DOUBLE_EQ((access->valueInterface()->currentValue().toDouble() -
                          access->valueInterface()->minimumValue().toDouble()) /
                             (access->valueInterface()->maximumValue().toDouble() -
                              access->valueInterface()->minimumValue().toDouble()),
                         share);
    }
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans, AppLanguage::de}) {
        AppLanguages::setSaved(language);
        ui::announceLanguageChange();
        EXPECT_EQ(access->text(QAccessible::Name), L10n::s("progress.title.extracting", language));
    }
    Access::setIsWorking(*model, false);
}
