#include "ui/window/MainWindowPages.h"

#include "ui/extract/ExtractPage.h"
#include "ui/window/WorkProgressOverlay.h"

MainWindowPages MainWindowPages::standard() {
    MainWindowPages pages;
    pages.extract = [](ArchiveWorkspaceModel& model, QWidget* parent) -> QWidget* {
        return new ExtractPage(&model, parent);
    };
    pages.progressOverlay = [](ArchiveWorkspaceModel& model, QWidget* parent) -> QWidget* {
        return new WorkProgressOverlay(&model, parent);
    };
    return pages;
}
