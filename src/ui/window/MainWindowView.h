#pragma once

#include "model/ArchiveWorkspaceModel.h"
#include "ui/window/MainWindowPages.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class FunctionSidebar;

// The root view of the main window: the sidebar on its card beside the page the model's mode
// selects, the progress overlay over everything while the model works, the update page as a
// sheet while the model asks for it, and the model's information message in an alert.
//
// `chrome` is the window-chrome view the shell provides; it lies behind everything, marks the
// window as a main window, and the strip above the pages is where it lets the window be dragged.
class MainWindowView : public QWidget {
    Q_OBJECT
public:
    MainWindowView(ArchiveWorkspaceModel* model, MainWindowPages pages, QWidget* chrome,
                   QWidget* parent = nullptr);

    QWidget* chromeView() const { return m_chrome; }
    FunctionSidebar* sidebar() const { return m_sidebar; }
    // The page shown now, and the overlay while it is shown.
    QWidget* page() const { return m_page; }
    QWidget* overlay() const { return m_overlay; }
    QDialog* updateSheet() const { return m_updateSheet; }
    QMessageBox* infoAlert() const { return m_infoAlert; }

    static constexpr int kMinimumWidth = 980;
    static constexpr int kMinimumHeight = 640;

signals:
    // The view came on screen for the first time.
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void syncPage();
    void syncOverlay();
    // Notes where the keyboard is when work starts, and gives it back there when the work ends.
    void keepFocusAcrossWork();
    void returnFocusAfterWork();
    void syncUpdateSheet();
    void syncInfoAlert();
    void layoutChildren();
    void focusPage();
    QWidget* makePage(ArchiveWorkspaceModel::Mode mode);

    QPointer<ArchiveWorkspaceModel> m_model;
    MainWindowPages m_pages;
    QWidget* m_chrome = nullptr;
    FunctionSidebar* m_sidebar = nullptr;
    QWidget* m_pageHost = nullptr;
    QPointer<QWidget> m_page;
    std::optional<ArchiveWorkspaceModel::Mode> m_pageMode;
    QPointer<QWidget> m_overlay;
    // Where the keyboard was when work started: it goes back there when the work ends.
    QPointer<QWidget> m_focusBeforeWork;
    // The work has ended and the keyboard is still to go back.
    bool m_focusReturnPending = false;
    QPointer<QDialog> m_updateSheet;
    QPointer<QMessageBox> m_infoAlert;
    bool m_appeared = false;
};
