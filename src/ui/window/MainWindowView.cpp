#include "ui/window/MainWindowView.h"

#include "platform/widgets/PlainMessage.h"
#include "text/L10n.h"
#include "ui/controls/PlainText.h"
#include "ui/style/FocusRing.h"
#include "ui/style/QVStyle.h"
#include "ui/window/FunctionSidebar.h"
#include "ui/window/LanguageChange.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace {

using Mode = ArchiveWorkspaceModel::Mode;

// The card behind the sidebar: 12 pt from the window's leading edge, 10 pt short of the
// sidebar's trailing edge, from the top strip down to 20 pt above the bottom.
QRectF sidebarCard(const QRect& view) {
    return QRectF(12, QVStyle::sidebarTitlebarCompensation, QVStyle::sidebarWidth - 12 - 10,
                  view.height() - QVStyle::sidebarTitlebarCompensation - 20);
}

// Stands for a page no library has built: plain white.
class EmptyPage : public QWidget {
public:
    explicit EmptyPage(QWidget* parent) : QWidget(parent) {}
};

// Lies over the whole window while the model works: it takes every click and key press, so
// nothing under it can start a second operation, and holds the overlay's content.
class OverlayShield : public QWidget {
public:
    explicit OverlayShield(QWidget* parent) : QWidget(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_NoMousePropagation);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // A faint scrim, so the window reads as busy even before the overlay's card shows.
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 18));
    }
    bool focusNextPrevChild(bool) override { return false; }
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
    void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
};

// Gives the keyboard back to the window a dialog of it stood over (an alert, a sheet, a file
// dialog) once the dialog is gone and nothing else has: window managers mostly do that, but
// not all of them and not always (none does without a window manager), and the window would be
// left with no control that takes keys and with its menus' shortcuts dead.
class WindowBackAfterDialog : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Hide)
            return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || !dialog->isWindow() || !dialog->parentWidget())
            return false;
        QPointer<QWidget> back = dialog->parentWidget()->window();
        // Only for a dialog the user was in: one closed while another program has the keyboard
        // leaves it there.
        if (QGuiApplication::focusWindow() != dialog->windowHandle() &&
            QApplication::activeWindow() != dialog)
            return false;
        // A turn later: the dialog that follows at once (an alert after a file dialog) has
        // come by then, and the window manager may have done it already.
        QTimer::singleShot(0, back, [back] {
            const QWidget* active = QApplication::activeWindow();
            if (back && back->isVisible() && !back->isMinimized() &&
                (!active || !active->isVisible()) && !QApplication::activeModalWidget())
                back->activateWindow();
        });
        return false;
    }
};

} // namespace

MainWindowView::MainWindowView(ArchiveWorkspaceModel* model, MainWindowPages pages, QWidget* chrome,
                               QWidget* parent)
    : QWidget(parent), m_model(model), m_pages(std::move(pages)), m_chrome(chrome) {
    ui::followInterfaceLocale();
    static const bool dialogsGiveTheWindowBack = [] {
        qApp->installEventFilter(new WindowBackAfterDialog(qApp));
        return true;
    }();
    Q_UNUSED(dialogsGiveTheWindowBack);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);

    if (m_chrome) {
        m_chrome->setParent(this);
        m_chrome->lower();
    }
    m_sidebar = new FunctionSidebar(model, this);
    m_pageHost = new QWidget(this);
    m_pageHost->setAutoFillBackground(true);
    auto* hostLayout = new QVBoxLayout(m_pageHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(0);
    setTabOrder(m_sidebar, m_pageHost);

    // Before any page listens: the control the user started the work from is noted before a page
    // disables it, which would push the keyboard on to the next control.
    if (m_model) {
        connect(m_model, &ArchiveWorkspaceModel::isWorkingChanged, this,
                &MainWindowView::keepFocusAcrossWork);
    }
    syncPage();
    if (m_model) {
        connect(m_model, &ArchiveWorkspaceModel::modeChanged, this, &MainWindowView::syncPage);
        connect(m_model, &ArchiveWorkspaceModel::isWorkingChanged, this,
                &MainWindowView::syncOverlay);
        connect(m_model, &ArchiveWorkspaceModel::workProgressChanged, this,
                &MainWindowView::syncOverlay);
        connect(m_model, &ArchiveWorkspaceModel::showUpdateCheckChanged, this,
                &MainWindowView::syncUpdateSheet);
        connect(m_model, &ArchiveWorkspaceModel::infoAlertMessageChanged, this,
                &MainWindowView::syncInfoAlert);
        connect(m_model, &ArchiveWorkspaceModel::appLanguageChanged, this,
                [] { ui::announceLanguageChange(); });
    }
    syncOverlay();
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
    layoutChildren();
}

void MainWindowView::layoutChildren() {
    if (m_chrome)
        m_chrome->setGeometry(rect());
    m_sidebar->setGeometry(0, 0, QVStyle::sidebarWidth, height());
    m_pageHost->setGeometry(QVStyle::sidebarWidth, QVStyle::sidebarTitlebarCompensation,
                            width() - QVStyle::sidebarWidth,
                            height() - QVStyle::sidebarTitlebarCompensation);
    if (m_overlay)
        m_overlay->setGeometry(rect());
}

void MainWindowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(sidebarCard(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(card, Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, int(0.12 * 255)), 1));
    painter.drawPath(card);
}

void MainWindowView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && m_infoAlert) {
        m_infoAlert->setWindowTitle(L10n::s(QStringLiteral("app.name")));
        m_infoAlert->setText(L10n::s(QStringLiteral("alert.extractSelectionRequired.title")));
        for (QAbstractButton* button : m_infoAlert->buttons())
            button->setText(L10n::s(QStringLiteral("common.ok")));
    }
    QWidget::changeEvent(event);
}

QWidget* MainWindowView::makePage(Mode mode) {
    const MainWindowPages::Factory* factory = nullptr;
    switch (mode) {
    case Mode::extract:
        factory = &m_pages.extract;
        break;
    case Mode::compress:
        factory = &m_pages.compress;
        break;
    case Mode::history:
        factory = &m_pages.history;
        break;
    case Mode::settings:
        factory = &m_pages.settings;
        break;
    }
    QWidget* page = factory && *factory && m_model ? (*factory)(*m_model, m_pageHost) : nullptr;
    if (!page)
        page = new EmptyPage(m_pageHost);
    page->setObjectName(QStringLiteral("page.") + ArchiveWorkspaceModel::modeRawValue(mode));
    return page;
}

void MainWindowView::syncPage() {
    const Mode mode = m_model ? m_model->mode() : Mode::extract;
    if (m_page && m_pageMode == mode)
        return;
    // The page left goes with all its own state. It may be the one whose click changed the
    // mode, so it is deleted once that click is over.
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    const bool switched = m_page != nullptr;
    m_pageMode = mode;
    m_page = makePage(mode);
    m_pageHost->layout()->addWidget(m_page);
    m_page->show();
    // The keyboard follows the user to the page they went to, instead of staying on the sidebar
    // button of the page they left (which goes away with it).
    if (switched)
        focusPage();
}

void MainWindowView::focusPage() {
    if (!m_page)
        return;
    if (QWidget* proxy = m_page->focusProxy()) {
        proxy->setFocus(Qt::TabFocusReason);
        return;
    }
    for (QWidget* w = m_page->nextInFocusChain(); w && w != m_page; w = w->nextInFocusChain()) {
        if (!m_page->isAncestorOf(w))
            continue;
        // A page that scrolls takes the keyboard on its first control: the scrolling frame
        // around the controls shows no focus of its own, and the keys would seem to go nowhere.
        if (qobject_cast<QScrollArea*>(w))
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(m_page)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    if (m_page->focusPolicy() & Qt::TabFocus)
        m_page->setFocus(Qt::TabFocusReason);
}

void MainWindowView::keepFocusAcrossWork() {
    if (!m_model)
        return;
    if (m_model->isWorking()) {
        QWidget* focus = window()->focusWidget();
        const bool placed = focus && focus != m_overlay && isAncestorOf(focus);
        // Work started before the keyboard went back from the work before it: the keyboard has
        // been placed since (on the rows of an archive just listed), and this work starts from
        // there, not from where the earlier one did.
        const bool overtaken = std::exchange(m_focusReturnPending, false);
        if (placed && (overtaken || !m_focusBeforeWork))
            m_focusBeforeWork = focus;
        return;
    }
    // Two turns later: the pages give their controls back after this, the overlay goes, and a
    // page that puts the keyboard somewhere of its own (the rows of an archive just listed)
    // has done so.
    m_focusReturnPending = true;
    QTimer::singleShot(
        0, this, [this] { QTimer::singleShot(0, this, &MainWindowView::returnFocusAfterWork); });
}

bool MainWindowView::event(QEvent* event) {
    // The window coming to the front meanwhile (a preview closed, another program left) would
    // give the keyboard to its first control, the overlay that held it being gone, and the
    // keyboard would stay there: it goes back now instead, before the window picks a control.
    if (event->type() == QEvent::WindowActivate && m_focusReturnPending)
        returnFocusAfterWork();
    return QWidget::event(event);
}

void MainWindowView::returnFocusAfterWork() {
    if (!m_model || m_model->isWorking() || !m_focusReturnPending)
        return;
    m_focusReturnPending = false;
    QWidget* back = m_focusBeforeWork;
    m_focusBeforeWork = nullptr;
    // Only where the work left the window without it (the overlay that held it is gone): the
    // keyboard goes back to where the user started the work, e.g. the button of the extraction
    // just done or the row just previewed, else to the page's first control.
    if (const QWidget* focus = window()->focusWidget(); focus && focus->isVisible())
        return;
    if (back && back->isVisible() && back->isEnabled() && back->window() == window())
        ui::handFocus(back);
    else
        focusPage();
}

void MainWindowView::syncOverlay() {
    const bool wanted = m_model && m_model->isWorking() && m_model->workProgress().has_value();
    if (!wanted) {
        if (m_overlay) {
            // Let go first: hidden with the keyboard, it would hand it on to the sidebar, and a
            // screen reader would say so before the keyboard comes back to where it was.
            if (m_overlay->hasFocus())
                m_overlay->clearFocus();
            m_overlay->hide();
            m_overlay->deleteLater();
            m_overlay = nullptr;
        }
        return;
    }
    if (m_overlay)
        return;
    // Made afresh each time it shows, so its clock starts from the record's start again.
    auto* shield = new OverlayShield(this);
    shield->setObjectName(QStringLiteral("progressOverlay"));
    if (m_pages.progressOverlay) {
        if (QWidget* content = m_pages.progressOverlay(*m_model, shield))
            shield->layout()->addWidget(content);
    }
    m_overlay = shield;
    shield->setGeometry(rect());
    shield->show();
    shield->raise();
    shield->setFocus(Qt::OtherFocusReason);
}

void MainWindowView::syncUpdateSheet() {
    if (!m_model)
        return;
    const bool wanted = m_model->showUpdateCheck();
    if (!wanted) {
        if (m_updateSheet)
            m_updateSheet->close();
        return;
    }
    if (m_updateSheet || !isVisible())
        return;
    auto* sheet = new QDialog(window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setObjectName(QStringLiteral("updateSheet"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = m_pages.updatePage ? m_pages.updatePage(*m_model, sheet) : nullptr;
    if (content) {
        // The sheet is exactly as big as its page.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(content);
    } else {
        // Until there is an update page: the command's name and a way out.
        layout->setContentsMargins(24, 24, 24, 24);
        auto* title =
            ui::plainLabel(new QLabel(L10n::s(QStringLiteral("menu.checkUpdate")), sheet));
        title->setFont(QVStyle::font(15, QFont::DemiBold));
        auto* done = new QPushButton(L10n::s(QStringLiteral("common.close")), sheet);
        done->setDefault(true);
        layout->addWidget(title);
        layout->addStretch();
        layout->addWidget(done, 0, Qt::AlignRight);
        connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    }
    sheet->setWindowTitle(L10n::s(QStringLiteral("menu.checkUpdate")));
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
        m_infoAlert->setInformativeText(*message);
        platform::showPlainText(*m_infoAlert);
        return;
    }
    if (!isVisible())
        return;
    auto* alert = new QMessageBox(window());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Information);
    alert->setWindowTitle(L10n::s(QStringLiteral("app.name")));
    alert->setText(L10n::s(QStringLiteral("alert.extractSelectionRequired.title")));
    alert->setInformativeText(*message);
    platform::showPlainText(*alert);
    QPushButton* ok =
        alert->addButton(L10n::s(QStringLiteral("common.ok")), QMessageBox::AcceptRole);
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    connect(alert, &QMessageBox::finished, this, [this] {
        if (m_model && m_model->infoAlertMessage())
            m_model->setInfoAlertMessage(std::nullopt);
    });
    m_infoAlert = alert;
    alert->open();
}
