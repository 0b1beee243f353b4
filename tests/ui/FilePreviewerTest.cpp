#include "ui/FilePreviewer.h"
#include "ui/FileDetails.h"
#include "ui/style/ByteCountText.h"

#include "model/PreviewFolders.h"
#include "model/PreviewedFile.h"
#include "support/TestSupport.h"
#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/PreviewView.h"
#include "ui/window/LanguageChange.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#ifdef BRIMVALE_HAVE_QTPDF
#include <QPdfWriter>
#endif

using testsupport::makeTempDir;
using testsupport::run;
using testsupport::writeFile;

namespace {

// A folder as the model makes one for a preview: private, held, directly inside the temporary
// folder.
std::shared_ptr<PreviewFolder> makePreviewFolder() {
    PreviewFolders folders;
    const std::shared_ptr<PreviewFolder> folder = folders.create();
    folders.handOver(folder);
    return folder;
}

// The file at `relative` in `folder` as the model hands it to the panel.
std::shared_ptr<PreviewedFile> previewed(const std::shared_ptr<PreviewFolder>& folder,
                                         const QString& relative,
                                         std::optional<QDateTime> modifiedAt = std::nullopt) {
    return PreviewedFile::open(folder, relative, std::move(modifiedAt));
}

QString makeDocx(const QString& path, const QByteArray& paragraphs) {
    const QString staging = makeTempDir(QStringLiteral("docx"));
    writeFile(
        staging + QStringLiteral("/word/document.xml"),
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
            paragraphs + "</w:body></w:document>");
    const auto result =
        run(QStringLiteral("zip"),
            {QStringLiteral("-q"), path, QStringLiteral("word/document.xml")}, staging);
    EXPECT_EQ(result.exitCode, 0);
    return path;
}

QString makePng(const QString& path, QSize size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

class FilePreviewerTest : public ::testing::Test {
protected:
    FilePreviewer& previewer = FilePreviewer::shared();
    void TearDown() override {
        if (previewer.panel())
            previewer.panel()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

TEST_F(FilePreviewerTest, DocumentShowsAsPlainTextWithDetails) {
    // Each preview is a copy of its own, in a folder of its own.
    const auto showDocument = [&](std::optional<QDateTime> modifiedAt) {
        const auto folder = makePreviewFolder();
        const QString doc = makeDocx(folder->shownPath() + QStringLiteral("/report.docx"),
                                     "<w:p><w:r><w:t>&lt;b&gt;not bold&lt;/b&gt;</w:t></w:r></w:p>"
                                     "<w:p><w:r><w:t>second</w:t></w:r></w:p>");
        previewer.show(previewed(folder, QStringLiteral("report.docx"), modifiedAt));
        return doc;
    };
    const QDateTime stored(QDate(2001, 2, 3), QTime(4, 5));
    const QString doc = showDocument(stored);

    QWidget* panel = previewer.panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("report.docx"));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(panel->size(), QSize(860, 560));
    EXPECT_TRUE(previewer.textPreviewView()->isVisible());
    EXPECT_FALSE(previewer.previewView()->isVisible());
    EXPECT_EQ(previewer.textPreviewView()->toPlainText(),
              QStringLiteral("<b>not bold</b>\nsecond"));
    EXPECT_TRUE(previewer.textPreviewView()->isReadOnly());

    EXPECT_EQ(previewer.fileNameLabel()->text(), QStringLiteral("report.docx"));
    EXPECT_EQ(previewer.fileNameLabel()->parentWidget()->width(), 280);
    EXPECT_EQ(previewer.fileSizeLabel()->text(), ByteCountText::file(QFileInfo(doc).size()));
    EXPECT_FALSE(previewer.fileTypeLabel()->text().isEmpty());
    EXPECT_NE(previewer.fileTypeLabel()->text(), QStringLiteral("-"));
    // The date is the archive's for the entry, not the copy's; the archive holds no other.
    EXPECT_EQ(previewer.modificationDateLabel()->text(), FileDetails::formatted(stored));
    EXPECT_TRUE(previewer.modificationDateLabel()->isVisible());
    QStringList titles;
    for (QLabel* label : previewer.panel()->findChildren<QLabel*>())
        titles << label->text();
    EXPECT_FALSE(titles.contains(L10n::s(QStringLiteral("preview.created"))));
    showDocument(std::nullopt);
    EXPECT_FALSE(previewer.modificationDateLabel()->isVisible())
        << "a date the archive does not hold is left out";
    showDocument(stored);
    EXPECT_FALSE(previewer.fileIconView()->pixmap().isNull());

    // The find bar selects matches in turn, round the end of the text.
    QPlainTextEdit* textView = previewer.textPreviewView();
    QLineEdit* find = previewer.findField();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    QTest::keyClick(textView, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(find->isVisible());
    QTest::keyClicks(find, QStringLiteral("o"));
    QStringList found;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(find, Qt::Key_Return);
        found << QString::number(textView->textCursor().selectionStart());
    }
    EXPECT_EQ(found.join(QLatin1Char(' ')), QStringLiteral("4 8 19 4"));
    QTest::keyClick(find, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(textView->textCursor().selectionStart(), 19);
    QTest::keyClick(find, Qt::Key_Escape);
    EXPECT_FALSE(find->isVisible());
}

// The details and the find bar follow a switch of the interface language while the panel is open.
TEST_F(FilePreviewerTest, TheDetailsFollowTheInterfaceLanguage) {
    AppLanguages::setSaved(AppLanguage::en);
    const auto held = makePreviewFolder();
    writeFile(held->shownPath() + QStringLiteral("/notes.txt"), "some notes");
    previewer.show(previewed(held, QStringLiteral("notes.txt")));
    const QString englishKind = previewer.fileTypeLabel()->text();

    AppLanguages::setSaved(AppLanguage::de);
    ui::announceLanguageChange();
    const QStringList titles = [&] {
        QStringList found;
        for (QLabel* label : previewer.panel()->findChildren<QLabel*>())
            found << label->text();
        return found;
    }();
    EXPECT_TRUE(titles.contains(L10n::s(QStringLiteral("preview.size"))));
    EXPECT_FALSE(titles.contains(L10n::s(QStringLiteral("preview.size"), AppLanguage::en)));
    EXPECT_EQ(previewer.findField()->placeholderText(), L10n::s(QStringLiteral("preview.find")));
    EXPECT_EQ(previewer.fileSizeLabel()->text(), ByteCountText::file(10));
    EXPECT_NE(previewer.fileTypeLabel()->text(), englishKind);
    AppLanguages::setSaved(AppLanguage::en);
    ui::followInterfaceLocale();
}

// Escape closes the panel as its close button does, except while the find bar has the keyboard,
// where it closes only the bar.
TEST_F(FilePreviewerTest, EscapeClosesThePanel) {
    const auto held = makePreviewFolder();
    const QString folder = held->shownPath();
    testsupport::writeFile(folder + QStringLiteral("/notes.txt"), "some notes");
    previewer.show(previewed(held, QStringLiteral("notes.txt")));
    QWidget* panel = previewer.panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));

    QTest::keyClick(previewer.textPreviewView(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(previewer.findField()->isVisible());
    QTest::keyClick(previewer.findField(), Qt::Key_Escape);
    EXPECT_FALSE(previewer.findField()->isVisible());
    EXPECT_TRUE(panel->isVisible());

    QTest::keyClick(previewer.textPreviewView(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(testsupport::waitUntil([&] { return !QFileInfo::exists(folder); }, 5000))
        << "closing by Escape lets go of the preview as the close button does";
}

TEST_F(FilePreviewerTest, ImageReusesThePanelAndFoldersGoWithTheirPreview) {
    const auto first = makePreviewFolder();
    const QString firstFolder = first->shownPath();
    writeFile(firstFolder + QStringLiteral("/notes.txt"), "hello");
    previewer.show(previewed(first, QStringLiteral("notes.txt")));
    QWidget* panel = previewer.panel();
    ASSERT_TRUE(panel);
    panel->move(panel->pos() + QPoint(40, 30));
    const QPoint position = panel->pos();

    const auto second = makePreviewFolder();
    const QString secondFolder = second->shownPath();
    const QString png = makePng(secondFolder + QStringLiteral("/sub/picture.png"), {64, 48});
    previewer.show(previewed(second, QStringLiteral("sub/picture.png")));

    EXPECT_EQ(previewer.panel(), panel);
    EXPECT_EQ(panel->pos(), position);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("picture.png"));
    EXPECT_FALSE(previewer.textPreviewView()->isVisible());
    EXPECT_TRUE(previewer.textPreviewView()->toPlainText().isEmpty());
    EXPECT_TRUE(previewer.previewView()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return previewer.previewView()->mode() == PreviewView::Mode::image; }));
    EXPECT_EQ(previewer.previewView()->image().size(), QSize(64, 48));
    EXPECT_EQ(previewer.fileNameLabel()->text(), QStringLiteral("picture.png"));

    // The previous preview's folder went when the panel moved on; the shown one stays.
    EXPECT_FALSE(QFileInfo::exists(firstFolder));
    EXPECT_TRUE(QFileInfo::exists(png));

    // Closing releases the panel and removes the folder of what it showed.
    panel->close();
    EXPECT_EQ(previewer.panel(), nullptr);
    EXPECT_EQ(previewer.textPreviewView(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(secondFolder));

    // The next preview builds a new panel; quitting removes its folder too.
    const auto third = makePreviewFolder();
    const QString thirdFolder = third->shownPath();
    writeFile(thirdFolder + QStringLiteral("/again.txt"), "again");
    previewer.show(previewed(third, QStringLiteral("again.txt")));
    ASSERT_TRUE(previewer.panel());
    EXPECT_EQ(previewer.panel()->size(), QSize(860, 560));
    EXPECT_EQ(previewer.textPreviewView()->toPlainText(), QStringLiteral("again"));
    previewer.closeShownFile();
    EXPECT_FALSE(QFileInfo::exists(thirdFolder));
}

TEST_F(FilePreviewerTest, OtherFilesShowTheirCardAndOnlyPreviewFoldersAreRemoved) {
    // A folder that was not made for a preview (a mounted volume, say) is never removed.
    const QString volume = makeTempDir(QStringLiteral("volume"));
    const QString data = volume + QStringLiteral("/blob.bin");
    writeFile(data, QByteArray(3000, '\x01'));
    previewer.show(PreviewedFile::openIn(volume, QStringLiteral("blob.bin")));

    PreviewView* view = previewer.previewView();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->mode(), PreviewView::Mode::file);
    EXPECT_EQ(previewer.fileTypeLabel()->text().isEmpty(), false);

    const auto held = makePreviewFolder();
    const QString folder = held->shownPath();
    QDir().mkpath(folder + QStringLiteral("/dir"));
    previewer.show(previewed(held, QStringLiteral("dir")));
    EXPECT_EQ(view->mode(), PreviewView::Mode::file);
    EXPECT_EQ(previewer.fileSizeLabel()->text(), QStringLiteral("-"));
    EXPECT_TRUE(QFileInfo::exists(data));

    previewer.panel()->close();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(data));
}

#ifdef BRIMVALE_HAVE_QTPDF
namespace {

// A PDF of the given objects (numbered from 1, the first is the catalogue) with a correct
// cross-reference table.
QByteArray pdfOf(const QList<QByteArray>& objects) {
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// One blank page, wide and low (so that the page limit binds before the byte limit), listed
// `times` times in the page tree.
QByteArray pdfListingOnePage(int times) {
    QByteArray kids;
    for (int i = 0; i < times; ++i)
        kids += "3 0 R ";
    return pdfOf(
        {"<< /Type /Catalog /Pages 2 0 R >>",
         "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(times) + " >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] >>"});
}

// Runs the event loop until the view has stopped rendering (a real loop: the helper's output
// arrives as fast as the loop reads it).
bool waitUntilRendered(PreviewView& view, int timeoutMs) {
    if (!view.isRendering())
        return true;
    QEventLoop loop;
    QObject::connect(&view, &PreviewView::contentChanged, &loop, [&] {
        if (!view.isRendering())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return !view.isRendering();
}

} // namespace

TEST_F(FilePreviewerTest, PdfShowsItsPages) {
    const auto held = makePreviewFolder();
    const QString pdf = held->shownPath() + QStringLiteral("/two.pdf");
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("one"));
        writer.newPage();
        painter.drawText(100, 100, QStringLiteral("two"));
    }
    previewer.show(previewed(held, QStringLiteral("two.pdf")));
    PreviewView* view = previewer.previewView();
    ASSERT_TRUE(waitUntilRendered(*view, 20000));
    EXPECT_EQ(view->mode(), PreviewView::Mode::pdf);
    EXPECT_EQ(view->pdfPageCount(), 2);
    ASSERT_EQ(view->pdfPages().size(), 2);
    // Drawn on white paper, as wide as the view asked for.
    const QImage first = view->pdfPages().first();
    EXPECT_GE(first.width(), 400);
    EXPECT_EQ(first.pixel(2, 2), qRgb(255, 255, 255));
}

// A page tree that lists itself keeps the PDF library busy for good: the window goes on
// answering, and when the helper is killed at its deadline the card says why.
TEST(PreviewViewPdf, ADocumentThatNeverLoadsEndsAtTheDeadlineWithAReason) {
    const QString folder = makeTempDir(QStringLiteral("pdf"));
    const QString pdf = folder + QStringLiteral("/loop.pdf");
    writeFile(pdf, pdfOf({"<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}));
    PreviewView view;
    view.resize(580, 560);
    view.show();
    view.setRenderDeadline(1500);
    view.setFile(pdf);
    // setFile came back while the document is still loading.
    EXPECT_TRUE(view.isRendering());
    EXPECT_EQ(view.mode(), PreviewView::Mode::file);
    ASSERT_TRUE(waitUntilRendered(view, 20000));
    EXPECT_EQ(view.mode(), PreviewView::Mode::file);
    EXPECT_EQ(view.cardReason(), L10n::s(QStringLiteral("preview.reason.timedOut")));

    // A file that is no PDF at all says it cannot be shown; the next file clears the reason.
    const QString broken = folder + QStringLiteral("/broken.pdf");
    writeFile(broken, "%PDF-1.4\nnothing here\n");
    view.setFile(broken);
    ASSERT_TRUE(waitUntilRendered(view, 20000));
    EXPECT_EQ(view.cardReason(), L10n::s(QStringLiteral("preview.reason.unreadable")));
    view.setFile(folder);
    EXPECT_TRUE(view.cardReason().isEmpty());
}

// The card's reason and the page list's name are looked up again when the language changes.
TEST(PreviewViewPdf, ItsTextsFollowTheInterfaceLanguage) {
    AppLanguages::setSaved(AppLanguage::en);
    const QString broken = makeTempDir(QStringLiteral("pdf")) + QStringLiteral("/broken.pdf");
    writeFile(broken, "%PDF-1.4\nnothing here\n");
    PreviewView view;
    view.setFile(broken);
    ASSERT_TRUE(waitUntilRendered(view, 20000));
    ASSERT_EQ(view.cardReason(), L10n::s(QStringLiteral("preview.reason.unreadable")));
    const QString englishKind = view.cardKind();

    AppLanguages::setSaved(AppLanguage::de);
    ui::announceLanguageChange();
    EXPECT_NE(view.cardKind(), englishKind);
    const QString reason = L10n::s(QStringLiteral("preview.reason.unreadable"));
    EXPECT_NE(reason, L10n::s(QStringLiteral("preview.reason.unreadable"), AppLanguage::en));
    EXPECT_EQ(view.cardReason(), reason);
    EXPECT_EQ(view.findChild<QScrollArea*>()->accessibleName(),
              L10n::s(QStringLiteral("preview.title")));
    AppLanguages::setSaved(AppLanguage::en);
    ui::followInterfaceLocale();
}

// A document with more pages than the preview renders shows the first ones and says so.
TEST(PreviewViewPdf, LongDocumentsShowTheirFirstPages) {
    const QString folder = makeTempDir(QStringLiteral("pdf"));
    const QString pdf = folder + QStringLiteral("/long.pdf");
    // Laid out whole on the window's thread, this page tree held the window for minutes.
    const int listed = 200000;
    writeFile(pdf, pdfListingOnePage(listed));
    PreviewView view;
    view.resize(580, 560);
    view.setFile(pdf);
    ASSERT_TRUE(waitUntilRendered(view, 60000));
    ASSERT_EQ(view.mode(), PreviewView::Mode::pdf);
    EXPECT_EQ(view.pdfPageCount(), listed);
    EXPECT_EQ(view.pdfPages().size(), PreviewView::maximumPdfPages);
    const QLocale locale = L10n::locale();
    const QString note = L10n::format(
        QStringLiteral("preview.pdfPagesShown"),
        QStringList{locale.toString(PreviewView::maximumPdfPages), locale.toString(listed)});
    QStringList shown;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        if (!label->isHidden())
            shown << label->text();
    }
    EXPECT_TRUE(shown.contains(note)) << shown.join(QLatin1Char('|')).toStdString();
    // The note follows the interface language, its numbers in that language's digits.
    AppLanguages::setSaved(AppLanguage::de);
    ui::announceLanguageChange();
    const QLocale de = L10n::locale();
    const QString deNote =
        L10n::format(QStringLiteral("preview.pdfPagesShown"),
                     QStringList{de.toString(PreviewView::maximumPdfPages), de.toString(listed)});
    EXPECT_NE(deNote, note);
    bool noteShown = false;
    for (const QLabel* label : view.findChildren<QLabel*>())
        noteShown = noteShown || (!label->isHidden() && label->text() == deNote);
    EXPECT_TRUE(noteShown);
    AppLanguages::setSaved(AppLanguage::en);
    ui::followInterfaceLocale();

    // Clearing while the helper runs stops it; nothing arrives afterwards.
    view.setFile(pdf);
    EXPECT_TRUE(view.isRendering());
    view.clear();
    EXPECT_FALSE(view.isRendering());
    QCoreApplication::processEvents();
    EXPECT_EQ(view.mode(), PreviewView::Mode::empty);
}
#endif

// The program ends with the panel open on an image still being decoded, through the event
// loop's quit or without one ever running: no crash, and the preview folder is gone.
TEST(FilePreviewerExit, EndingWithThePanelOpenRemovesItsFolder) {
    for (const char* mode : {"quit", "plain"}) {
        const QString tempRoot = makeTempDir(QStringLiteral("exit"));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BRIMVALE_PREVIEW_CHILD"),
                           tempRoot + QLatin1Char('|') + QLatin1String(mode));
        child.setProcessEnvironment(environment);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=FilePreviewerExitChild.DISABLED_EndWithPanelOpen"),
             QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << mode;
        EXPECT_EQ(child.exitCode(), 0) << mode << child.readAllStandardOutput().toStdString();
        const QStringList left = QDir(tempRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        EXPECT_EQ(left, QStringList{QStringLiteral("started")}) << mode;
    }
}

TEST(FilePreviewerExitChild, DISABLED_EndWithPanelOpen) {
    const QStringList spec = qEnvironmentVariable("BRIMVALE_PREVIEW_CHILD").split(QLatin1Char('|'));
    if (spec.size() != 2)
        GTEST_SKIP();
    qputenv("TMPDIR", QFile::encodeName(spec[0]));
    writeFile(spec[0] + QStringLiteral("/started"), "1");
    const auto held = makePreviewFolder();
    makePng(held->shownPath() + QStringLiteral("/large.png"), {3000, 3000});
    FilePreviewer::shared().show(previewed(held, QStringLiteral("large.png")));
    if (spec[1] == QStringLiteral("quit")) {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }
}
