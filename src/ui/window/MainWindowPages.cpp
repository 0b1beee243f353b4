/*
 * Wires the extract, compress and history pages and the progress overlay to the main window as
 * functions that make a new widget on each call. The lambdas capture nothing, so the table holds
 * no model: model and parent come in with each call.
 */
#include "ui/window/MainWindowPages.h"

#include "model/ArchiveWorkspaceModel.h"
#include "ui/compress/CompressPage.h"
#include "ui/extract/ExtractPage.h"
#include "ui/history/HistoryPage.h"
#include "ui/window/WorkProgressOverlay.h"

MainWindowPages MainWindowPages::standard() {
    MainWindowPages pages;
    pages.extract = [](ArchiveWorkspaceModel& model, QWidget* parent) -> QWidget* {
        return new ExtractPage(&model, parent);
    };
    pages.compress = [](ArchiveWorkspaceModel& model, QWidget* parent) -> QWidget* {
        return new CompressPage(&model, parent);
    };
    pages.history = [](ArchiveWorkspaceModel& model, QWidget* parent) -> QWidget* {
        return new HistoryPage(model.historyStore(), &model, parent);
    };
    pages.progressOverlay = [](ArchiveWorkspaceModel& model, QWidget* parent) -> QWidget* {
        return new WorkProgressOverlay(&model, parent);
    };
    return pages;
}
