#include "model/PreviewFolders.h"

#include "model/PreviewPanel.h"
#include "platform/Locations.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstring>

// A folder a temporary-files cleaner (or the user) removed first still has its record dropped:
// the record file and its open descriptor would otherwise stay until the program quits.
TEST(PreviewFolders, TheRecordOfAFolderAlreadyGoneIsDropped) {
    PreviewFolders folders;
    const std::shared_ptr<PreviewFolder> folder = folders.create();
    const QString uuid = QFileInfo(folder->shownPath())
                             .fileName()
                             .mid(qsizetype(std::strlen(PreviewPanel::folderPrefix)));
    const QString record = platform::Locations::stateFolder() + QStringLiteral("/staging/") + uuid;
    ASSERT_TRUE(QFileInfo::exists(record));

    ASSERT_TRUE(QDir(folder->shownPath()).removeRecursively());
    folders.remove(folder);
    EXPECT_FALSE(QFileInfo::exists(record));
    QThreadPool::globalInstance()->waitForDone(); // the sweep create() started
}
