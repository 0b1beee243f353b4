// The extract page in the main window with the real engine, the real dialogs and the real
// model, driven as a user drives it.
#include "ExtractTestSupport.h"

#include "engines/QuorvinEngine.h"

#include "platform/widgets/QtPrompts.h"
#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/FilePreviewer.h"
#include "ui/FooterView.h"
#include "ui/PreviewPanelAdapter.h"
#include "ui/controls/DropTargetView.h"
#include "ui/controls/NavGlyph.h"
#include "ui/controls/PlainTextField.h"
#include "ui/controls/RoundActionButton.h"
#include "ui/extract/ExtractPage.h"
#include "ui/extract/ExtractPageToolbar.h"
#include "ui/style/ByteCountText.h"
#include "ui/style/QVStyle.h"
#include "ui/style/ThinScrollStyle.h"
#include "ui/window/FunctionSidebar.h"
#include "ui/window/MainWindowView.h"
#include "ui/window/SidebarNavButton.h"
#include "ui/window/WorkProgressOverlay.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <functional>

using namespace modeltest;
using namespace extracttest;

using testsupport::clickButton;
using testsupport::whenModalShows;

namespace {

class ExtractEndToEndTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ThinScrollStyle::install();
        AppLanguages::setSaved(AppLanguage::en);
        ArchiveWorkspaceServices services;
        services.prompts = std::make_shared<platform::QtPrompts>();
        services.credentials = std::make_shared<testsupport::FakeCredentialStore>();
        services.desktop = desktop;
        model = std::make_unique<Model>(services);
        view =
            std::make_unique<MainWindowView>(model.get(), MainWindowPages::standard(), new QWidget);
        view->resize(MainWindowView::kMinimumWidth, MainWindowView::kMinimumHeight);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override {
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ModelTest::TearDown();
    }

    ExtractPage& page() const { return *qobject_cast<ExtractPage*>(view->page()); }
    QStringList rows() const { return rowNames(*page().table()); }
    QString footer() const { return page().footer()->statusLabel()->text(); }
    bool footerIsError() const {
        return page().footer()->statusLabel()->palette().color(QPalette::WindowText) ==
               QVStyle::destructive();
    }
    bool settled() const { return !model->isWorking() && !view->overlay(); }

    std::unique_ptr<MainWindowView> view;
};

} // namespace

// Opened by a drop and then through the open panel (whose first filter is every archive);
// browsed into a folder and back; searched.
TEST_F(ExtractEndToEndTest, OpenBrowseAndSearch) {
    const SampleArchive first = makeSampleArchive("first.zip");
    const SampleArchive second = makeSampleArchive("second.zip");
    ASSERT_TRUE(page().dropTarget()->isVisible());
    dropFiles(page().dropTarget(), {first.zip});
    ASSERT_TRUE(waitUntil([&] { return settled() && !rows().isEmpty(); }));
    EXPECT_EQ(rows(), QStringList({"docs", "photos", "notes.txt", "report.pdf"}));
    EXPECT_EQ(footer(), L10n::count("footer.itemsCountWithSize", model->entries().size(),
                                    QStringList{QString::number(model->entries().size()),
                                                ByteCountText::file(first.totalBytes)}));

    doubleClickRow(*page().table(), "photos");
    EXPECT_EQ(rows(), QStringList({"..", "beach.jpg", "city.png"}));
    QTest::mouseClick(page().toolbar()->backButton(), Qt::LeftButton);
    EXPECT_EQ(rows(), QStringList({"docs", "photos", "notes.txt", "report.pdf"}));
    QTest::keyClicks(page().toolbar()->searchField(), "final");
    EXPECT_EQ(rows(), QStringList{"docs"});

    QString chosenFilter;
    whenModalShows([&](QWidget* dialog) {
        auto* panel = qobject_cast<QFileDialog*>(dialog);
        ASSERT_TRUE(panel);
        chosenFilter = panel->selectedNameFilter();
        panel->selectFile(second.zip);
        QMetaObject::invokeMethod(panel, "accept");
    });
    QTest::mouseClick(page().toolbar()->addButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model->selectedArchive() == second.zip && settled(); }));
    EXPECT_TRUE(chosenFilter.startsWith(L10n::s("panel.filter.archives")))
        << chosenFilter.toStdString();
    EXPECT_EQ(page().toolbar()->pathLabel()->text(), second.zip);
    EXPECT_EQ(page().searchText(), "final") << "the search stays for the next archive";
    EXPECT_EQ(rows(), QStringList{"docs"});
}

// Two files selected in a folder go to the default folder; the overlay shows the work while
// it runs, and the success alert is answered.
TEST_F(ExtractEndToEndTest, ExtractTwoSelectedFilesIntoTheDefaultFolder) {
    const SampleArchive sample = makeSampleArchive();
    const QString dest = testsupport::makeTempDir("dest");
    model->settings()->setDefaultExtractionPath(dest);
    QCoro::waitFor(model->openArchive(sample.zip));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    doubleClickRow(*page().table(), "photos");
    clickRow(*page().table(), "beach.jpg");
    clickRow(*page().table(), "city.png", Qt::ControlModifier);

    // The extract button is reached from the table with the keyboard, going back.
    page().table()->view()->setFocus();
    for (int i = 0; i < 8 && QApplication::focusWidget() != page().toolbar()->extractButton(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), page().toolbar()->extractButton());

    bool overlaySeen = false;
    QObject::connect(model.get(), &Model::workProgressChanged,
                     [&] { overlaySeen = overlaySeen || view->overlay() != nullptr; });
    QString alertText;
    whenModalShows([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_TRUE(box);
        alertText = box->text();
        clickButton(box, L10n::s("common.close"));
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !alertText.isEmpty() && settled(); }));
    EXPECT_EQ(alertText, L10n::s("alert.extractSuccess"));
    EXPECT_TRUE(overlaySeen);
    EXPECT_EQ(QDir(dest).entryList(QDir::Files | QDir::NoDotAndDotDot),
              QStringList({"beach.jpg", "city.png"}));
    EXPECT_EQ(testsupport::readFile(dest + "/city.png"), QByteArray(3000, 'x'));
    EXPECT_TRUE(desktop->opened.isEmpty());
}

// The whole of a large archive: the overlay's bar moves while the bytes arrive. However fast the
// tool unpacks, the extraction is held at its tool's start and end until the overlay has shown
// the samples around them.
TEST_F(ExtractEndToEndTest, TheOverlayFollowsALargeExtraction) {
    const QString source = testsupport::makeTempDir("big");
    QByteArray noise(1 << 20, '\0');
    quint32 seed = 2026;
    for (int i = 0; i < 8; ++i) {
        for (char& byte : noise) {
            seed = seed * 1664525u + 1013904223u;
            byte = char(seed >> 24);
        }
        testsupport::writeFile(source + QString("/part%1.bin").arg(i), noise);
    }
    const QString zip = testsupport::makeTempDir("archives") + "/big.7z";
    makeArchive(zip, source, {"-t7z", "-m0=lzma", "-mx=1", "-mmt=1"});
    const QString dest = testsupport::makeTempDir("dest");
    model->settings()->setDefaultExtractionPath(dest);
    QCoro::waitFor(model->openArchive(zip));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));

    QList<int> percents;
    std::atomic<bool> measuring{false}, shown{false};
    QObject::connect(model.get(), &Model::workProgressChanged, [&] {
        if (model->workProgress() && model->workProgress()->fraction)
            measuring = true; // the first sample is in: what the tool writes from now on counts
        if (!view->overlay())
            return;
        auto* overlay = view->overlay()->findChild<WorkProgressOverlay*>();
        if (overlay && overlay->bar()->isVisible()) {
            percents << overlay->bar()->value();
            if (percents.last() > 0)
                shown = true;
        }
    });
    // The tool starts once the first sample is taken and, having written everything, ends only
    // once the overlay showed a later one. Each gate gives up after a minute, so a fault never
    // leaves the extraction stuck.
    QuorvinEngine::setToolRunHook(
        [&](const ToolRunRequest& request, QuorvinEngine::ToolRunMoment moment) {
            if (request.arguments.value(0) != QLatin1String("x"))
                return;
            const std::atomic<bool>& open =
                moment == QuorvinEngine::ToolRunMoment::starting ? measuring : shown;
            for (int waited = 0; waited < 6000 && !open; ++waited)
                QThread::msleep(10);
        });
    const auto ungate = qScopeGuard([] { QuorvinEngine::setToolRunHook({}); });
    bool answered = false;
    whenModalShows([&](QWidget* dialog) {
        answered = true;
        clickButton(dialog, L10n::s("common.close"));
    });
    QTest::mouseClick(page().toolbar()->extractAllButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return answered && settled(); }, 150000));
    EXPECT_EQ(QDir(dest).entryList(QDir::Files).size(), 8);
    ASSERT_TRUE(shown) << "the overlay never showed a sample";
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_GT(percents.last(), 0);
}

// What cannot be opened says so in the window: a missing file, a cut-off archive and a text
// file named like an archive each leave a readable error in red in the footer.
TEST_F(ExtractEndToEndTest, FilesThatCannotBeOpenedShowAnError) {
    const SampleArchive sample = makeSampleArchive();
    const QString folder = testsupport::makeTempDir("broken");
    const QByteArray whole = testsupport::readFile(sample.zip);
    testsupport::writeFile(folder + "/cut.zip", whole.left(whole.size() / 3));
    testsupport::writeFile(folder + "/letter.zip", "Dear reader,\nthis is only text.\n");
    for (const QString& path :
         {folder + "/missing.zip", folder + "/cut.zip", folder + "/letter.zip"}) {
        QCoro::waitFor(model->openArchive(path));
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        EXPECT_TRUE(footerIsError()) << path.toStdString();
        const QString text = footer();
        EXPECT_FALSE(text.trimmed().isEmpty()) << path.toStdString();
        EXPECT_FALSE(text.startsWith("error.")) << text.toStdString();
        EXPECT_TRUE(page().dropTarget()->isVisible());
        EXPECT_EQ(page().toolbar()->pathLabel()->text(), path);
        std::cout << QFileInfo(path).fileName().toStdString() << ": " << text.toStdString() << '\n';
    }
}

// Names whose bytes are not UTF-8 (a Latin-1 tar) read as letters in the table, stay two names,
// and the one picked is written under the archive's own bytes.
TEST_F(ExtractEndToEndTest, NamesThatAreNotUtf8ShowAsLettersAndExtractAsTheyAre) {
    const QString dir = testsupport::makeTempDir("latin1");
    // Qt cannot name such files, so it could not remove them either.
    const auto removeRawNames =
        qScopeGuard([&] { std::filesystem::remove_all(QFile::encodeName(dir).toStdString()); });
    const QString archive = dir + "/latin1.tar";
    const auto made = testsupport::run(
        "python3", {"-c",
                    "import io, os, sys, tarfile\n"
                    "with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT,\n"
                    "                  errors='surrogateescape') as t:\n"
                    "    for name, data in ((b'caf\\xe9.txt', b'acute'),\n"
                    "                       (b'caf\\xe8.txt', b'grave')):\n"
                    "        info = tarfile.TarInfo(os.fsdecode(name)); info.size = 5\n"
                    "        t.addfile(info, io.BytesIO(data))\n",
                    archive});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const QString dest = dir + "/dest";
    QDir().mkpath(dest);
    model->settings()->setDefaultExtractionPath(dest);
    QCoro::waitFor(model->openArchive(archive));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    QStringList shown;
    const ArchiveTableModel& table = *page().table()->tableModel();
    for (int i = 0; i < table.rowCount(); ++i)
        shown << table.index(i, ArchiveTableModel::name).data().toString();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("cafè.txt"), QStringLiteral("café.txt")}));

    clickRow(*page().table(), QStringLiteral("caf\uEFE9.txt"));
    QString alertText;
    whenModalShows([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_TRUE(box);
        alertText = box->text();
        clickButton(box, L10n::s("common.close"));
    });
    QTest::mouseClick(page().toolbar()->extractButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !alertText.isEmpty() && settled(); }));
    EXPECT_EQ(alertText, L10n::s("alert.extractSuccess"));
    QList<QByteArray> written;
    for (const auto& item :
         std::filesystem::directory_iterator(QFile::encodeName(dest).toStdString()))
        written << QByteArray::fromStdString(item.path().filename().string());
    EXPECT_EQ(written, QList<QByteArray>{"caf\xe9.txt"});
    std::ifstream file(QFile::encodeName(dest).toStdString() + "/caf\xe9.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "acute");
}

// The keyboard goes to the rows of an archive once it opens, and back to the row a preview came
// from once Escape closes the preview, so the arrows and Backspace go on working.
TEST_F(ExtractEndToEndTest, TheKeyboardIsOnTheRowsAfterOpeningAndAfterAPreview) {
    PreviewPanelAdapter::install();
    const auto closePanel = qScopeGuard([] {
        if (QWidget* panel = FilePreviewer::shared().panel())
            panel->close();
        PreviewPanel::install(nullptr);
    });
    const SampleArchive sample = makeSampleArchive();
    view->sidebar()->button(0)->setFocus(Qt::OtherFocusReason);
    dropFiles(page().dropTarget(), {sample.zip});
    ASSERT_TRUE(waitUntil([&] { return settled() && !rows().isEmpty(); }));
    ArchiveTableView* table = page().table()->view();
    EXPECT_TRUE(waitUntil([&] { return view->focusWidget() == table; }))
        << (view->focusWidget() ? view->focusWidget()->metaObject()->className() : "nothing");

    clickRow(*page().table(), "notes.txt");
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        return settled() && FilePreviewer::shared().panel() &&
               FilePreviewer::shared().panel()->isVisible();
    }));
    QWidget* panel = FilePreviewer::shared().panel();
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    view->activateWindow();
    EXPECT_TRUE(waitUntil([&] { return view->isActiveWindow() && view->focusWidget() == table; }));
    EXPECT_EQ(view->focusWidget(), table)
        << (view->focusWidget() ? view->focusWidget()->metaObject()->className() : "nothing");
    EXPECT_EQ(rows().value(table->currentIndex().row()), "notes.txt");
}

// An archive of one top folder, as most are, is entered with Return as soon as it shows: its
// one row is current and marked as the keyboard's, though nothing is selected.
TEST_F(ExtractEndToEndTest, AOneFolderArchiveIsEnteredWithReturnRightAfterOpening) {
    const QString source = testsupport::makeTempDir("single");
    testsupport::writeFile(source + "/project/readme.txt", "read me\n");
    testsupport::writeFile(source + "/project/src/main.c", "int main;\n");
    const QString zip = testsupport::makeTempDir("archives") + "/project.zip";
    makeArchive(zip, source, {"-tzip"});
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    dropFiles(page().dropTarget(), {zip});
    ASSERT_TRUE(waitUntil([&] { return settled() && !rows().isEmpty(); }));
    ASSERT_EQ(rows(), QStringList{"project"});
    ArchiveTableView* table = page().table()->view();
    ASSERT_TRUE(waitUntil([&] { return table->hasFocus(); }));
    EXPECT_TRUE(model->browserSelection().isEmpty());

    // The mark: accent pixels along the top of the row, which is otherwise plain white.
    const QImage shot = table->viewport()->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    const QRect row = table->visualRect(table->model()->index(0, ArchiveTableModel::size));
    int accent = 0;
    for (int x = row.left(); x <= row.right(); ++x) {
        for (int y = row.top(); y < row.top() + 4; ++y) {
            const QColor pixel = shot.pixelColor(QPoint(x, y) * scale);
            accent += pixel.blue() > 200 && pixel.red() < 120;
        }
    }
    EXPECT_GT(accent, row.width()) << "no focus mark on the current row";

    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_EQ(page().currentDirectory(), "project/");
    EXPECT_EQ(rows(), QStringList({"..", "src", "readme.txt"}));
}

namespace {

double luminance(QColor colour) {
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// A selected row stays readable in every column once the table loses the keyboard: the
// strongest ink drawn in each cell stands out from the row's ground by 4.5:1 or more.
TEST_F(ExtractEndToEndTest, ASelectedRowReadsInEveryColumnWithoutTheKeyboard) {
    const SampleArchive sample = makeSampleArchive();
    dropFiles(page().dropTarget(), {sample.zip});
    ASSERT_TRUE(waitUntil([&] { return settled() && !rows().isEmpty(); }));
    clickRow(*page().table(), "report.pdf");
    page().toolbar()->searchField()->setFocus(Qt::OtherFocusReason);
    ArchiveTableView* table = page().table()->view();
    ASSERT_FALSE(table->hasFocus());
    const QImage shot = table->viewport()->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    const QModelIndex name = rowIndex(*page().table(), "report.pdf");
    for (int column = 0; column < table->model()->columnCount(); ++column) {
        const QRect cell = table->visualRect(name.siblingAtColumn(column));
        const QRect pixels(cell.topLeft() * scale, cell.size() * scale);
        const QColor ground = shot.pixelColor(pixels.right() - 2, pixels.top() + 2);
        double strongest = 1;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                strongest = std::max(strongest, contrast(ground, shot.pixelColor(x, y)));
        EXPECT_GE(strongest, 4.5) << "column " << column << " on " << ground.name().toStdString();
    }
}
