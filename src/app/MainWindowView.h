#pragma once

#include <QPointer>
#include <QWidget>

class ArchiveWorkspaceModel;
#include <QDialog>
#include <QMessageBox>
class WindowConfigView;

// The root view of the main window. Its whole background is the chrome view, which also marks
// the window that shows it as a main window. It presents the update page as a sheet while the
// model asks for it, and the model's information message in an alert.
class MainWindowView : public QWidget {
    Q_OBJECT
public:
    explicit MainWindowView(ArchiveWorkspaceModel* model, QWidget* parent = nullptr);

    WindowConfigView* chromeView() const { return m_chrome; }
    QDialog* updateSheet() const { return m_updateSheet; }
    QMessageBox* infoAlert() const { return m_infoAlert; }

signals:
    // The view came on screen for the first time.
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncUpdateSheet();
    void syncInfoAlert();

    QPointer<ArchiveWorkspaceModel> m_model;
    WindowConfigView* m_chrome = nullptr;
    QPointer<QDialog> m_updateSheet;
    QPointer<QMessageBox> m_infoAlert;
    bool m_appeared = false;
};
