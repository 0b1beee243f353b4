/*
 * Checks the footer's status text, its colour, its size total and its default-tool link against a
 * real model. The tests change the model by loading a listing, adding sources or failing an
 * extraction, then read what the footer's label shows. The size total is checked apart from the
 * widget, through a static function.
 */
#include "ui/FooterView.h"
#include "UiTestSupport.h"
#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/style/ByteCountText.h"
#include "ui/style/QVStyle.h"
#include "ui/style/ThinScrollStyle.h"

#include <QPushButton>
#include <QTest>

#include <limits>

using namespace modeltest;

namespace {

class FooterTest : public uitest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        footer = std::make_unique<FooterView>(model.get());
        footer->resize(780, 34);
        footer->show();
    }
    void TearDown() override {
        // The footer was built on the model's raw pointer, so it goes before the base class tears
        // down.
        footer.reset();
        WindowTest::TearDown();
    }
    QString shown() const { return footer->statusLabel()->text(); }
    QColor ink() const { return footer->statusLabel()->palette().color(QPalette::WindowText); }

    std::unique_ptr<FooterView> footer;
};

ArchiveEntry sized(const QString& path, qint64 bytes) {
    return ArchiveEntry::make(path, path, bytes, false, std::nullopt);
}

} // namespace

TEST_F(FooterTest, StatusDependsOnThePageAndAnErrorWins) {
    EXPECT_EQ(shown(), L10n::s("status.dragToOpen"));
    // The entry of size -1 still counts as an item but adds nothing to the total: three items,
    // 1000 + 2000 = 3000 bytes.
    Access::setListing(*model, "/x/a.zip", {sized("a", 1000), sized("b", 2000), sized("c", -1)});
    EXPECT_EQ(shown(), L10n::count("footer.itemsCountWithSize", 3,
                                   QStringList{"3", ByteCountText::file(3000)}));

    model->addCompressionSources({"/x/1", "/x/2"});
    EXPECT_EQ(shown(), L10n::count("footer.itemsCount", qint64(2)));
    model->addCompressionSources({"/x/3"});
    // A status text set while sources are listed must not replace the count, which is 3 - 1 = 2
    // after the removal.
    ArchiveWorkspaceModelTestAccess::setStatusText(*model, "ignored while compressing");
    model->removeCompressionSource("/x/3");
    EXPECT_EQ(shown(), L10n::count("footer.itemsCount", qint64(2)));
    EXPECT_EQ(ink(), QVStyle::secondaryLabelColor());

    // An extraction that fails while the compress page is shown.
    prompts->alertAnswers = {0};
    const QString folder = testsupport::makeTempDir("bad");
    testsupport::writeFile(folder + "/bad.zip", "not an archive");
    // Waits for the extraction to finish, so the error is already set when the label is read.
    QCoro::waitFor(model->extractArchive(folder + "/bad.zip", folder + "/out"));
    ASSERT_TRUE(model->errorMessage());
    EXPECT_EQ(shown(), *model->errorMessage());
    EXPECT_EQ(ink(), QVStyle::destructive());

    model->beginCreateArchive(); // clears the error
    EXPECT_EQ(shown(), L10n::count("footer.itemsCount", qint64(2)));
}

TEST(FooterView, TotalSizeSaturatesInsteadOfWrapping) {
    const qint64 top = std::numeric_limits<qint64>::max();
    EXPECT_EQ(FooterView::totalBytes({}), 0);
    // The negative size is skipped: (top - 5) + 5 is exactly top, while subtracting 7 would give
    // top - 7.
    EXPECT_EQ(FooterView::totalBytes({sized("a", top - 5), sized("b", -7), sized("c", 5)}), top);
    EXPECT_EQ(FooterView::totalBytes({sized("a", top), sized("b", 1), sized("c", 1)}), top);
}

TEST_F(FooterTest, TheDefaultToolLinkShowsOnlyWhileNotTheDefault) {
    EXPECT_EQ(footer->defaultToolLink()->text(), L10n::s("footer.setDefaultTool"));
    // The desktop running the test decides which state applies, so the expectation is taken from
    // the model.
    EXPECT_EQ(footer->defaultToolLink()->isVisible(), !model->isSystemDefaultArchiver());
    if (!footer->defaultToolLink()->isVisible())
        GTEST_SKIP() << "this desktop already opens the archive types with the program";
    // The link asks the model, which reports how it went in an alert of its own.
    prompts->alertAnswers = {0};
    QTest::mouseClick(footer->defaultToolLink(), Qt::LeftButton);
    EXPECT_EQ(prompts->alerts.size(), 1);
    // The click may or may not have changed the default, so only agreement with the model is
    // required.
    EXPECT_EQ(footer->defaultToolLink()->isVisible(), !model->isSystemDefaultArchiver());
}
