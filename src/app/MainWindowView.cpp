/*
 * Mirrors two pieces of model state, the update-check flag and the information message, as dialogs
 * over the main window. Each sync method reads the model's current value, so a change signal and
 * showEvent() can both call it and reach the same result. A dialog that finishes clears its state
 * in the model, which keeps the two in step in both directions.
 */
#include "app/MainWindowView.h"

#include "app/WindowConfigView.h"
#include "engines/L10n.h"
#include "model/ArchiveWorkspaceModel.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

MainWindowView::MainWindowView(ArchiveWorkspaceModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_chrome(new WindowConfigView(this)) {
    // Keeps the chrome beneath its sibling widgets, so that it paints behind them and does not
    // cover them.
    m_chrome->lower();
    if (m_model) {
        connect(m_model, &ArchiveWorkspaceModel::showUpdateCheckChanged, this,
                &MainWindowView::syncUpdateSheet);
        connect(m_model, &ArchiveWorkspaceModel::infoAlertMessageChanged, this,
                &MainWindowView::syncInfoAlert);
    }
}

void MainWindowView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // What the model asked for while the window was off screen shows now.
    syncUpdateSheet();
    syncInfoAlert();
    if (!m_appeared) {
        m_appeared = true;
        emit appeared();
    }
}

void MainWindowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The chrome is in no layout, so its size has to follow the view's by hand.
    m_chrome->setGeometry(rect());
}

void MainWindowView::syncUpdateSheet() {
    if (!m_model)
        return;
    const bool wanted = m_model->showUpdateCheck();
    if (!wanted) {
        // The sheet deletes itself on close, which also empties this guarded pointer.
        if (m_updateSheet)
            m_updateSheet->close();
        return;
    }
    // A request made while the view is hidden stays in the model until showEvent() syncs again.
    if (m_updateSheet || !isVisible())
        return;
    // The update page goes inside; the sheet itself only comes and goes with the flag.
    auto* sheet = new QDialog(window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(L10n::s(QStringLiteral("menu.checkUpdate")));
    auto* layout = new QVBoxLayout(sheet);
    auto* done = new QPushButton(L10n::s(QStringLiteral("common.ok")), sheet);
    done->setDefault(true);
    layout->addStretch();
    layout->addWidget(done, 0, Qt::AlignRight);
    connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    // Runs however the sheet ends, by button, Escape or close(). When the model cleared the flag
    // itself, there is nothing to write back.
    connect(sheet, &QDialog::finished, this, [this] {
        if (m_model && m_model->showUpdateCheck())
            m_model->setShowUpdateCheck(false);
    });
    m_updateSheet = sheet;
    sheet->open();
}

void MainWindowView::syncInfoAlert() {
    if (!m_model)
        return;
    const std::optional<QString> message = m_model->infoAlertMessage();
    if (!message) {
        if (m_infoAlert)
            m_infoAlert->close();
        return;
    }
    if (m_infoAlert) {
        // A newer message replaces the text of the open alert, so alerts do not stack up.
        m_infoAlert->setText(*message);
        return;
    }
    if (!isVisible())
        return;
    auto* alert = new QMessageBox(window());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Information);
    alert->setText(*message);
    alert->addButton(L10n::s(QStringLiteral("common.ok")), QMessageBox::AcceptRole);
    connect(alert, &QMessageBox::finished, this, [this] {
        if (m_model && m_model->infoAlertMessage())
            m_model->setInfoAlertMessage(std::nullopt);
    });
    m_infoAlert = alert;
    alert->open();
}
