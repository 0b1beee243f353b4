#include "app/BrimvaleApp.h"

#include "app/AppSingleInstance.h"
#include "app/AppWindows.h"
#include "app/MainWindow.h"
#include "app/ShellModelBridge.h"
#include "app/SilentWindowSuppressor.h"
#include "app/SingleMainWindowGuard.h"
#include "app/WindowDiag.h"
#include "model/PreviewFolders.h"
#include "platform/PathText.h"
#include "platform/PreferenceStore.h"
#include "platform/WindowHooks.h"
#include "platform/widgets/PlainMessage.h"
#include "text/L10n.h"
#include "ui/PreviewPanelAdapter.h"
#include "ui/controls/FileIcons.h"
#include "ui/window/MainWindowView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* kContextCommandScheme = "lumera:";

bool hasUrlScheme(const QString& item) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(item).hasMatch();
}

// QDir takes ":name" (its built-in resources) for absolute; here it is a relative file name.
QString absoluteIn(const QDir& base, const QString& argument) {
    return argument.startsWith(QLatin1Char('/'))
               ? argument
               : base.absolutePath() + QLatin1Char('/') + argument;
}

} // namespace

BrimvaleApp::BrimvaleApp(ShellModelBridge& model, QObject* parent)
    : QObject(parent), m_model(model),
      m_openedItems([this](const QString& item) { openItem(item); }) {
    // The program keeps running, and listening for later starts, while work it was given runs,
    // even with its window closed: a later start brings that window back showing the work
    // instead of starting a second copy beside it. It ends once that work ends and its end was
    // told, unless its window was opened again meanwhile.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, [this] {
        if (!m_model.isWorking()) {
            QCoreApplication::quit();
            return;
        }
        m_closedWhileWorking = true;
        // Put away rather than closed: the work may still want the window back (to show its
        // failure, to ask the user something), as a later start does.
        if (m_window && !m_window->isVisible())
            AppWindows::markClosed(m_window, false);
        m_model.windowClosedDuringWork();
    });
    m_model.onWorkingChanged(this, [this] { followWork(); });
}

BrimvaleApp::~BrimvaleApp() {
    delete m_window;
}

int BrimvaleApp::runMain(const std::function<std::unique_ptr<ShellModelBridge>()>& makeModel,
                         const QStringList& items) {
    InstanceChannel channel;
    const InstanceChannel::Claim claim = channel.claim(items);
    if (claim.role == InstanceChannel::Role::forwarded) {
        const QString otherPath = AppSingleInstance::executableOf(claim.otherPid);
        WindowDiag::recordDuplicateInstance(::getpid(), claim.otherPid,
                                            otherPath.isEmpty() ? QStringLiteral("?") : otherPath);
        return 0;
    }
    if (claim.role == InstanceChannel::Role::failed) {
        // Neither running a second copy nor dropping what the user opened.
        std::fprintf(stderr, "brimvale: another copy is running but did not answer: %s\n",
                     qPrintable(claim.error));
        return 1;
    }
    if (claim.role == InstanceChannel::Role::unclaimed)
        std::fprintf(stderr, "brimvale: running without the single-instance channel: %s\n",
                     qPrintable(claim.error));
    WindowDiag::installGuardReporter();
    installWindowHooks();
    // Staging folders and decrypted preview copies that a copy which died left behind go
    // now, away from the window, not only when the next extraction or preview starts.
    PreviewFolders::removeAbandonedInBackground();
    const std::unique_ptr<ShellModelBridge> model = makeModel();
    BrimvaleApp shell(*model);
    shell.applyStartRules();
    shell.showMainWindow(&channel);
    QTimer::singleShot(0, &shell, [&shell, items] { shell.openItems(items); });
    return QApplication::exec();
}

void BrimvaleApp::installWindowHooks() {
    platform::WindowHooks::installDiagnosticsRecorder(
        [](const QString& event, const QString& note, const QMap<QString, QString>& extra) {
            WindowDiag::record(event, note.isEmpty() ? std::nullopt : std::optional(note), extra);
        });
    platform::WindowHooks::installSilentWindowRestorer(
        [](const QString& reason) { SilentWindowSuppressor::restore(reason); });
    platform::WindowHooks::installMainAppRevealer([] {
        SilentWindowSuppressor::restore(QStringLiteral("revealMainApp"));
        activateApplication();
    });
    platform::WindowHooks::installSilentWindowServices({
        .suppress = [](const QString& reason) { SilentWindowSuppressor::suppress(reason); },
        .enforceWhileSuppressed = [] { SilentWindowSuppressor::enforceWhileSuppressed(); },
        .enforceSingleMainWindow =
            [](const QString& reason) { SingleMainWindowGuard::enforce(reason); },
        .hideApplication =
            [] { SilentWindowSuppressor::suppress(QStringLiteral("hideApplication")); },
        // Linux has no application-wide hide: the program counts as hidden while its windows
        // are held off screen or none of its main windows shows.
        .applicationHidden =
            [] {
                return SilentWindowSuppressor::isSuppressed() ||
                       SingleMainWindowGuard::mainWindows(false).isEmpty();
            },
        .applicationActive =
            [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
        .hasOnScreenMainWindow =
            [] { return !SingleMainWindowGuard::mainWindows(false).isEmpty(); },
    });
    PreviewPanelAdapter::install();
}

void BrimvaleApp::applyStartRules() {
    SilentWindowSuppressor::installVisibilityObserver();
    // Only a missing (or non-text) value gets the default; a saved text is left as it is,
    // whatever it says.
    if (!platform::PreferenceStore::standard().string(QLatin1String(AppLanguages::kAppLanguageKey)))
        AppLanguages::setSaved(AppLanguage::zhHans);
    m_model.ensureSharedMenuDefaults();
}

void BrimvaleApp::showMainWindow(InstanceChannel* channel) {
    FileIcons::decideTheme();
    m_window = new MainWindow(m_model);
    connect(m_window->view(), &MainWindowView::appeared, this,
            [this] { QTimer::singleShot(0, this, &BrimvaleApp::runStartupTask); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    sceneBecameActive();
            });
    if (channel) {
        connect(channel, &InstanceChannel::commandReceived, this,
                [this](qint64 action, const QStringList& paths, bool silent) {
                    QTimer::singleShot(0, this, [this, action, paths, silent] {
                        m_model.runHandedContextCommand(action, paths, silent);
                    });
                });
        connect(channel, &InstanceChannel::messageReceived, this,
                [this](const QStringList& items, bool activate) {
                    // Handled on the next turn: the items may open dialogs of their own.
                    QTimer::singleShot(0, this, [this, items, activate] {
                        if (!items.isEmpty())
                            openItems(items);
                        if (activate)
                            handleReopen();
                    });
                });
        channel->startDelivering();
    }
    m_window->show();
}

bool BrimvaleApp::isContextCommandUrl(const QString& item) {
    return item.startsWith(QLatin1String(kContextCommandScheme), Qt::CaseSensitive);
}

QStringList BrimvaleApp::normalizeArguments(const QStringList& arguments,
                                            const QString& workingDirectory) {
    QStringList items;
    const QDir base(workingDirectory);
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        // A relative path that happens to hold a colon ("a:b.zip") is still a path when such
        // a file exists.
        const QString path = QDir::cleanPath(absoluteIn(base, argument));
        if (hasUrlScheme(argument) && !QFileInfo::exists(path))
            items.append(argument);
        else
            items.append(path);
    }
    return items;
}

QStringList BrimvaleApp::normalizeArguments(const QList<QByteArray>& arguments,
                                            const QByteArray& workingDirectory) {
    QStringList items;
    const std::optional<QString> base = platform::PathText::fromNative(workingDirectory);
    for (const QByteArray& argument : arguments) {
        if (argument.isEmpty())
            continue;
        const QByteArray native =
            argument.startsWith('/') ? argument : workingDirectory + '/' + argument;
        const std::optional<QString> text = platform::PathText::fromNative(argument);
        if (text && base) {
            items << normalizeArguments(QStringList{*text}, *base);
        } else if (const std::optional<QString> path = platform::PathText::fromNative(native)) {
            items << QDir::cleanPath(*path);
        } else if (text && hasUrlScheme(*text) && !QFileInfo::exists(QFile::decodeName(native))) {
            items << *text;
        } else {
            items << platform::PathText::fileUrl(native);
        }
    }
    return items;
}

QUrl BrimvaleApp::openedUrl(const QString& item) {
    if (item.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(item);
    return QUrl(item);
}

void BrimvaleApp::openItems(const QStringList& items) {
    m_openedItems.take(items);
}

void BrimvaleApp::openItem(const QString& item) {
    if (isContextCommandUrl(item)) {
        // The command itself comes from the shared preferences, where the file-manager
        // extension put it; nothing else of the URL is read.
        m_model.runPendingContextCommand();
    } else {
        m_model.handleOpenedFileURL(openedUrl(item));
    }
}

void BrimvaleApp::handleReopen() {
    // A window the user closed while work ran was only put away: the program's one window
    // comes back, showing that work.
    if (m_window && !m_window->isVisible())
        AppWindows::markClosed(m_window, false);
    const bool suppressed = SilentWindowSuppressor::isSuppressed();
    if (suppressed) {
        QTimer::singleShot(0, this,
                           [] { SilentWindowSuppressor::restore(QStringLiteral("reopen")); });
        return;
    }
    QTimer::singleShot(0, this, &BrimvaleApp::activateApplication);
}

void BrimvaleApp::activateApplication() {
    QList<QWidget*> windows = SingleMainWindowGuard::mainWindows(false);
    if (windows.isEmpty())
        windows = SingleMainWindowGuard::mainWindows(true);
    if (windows.isEmpty())
        return;
    QWidget* window = windows.first();
    window->show();
    window->raise();
    window->activateWindow();
}

void BrimvaleApp::followWork() {
    if (!m_closedWhileWorking || m_model.isWorking())
        return;
    // Decided a turn later: a step that follows the work (a history record, the next job of a
    // file-manager command) may start more.
    QTimer::singleShot(0, this, [this] {
        if (!m_closedWhileWorking || m_model.isWorking())
            return;
        m_closedWhileWorking = false;
        if (SingleMainWindowGuard::mainWindows(false).isEmpty() &&
            !SilentWindowSuppressor::isSuppressed())
            QCoreApplication::quit();
    });
}

int BrimvaleApp::scaled(int milliseconds) const {
    return int(milliseconds * m_timeScale);
}

void BrimvaleApp::runStartupTask() {
    SingleMainWindowGuard::start();
    WindowDiag::startLaunchSeries(m_timeScale);
    m_model.runPendingContextCommand();
    m_model.startContextCommandPolling();
    m_model.refreshFileManagerMenusStatus();
    // Each delay counts from now, not from the step before.
    QTimer::singleShot(scaled(1000), this,
                       [this] { m_model.refreshSystemDefaultArchiverStatus(); });
    // Offered only where a file manager of the user's can take the menus without root.
    if (!m_model.fileManagerMenusEnabled() && !m_model.fileManagerMenusPromptShown() &&
        m_model.canEnableFileManagerMenus()) {
        QTimer::singleShot(scaled(1500), this, &BrimvaleApp::offerExtension);
    }
    QTimer::singleShot(scaled(2500), this, [this] {
        if (!m_model.silentContextActive())
            m_model.prepareNotificationAuthorization();
    });
}

void BrimvaleApp::sceneBecameActive() {
    m_model.runPendingContextCommand();
    m_model.startContextCommandPolling();
    m_model.refreshFileManagerMenusStatus();
    m_model.refreshSystemDefaultArchiverStatus();
    SingleMainWindowGuard::enforce(QStringLiteral("sceneActive"));
    m_model.prepareNotificationAuthorization();
}

void BrimvaleApp::offerExtension() {
    // During a silent command the offer waits for a later start.
    if (m_model.silentContextActive() || m_model.fileManagerMenusPromptShown())
        return;
    // A dialog the user is answering (a file chooser opened in the first seconds) keeps the
    // keyboard: the offer coming up over it took the keys typed for the dialog, and, left behind
    // when the dialog closed, held the window so that no key reached it. The offer waits until
    // the window has the keyboard again.
    const bool windowFree = m_window && m_window->isActiveWindow() &&
                            !QApplication::activeModalWidget() &&
                            !QApplication::activePopupWidget();
    if (!windowFree) {
        if (!m_offerWaits) {
            m_offerWaits = connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
                QTimer::singleShot(0, this, &BrimvaleApp::offerExtension);
            });
        }
        return;
    }
    disconnect(std::exchange(m_offerWaits, {}));
    m_model.setFileManagerMenusPromptShown(true);
    showExtensionPrompt();
}

void BrimvaleApp::showExtensionPrompt() {
    auto* box = new QMessageBox(m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(L10n::s(QStringLiteral("settings.finderSync.prompt.title")));
    box->setText(L10n::s(QStringLiteral("settings.finderSync.prompt.title")));
    box->setInformativeText(L10n::s(QStringLiteral("settings.finderSync.prompt.body")));
    platform::showPlainText(*box);
    QPushButton* go = box->addButton(L10n::s(QStringLiteral("settings.finderSync.prompt.go")),
                                     QMessageBox::AcceptRole);
    QPushButton* later = box->addButton(L10n::s(QStringLiteral("settings.finderSync.prompt.later")),
                                        QMessageBox::RejectRole);
    box->setDefaultButton(go);
    box->setEscapeButton(later);
    connect(go, &QPushButton::clicked, this, [this] { m_model.installFileManagerMenus(); });
    m_extensionPrompt = box;
    box->open();
}
