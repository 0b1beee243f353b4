#pragma once

#include <functional>

class ArchiveWorkspaceModel;
class QWidget;

// How the main window makes what it shows. The window holds no page of its own: each page is
// made afresh when the model's page changes, and the settings page and the update sheet are
// handed in by the application.
struct MainWindowPages {
    using Factory = std::function<QWidget*(ArchiveWorkspaceModel& model, QWidget* parent)>;

    Factory extract;
    Factory compress;
    Factory history;
    Factory settings;
    // The content of the update sheet.
    Factory updatePage;
    // What covers the window while the model works and has a progress record.
    Factory progressOverlay;

    // The pages the window builds itself; the others stay empty until the application sets them.
    static MainWindowPages standard();
};
