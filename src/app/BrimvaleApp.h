#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class InstanceChannel;
#include "app/MainWindow.h"
#include "app/OpenedItemQueue.h"
#include <QMessageBox>
class ShellModelBridge;

// The application shell: start rules, the one main window, the start-up steps, items opened
// with the program (from the command line or forwarded by a later copy), and bringing the
// window back when the program is launched again.
class BrimvaleApp : public QObject {
    Q_OBJECT
public:
    explicit BrimvaleApp(ShellModelBridge& model, QObject* parent = nullptr);
    ~BrimvaleApp() override;

    // The program after its application object exists: one copy per user (a later copy hands
    // `items` and an activation request to the running one and ends with 0), the start rules,
    // the model, the main window, the items, the event loop. Gives the exit status.
    // The model is made by `makeModel` only once this copy knows it runs.
    static int runMain(const std::function<std::unique_ptr<ShellModelBridge>()>& makeModel,
                       const QStringList& items);

    // Hands the model the window services: diagnostics, putting suppressed windows back, and
    // bringing the application forward.
    static void installWindowHooks();

    // Rules that hold before any window exists: the silent-window observer, the default
    // interface language, the file-manager menu defaults.
    void applyStartRules();

    // Creates and shows the main window and listens to the single-instance channel.
    void showMainWindow(InstanceChannel* channel = nullptr);
    MainWindow* mainWindow() const { return m_window; }

    // Items opened with the program: a "lumera:" URL runs the pending file-manager command,
    // anything else is handed to the model as a file or URL. Handed on in order, a batch per
    // turn of the event loop (OpenedItemQueue.h): the first batch before this returns, the rest
    // after what was already waiting.
    void openItems(const QStringList& items);
    // A later launch or an activation request: bring the main window back.
    void handleReopen();
    // Brings the application forward: the first visible main window, else the first hidden one,
    // is shown, raised and activated. There is no application-wide hiding to undo on these
    // desktops.
    static void activateApplication();

    // Whether an opened item is a file-manager wake-up URL. The test is on the text as given:
    // the scheme is case-sensitive, which a parsed URL would no longer show.
    static bool isContextCommandUrl(const QString& item);
    // Command-line arguments as the items to open: URLs stay as typed, paths become absolute.
    static QStringList normalizeArguments(const QStringList& arguments,
                                          const QString& workingDirectory);
    // The same from the arguments' own bytes and the working folder's: a path that text cannot
    // carry (a name that is not UTF-8) becomes a file URL that names its bytes, which the model
    // refuses, saying so, rather than a path to another name.
    static QStringList normalizeArguments(const QList<QByteArray>& arguments,
                                          const QByteArray& workingDirectory);
    // The URL handed to the model for an item that is not a wake-up URL.
    static QUrl openedUrl(const QString& item);

    // Delays of the start-up steps, scaled for tests.
    void setTimeScale(double scale) { m_timeScale = scale; }
    QMessageBox* extensionPrompt() const { return m_extensionPrompt; }

private:
    void runStartupTask();
    void sceneBecameActive();
    // The file-manager menus are offered once the window is free of other dialogs.
    void offerExtension();
    void showExtensionPrompt();
    int scaled(int milliseconds) const;
    void followWork();
    void openItem(const QString& item);

    ShellModelBridge& m_model;
    QPointer<MainWindow> m_window;
    QPointer<QMessageBox> m_extensionPrompt;
    QMetaObject::Connection m_offerWaits;
    double m_timeScale = 1.0;
    // The window was closed while work ran: the program ends once the work has.
    bool m_closedWhileWorking = false;
    OpenedItemQueue m_openedItems;
};
