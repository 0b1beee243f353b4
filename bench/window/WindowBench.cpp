// brimvale-window-bench open ARCHIVE
// brimvale-window-bench search [--rounds=N] ARCHIVE TEXT
// brimvale-window-bench select-extract [--every-entry] ARCHIVE DEST
//
// The main window with its real pages, offscreen, over the workspace model with the scripted
// answers of ModelHarness.h. Times go to standard error as "name: value" lines:
//   open            the archive opened through the model until the table shows its root rows
//                   and the window has painted them (open_ms, entries, root_rows)
//   search          each keystroke of TEXT typed into the search field, then each one erased,
//                   until the table has changed and painted; the median over N rounds (5) of
//                   wall and processor time per key, and the largest of them
//   select-extract  every row of the root selected in the table (or, with --every-entry, every
//                   listed member put into the selection), the extract button clicked with DEST
//                   as the default folder, until the extraction ends; the longest stall of the
//                   main thread seen by a 5 ms probe from the selection on, the most
//                   processor time it spent between two probes, and its processor time in all
#include "bench/harness/ModelHarness.h"

#include "model/ArchiveWorkspaceModel.h"
#include "ui/controls/PlainTextField.h"
#include "ui/controls/RoundActionButton.h"
#include "ui/extract/ArchiveTablePanel.h"
#include "ui/extract/ExtractPage.h"
#include "ui/extract/ExtractPageToolbar.h"
#include "ui/style/ThinScrollStyle.h"
#include "ui/window/MainWindowView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

namespace {

using harness::Harnessed;

int usage() {
    QTextStream(stderr) << "usage:\n"
                           "  brimvale-window-bench open ARCHIVE\n"
                           "  brimvale-window-bench search [--rounds=N] ARCHIVE TEXT\n"
                           "  brimvale-window-bench select-extract [--every-entry] ARCHIVE DEST\n";
    return 2;
}

// Runs the event loop until `done` holds, looking every 5 ms, without keeping the thread busy.
void waitUntil(const std::function<bool()>& done) {
    if (done())
        return;
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start();
    loop.exec();
}

struct Window {
    Harnessed h;
    std::unique_ptr<MainWindowView> view;

    Window() {
        view = std::make_unique<MainWindowView>(h.model.get(), MainWindowPages::standard(),
                                                new QWidget);
        view->resize(MainWindowView::kMinimumWidth, MainWindowView::kMinimumHeight);
        view->show();
        QCoreApplication::processEvents();
    }
    ExtractPage* page() const { return qobject_cast<ExtractPage*>(view->page()); }

    // Opens the archive and waits for its root rows on screen; gives the milliseconds taken.
    qint64 open(const QString& archive) {
        QElapsedTimer timer;
        timer.start();
        const QMetaObject::Connection listed =
            QObject::connect(h.model.get(), &ArchiveWorkspaceModel::entriesChanged,
                             [&] { listedMs = timer.elapsed(); });
        h.model->openArchive(archive);
        waitUntil([&] {
            return !h.model->isWorking() &&
                   (!page()->table()->rows().isEmpty() || h.model->entries().isEmpty());
        });
        QObject::disconnect(listed);
        if (h.model->entries().isEmpty())
            return -1;
        view->repaint();
        return timer.elapsed();
    }

    // When the model published the listing, within the last open.
    qint64 listedMs = -1;
};

int openCommand(const QStringList& args) {
    if (args.size() != 1)
        return usage();
    Window w;
    const qint64 ms = w.open(QFileInfo(args[0]).absoluteFilePath());
    QTextStream err(stderr);
    if (ms < 0) {
        err << "error: the archive could not be listed: " << w.h.model->statusText() << '\n';
        return 1;
    }
    err << "open_ms: " << ms << "\nlisted_ms: " << w.listedMs
        << "\nentries: " << w.h.model->entries().size()
        << "\nroot_rows: " << w.page()->table()->rows().size() << '\n';
    return 0;
}

QString millis(qint64 ns) {
    return QString::number(double(ns) / 1e6, 'f', 2);
}

int searchCommand(QStringList args) {
    int rounds = 5;
    for (const QString& a : QStringList(args)) {
        if (a.startsWith(QLatin1String("--rounds="))) {
            rounds = std::max(1, a.mid(9).toInt());
            args.removeAll(a);
        }
    }
    if (args.size() != 2 || args[1].isEmpty())
        return usage();
    Window w;
    if (w.open(QFileInfo(args[0]).absoluteFilePath()) < 0)
        return 1;
    PlainTextField* field = w.page()->toolbar()->searchField();
    const QString text = args[1];
    // Every keystroke, typed and erased, in each round; the medians over the rounds are reported.
    const qsizetype keys = 2 * text.size();
    QList<QList<qint64>> wall(keys), cpu(keys);
    QList<qsizetype> rows(keys);
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype k = 0; k < keys; ++k) {
            QElapsedTimer timer;
            timer.start();
            const qint64 cpuStart = harness::threadCpuNs();
            if (k < text.size())
                QTest::keyClicks(field, QString(text.at(k)));
            else
                QTest::keyClick(field, Qt::Key_Backspace);
            w.view->repaint();
            cpu[k] << harness::threadCpuNs() - cpuStart;
            wall[k] << timer.nsecsElapsed();
            rows[k] = w.page()->table()->rows().size();
        }
    }
    const auto median = [](QList<qint64> values) {
        std::sort(values.begin(), values.end());
        return values.at(values.size() / 2);
    };
    QTextStream err(stderr);
    qint64 worstWall = 0, worstCpu = 0;
    for (qsizetype k = 0; k < keys; ++k) {
        const qint64 w50 = median(wall[k]), c50 = median(cpu[k]);
        worstWall = std::max(worstWall, w50);
        worstCpu = std::max(worstCpu, c50);
        err << "keystroke: " << (k < text.size() ? QString(text.at(k)) : QStringLiteral("erase"))
            << " wall_ms=" << millis(w50) << " cpu_ms=" << millis(c50) << " rows=" << rows[k]
            << '\n';
    }
    err << "keystroke_max_wall_ms: " << millis(worstWall)
        << "\nkeystroke_max_cpu_ms: " << millis(worstCpu) << '\n';
    return 0;
}

int selectExtractCommand(QStringList args) {
    const bool everyEntry = args.removeAll(QStringLiteral("--every-entry")) > 0;
    if (args.size() != 2)
        return usage();
    Window w;
    if (w.open(QFileInfo(args[0]).absoluteFilePath()) < 0)
        return 1;
    const QString destination = QFileInfo(args[1]).absoluteFilePath();
    QDir().mkpath(destination);
    w.h.model->settings()->setDefaultExtractionPath(destination);

    // Gathering every member is the bench's own work, not the window's: it is done first.
    QSet<QString> all;
    if (everyEntry) {
        for (const ArchiveEntry& entry : w.h.model->entries())
            all.insert(entry.path);
    }
    harness::MainThreadWatch watch(*w.h.model);
    QElapsedTimer timer;
    timer.start();
    const qint64 cpuStart = harness::threadCpuNs();
    if (everyEntry) {
        w.h.model->setBrowserSelection(all);
    } else {
        ArchiveTableView* table = w.page()->table()->view();
        table->setFocus();
        QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    }
    const qint64 selectMs = timer.elapsed();
    QTest::mouseClick(w.page()->toolbar()->extractButton(), Qt::LeftButton);
    waitUntil([&] { return w.h.model->lastOperationOutcome() && !w.h.model->isWorking(); });
    QTextStream err(stderr);
    err << "selected: " << w.h.model->browserSelection().size() << "\nselect_ms: " << selectMs
        << "\nselect_extract_ms: " << timer.elapsed()
        << "\nmain_thread_cpu_ms: " << millis(harness::threadCpuNs() - cpuStart) << '\n';
    watch.report(err);
    return w.h.reportOutcome(err);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ThinScrollStyle::install();
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("open"))
        return openCommand(args);
    if (command == QLatin1String("search"))
        return searchCommand(args);
    if (command == QLatin1String("select-extract"))
        return selectExtractCommand(args);
    return usage();
}
