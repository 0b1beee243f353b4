#include "ui/window/MainWindowPages.h"

#include "model/ArchiveWorkspaceModel.h"
#include "ui/compress/CompressPage.h"
#include "ui/history/HistoryPage.h"

MainWindowPages MainWindowPages::standard() {
    MainWindowPages pages;
    pages.compress = [](ArchiveWorkspaceModel& model, QWidget* parent) -> QWidget* {
        return new CompressPage(&model, parent);
    };
    pages.history = [](ArchiveWorkspaceModel& model, QWidget* parent) -> QWidget* {
        return new HistoryPage(model.historyStore(), &model, parent);
    };
    return pages;
}
