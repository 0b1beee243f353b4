#include "ui/controls/TableHooks.h"
#include "platform/ChromeLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

// The notes are written only while the variable (any value, also an empty one) or the marker
// file says so, and each one is a block of its own in the chrome log.
TEST(TableHooks, VerboseNotesFollowTheSwitches) {
    if (QFile::exists(TableHooks::kDebugMarkerFile))
        GTEST_SKIP() << "table debugging is switched on on this machine; its marker stays";
    qunsetenv("BV_DEBUG_TABLE");
    QStandardItemModel rows(3, 1);
    QTableView table;
    table.setModel(&rows);
    const QString log = ChromeLog::filePath();
    QFile::remove(log);
    EXPECT_FALSE(TableHooks::isVerboseLogging());
    TableHooks::noteDoubleClickAttached(table);
    EXPECT_FALSE(QFile::exists(log));
    {
        testsupport::ScopedEnv empty("BV_DEBUG_TABLE", QByteArray(""));
        EXPECT_TRUE(TableHooks::isVerboseLogging());
        TableHooks::noteDoubleClickAttached(table);
        TableHooks::noteDoubleClickAttached(table);
    }
    const QString text = QString::fromUtf8(testsupport::readFile(log));
    EXPECT_EQ(text.count("=== "), 2);
    EXPECT_EQ(text.count("双击已挂上：table=QTableView rows=3 ==="), 2);
    EXPECT_EQ(text.count("\n系统: "), 2);

    testsupport::writeFile(TableHooks::kDebugMarkerFile, "");
    EXPECT_TRUE(TableHooks::isVerboseLogging());
    QFile::remove(TableHooks::kDebugMarkerFile);
    EXPECT_FALSE(TableHooks::isVerboseLogging());
}

// Each new counter value asks for focus once, on the next turn; the table is found from a
// widget whose own subtree holds none.
TEST(TableFocusRequester, EachNewValueFocusesTheNearestTable) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* side = new QWidget(&window);
    auto* table = new QTableView(&window);
    row->addWidget(field);
    row->addWidget(side);
    row->addWidget(table);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(TableHooks::findTableViewNear(side), table);
    EXPECT_EQ(TableHooks::findTableViewIn(side), nullptr);

    TableFocusRequester requester(side);
    int focused = 0;
    QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
        if (now == table)
            ++focused;
    });
    for (const int trigger : {0, 1, 1, 2}) {
        field->setFocus();
        requester.setTrigger(trigger);
        EXPECT_EQ(QApplication::focusWidget(), field) << "not before the next turn";
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(focused, 2);
}
