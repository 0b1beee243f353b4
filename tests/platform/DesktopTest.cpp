#include "platform/Desktop.h"
#include "platform/Locations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QStringList>

namespace {

// Stands in for the file manager on the test's private session bus.
class FileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;

public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

} // namespace

TEST(SystemDesktop, RevealAsksTheFileManagerToShowTheItemByItsUrl) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "run the tests through scripts/test (session bus)";
    FileManager manager;
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &manager,
                                   QDBusConnection::ExportAllSlots));

    platform::SystemDesktop desktop;
    desktop.reveal("/tmp/some folder/-a #1.zip");
    QElapsedTimer timer;
    timer.start();
    while (manager.shown.isEmpty() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A bare # would start a URL fragment and cut the name short, hence %23.
    EXPECT_EQ(manager.shown, QStringList{"file:///tmp/some%20folder/-a%20%231.zip"});
    EXPECT_EQ(desktop.mountRoot(), platform::Locations::mountRoot());
}

#include "DesktopTest.moc"
