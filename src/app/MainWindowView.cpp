#include "app/MainWindowView.h"

#include "app/WindowConfigView.h"

MainWindowView::MainWindowView(QWidget* parent)
    : QWidget(parent), m_chrome(new WindowConfigView(this)) {
    m_chrome->lower();
}

void MainWindowView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        emit appeared();
    }
}

void MainWindowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_chrome->setGeometry(rect());
}
