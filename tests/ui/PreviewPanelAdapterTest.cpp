/*
 * Runs the whole way from an encrypted archive to the visible preview: the model extracts an
 * entry, the installed adapter hands it to the shared FilePreviewer, and the test reads the
 * panel's widgets. One document and one image are previewed in turn, so the change between the two
 * views and the reuse of the panel are covered. The temporary preview folders are counted after
 * each step, because each must go when its preview does.
 */
#include "ui/PreviewPanelAdapter.h"

#include "model/ModelTestSupport.h"
#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/FilePreviewer.h"
#include "ui/PreviewView.h"

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

using namespace modeltest;

namespace {

class PreviewPanelAdapterTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        PreviewPanelAdapter::install();
    }
    // The panel is shared by the whole process, so it is closed here and its pending deletions are
    // delivered before the adapter is removed and the base fixture goes.
    void TearDown() override {
        if (QWidget* panel = FilePreviewer::shared().panel())
            panel->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PreviewPanel::install(nullptr);
        ModelTest::TearDown();
    }
};

} // namespace

// The model's previews reach the real panel: a document in the text view, an image in the
// preview view, the details column filled for each, and each preview's folder (decrypted
// content) gone once the panel has moved on or closed.
TEST_F(PreviewPanelAdapterTest, ModelPreviewsShowInTheRealPanel) {
    const QString source = testsupport::makeTempDir("src");
    const QString docStaging = testsupport::makeTempDir("docx");
    // A .docx is a zip archive with its text in word/document.xml. The zip tool runs inside this
    // folder so that the entry gets exactly that relative path.
    testsupport::writeFile(
        docStaging + "/word/document.xml",
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
        "<w:p><w:r><w:t>Quarterly</w:t><w:tab/><w:t>figures</w:t></w:r></w:p></w:body></"
        "w:document>");
    QDir().mkpath(source + "/docs");
    ASSERT_EQ(testsupport::run("zip", {"-q", source + "/docs/report.docx", "word/document.xml"},
                               docStaging)
                  .exitCode,
              0);
    QImage image(QSize(40, 30), QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    ASSERT_TRUE(image.save(source + "/photo.png", "PNG"));
    const QString archive = testsupport::makeTempDir("archives") + "/bundle.7z";
    makeArchive(archive, source, {"-t7z"}, QStringLiteral("pw"));

    Model& m = makeModel();
    open(archive);
    // A single answer is queued. The second preview has to manage without asking again, which the
    // count of password requests at the end confirms.
    prompts->passwordAnswers = {QStringLiteral("pw")};
    FilePreviewer& previewer = FilePreviewer::shared();

    QCoro::waitFor(m.previewEntry("docs/report.docx"));
    QWidget* panel = previewer.panel();
    ASSERT_TRUE(panel) << m.errorMessage().value_or("").toStdString();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("report.docx"));
    EXPECT_TRUE(previewer.textPreviewView()->isVisible());
    EXPECT_FALSE(previewer.previewView()->isVisible());
    // The w:tab element between the two runs of text must come out as a tab character.
    EXPECT_EQ(previewer.textPreviewView()->toPlainText(), QStringLiteral("Quarterly\tfigures"));
    EXPECT_EQ(previewer.fileNameLabel()->text(), QStringLiteral("report.docx"));
    EXPECT_NE(previewer.fileSizeLabel()->text(), QStringLiteral("-"));
    const QStringList afterFirst =
        QDir(QDir::tempPath()).entryList({"brimvale-preview-*"}, QDir::Dirs);
    // The pattern is matched in the common temporary folder, so the test needs it to hold no other
    // preview folder while it runs.
    ASSERT_EQ(afterFirst.size(), 1);

    QCoro::waitFor(m.previewEntry("/photo.png"));
    EXPECT_EQ(previewer.panel(), panel) << "a visible panel is reused";
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("photo.png"));
    EXPECT_FALSE(previewer.textPreviewView()->isVisible());
    EXPECT_TRUE(previewer.previewView()->isVisible());
    // The image reaches the view some time after previewEntry() has finished, so its mode is
    // awaited before its size is read.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return previewer.previewView()->mode() == PreviewView::Mode::image; }));
    EXPECT_EQ(previewer.previewView()->image().size(), QSize(40, 30));
    EXPECT_EQ(previewer.fileNameLabel()->text(), QStringLiteral("photo.png"));
    EXPECT_NE(previewer.fileTypeLabel()->text(), QStringLiteral("-"));
    EXPECT_NE(previewer.fileSizeLabel()->text(), QStringLiteral("-"));
    EXPECT_NE(previewer.modificationDateLabel()->text(), QStringLiteral("-"));
    EXPECT_FALSE(previewer.fileIconView()->pixmap().isNull());
    EXPECT_EQ(m.statusText(), L10n::format("status.previewing", QStringLiteral("photo.png")));

    // The document's folder went when the image took its place.
    const QStringList afterSecond =
        QDir(QDir::tempPath()).entryList({"brimvale-preview-*"}, QDir::Dirs);
    ASSERT_EQ(afterSecond.size(), 1);
    // The count alone would not show the change: there is one folder before and after, but it must
    // be a different one.
    EXPECT_NE(afterSecond, afterFirst);

    panel->close();
    // Read directly after close(), with no events run between: the folder has to be gone by the
    // time close() returns.
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({"brimvale-preview-*"}, QDir::Dirs).isEmpty());
    EXPECT_EQ(prompts->passwordRequests.size(), 1);
}
