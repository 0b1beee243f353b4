// 10,000 files join the compression list and the compress page draws its table: by the panel
// (one call with every file) and by a drop (one call per file, as dropped files arrive).
#include "model/ArchiveWorkspaceModel.h"
#include "platform/CredentialStore.h"
#include "platform/Prompts.h"
#include "ui/compress/CompressPage.h"
#include "ui/controls/DropTargetView.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

namespace {

constexpr int kFiles = 10000;

// Real files, so the rows drawn ask the file system as they do for a user.
const QStringList& files() {
    static QTemporaryDir folder;
    static const QStringList paths = [] {
        QStringList out;
        for (int i = 0; i < kFiles; ++i) {
            const QString path =
                folder.path() + QStringLiteral("/photo-%1.%2").arg(i).arg(i % 3 ? "jpg" : "txt");
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(100 + i % 1000, 'x'));
            out << path;
        }
        return out;
    }();
    return paths;
}

class NoCredentials final : public platform::CredentialStore {
public:
    platform::CredentialReadResult read(const QString&) override {
        return {platform::CredentialReadResult::Status::notFound, {}, {}};
    }
    platform::CredentialWriteResult write(const QString&, const QByteArray&) override {
        return {false, {}};
    }
    platform::CredentialWriteResult remove(const QString&) override { return {true, {}}; }
};

// A model and its compress page, on screen, with an empty list.
struct Window {
    std::unique_ptr<ArchiveWorkspaceModel> model;
    std::unique_ptr<CompressPage> page;

    Window() {
        ArchiveWorkspaceServices services;
        services.prompts = std::make_shared<platform::DismissingPrompts>();
        services.credentials = std::make_shared<NoCredentials>();
        model = std::make_unique<ArchiveWorkspaceModel>(services);
        model->beginCreateArchive();
        page = std::make_unique<CompressPage>(model.get());
        page->resize(780, 612);
        page->show();
        QCoreApplication::processEvents();
    }
    void draw() {
        QCoreApplication::sendPostedEvents();
        page->repaint();
    }
};

// Times `add` on a fresh window with an empty list, and the drawing that follows it.
template <typename Add> void measure(benchmark::State& state, Add add) {
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Window>();
        state.ResumeTiming();
        add(*window);
        window->draw();
        state.PauseTiming();
        if (window->model->compressionSources().size() != kFiles)
            state.SkipWithError("not every file was listed");
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

void BM_AddByPanelAndDraw(benchmark::State& state) {
    const QStringList& paths = files();
    measure(state, [&paths](Window& window) { window.model->addCompressionSources(paths); });
}
BENCHMARK(BM_AddByPanelAndDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// The drop target takes the drop and hands each file on by itself, a turn of the event loop
// apart, as the file manager's drop arrives.
void BM_AddByDropAndDraw(benchmark::State& state) {
    QList<QUrl> urls;
    for (const QString& path : files())
        urls << QUrl::fromLocalFile(path);
    measure(state, [&urls](Window& window) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        DropTargetView* target = window.page->dropTarget();
        QCoreApplication::sendEvent(target, &enter);
        QCoreApplication::sendEvent(target, &drop);
        QElapsedTimer limit;
        limit.start();
        while (window.model->compressionSources().size() < kFiles && limit.elapsed() < 10000)
            QCoreApplication::processEvents();
    });
}
BENCHMARK(BM_AddByDropAndDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
