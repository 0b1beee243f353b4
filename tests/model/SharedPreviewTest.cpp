// Previews with the temporary folder in a folder the user shares with a group (mode 2775, no
// sticky bit): another member, who has no rights on the user's own files, may rename her preview
// folder aside and put a folder of his own, open to all, at its name: as the tool runs, or once
// the viewer has the file. The decrypted member never lands in his folder, the preview never
// shows his content, and once the preview ends nothing of the copy is left in the folder he moved
// aside, nor a crash record that outlived the copy.
#include "ModelTestSupport.h"

#include "engines/QuorvinEngine.h"
#include "model/BackgroundWork.h"
#include "model/PreviewPanel.h"
#include "model/PreviewedFile.h"
#include "support/OtherMember.h"
#include "text/L10n.h"

#include <QFile>
#include <QScopeGuard>

#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace modeltest;

namespace {

using namespace othermember;

enum class When { toolStarts, toolEnds, shown };
enum class Theirs { emptyFolder, withTheirFile };
enum class Ending { panelCloses, modelGoes };

struct Row {
    const char* label;
    When when;
    Theirs theirs;
    Ending ending;
};

const QByteArray kHers = "hello\n";
const QByteArray kHis = "his words\n";

// Renames the folder `name` of the shared folder aside and puts his own folder, open to all, at
// its name: empty, or with a file of his at the member's name.
int swapAs(int shared, const QByteArray& name, Theirs theirs) {
    const QByteArray aside = name + "-aside";
    const QByteArray file = name + "/notes.txt";
    return asOtherUser([&] {
        if (::renameat(shared, name.constData(), shared, aside.constData()) != 0)
            return 1;
        if (::mkdirat(shared, name.constData(), 0777) != 0 ||
            ::fchmodat(shared, name.constData(), 0777, 0) != 0)
            return 2;
        if (theirs == Theirs::emptyFolder)
            return 0;
        const int fd = ::openat(shared, file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool written =
            fd >= 0 && ::write(fd, kHis.constData(), size_t(kHis.size())) == ssize_t(kHis.size());
        ::close(fd);
        return written ? 0 : 3;
    });
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files below `root` (what a copy would be), by path.
QStringList filesIn(const QString& root) {
    QStringList files;
    const auto all = tree(root);
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it.value() != "D")
            files << it.key();
    }
    return files;
}

// The window side: takes the file, lets the other member act once it has it, reads what the
// viewer would read from then on, and lets the file go as the window does when it closes.
class SwappingPanel final : public PreviewPanel {
public:
    std::function<void()> onShow;
    std::shared_ptr<PreviewedFile> file;
    QByteArray viewerReads;

    void show(std::shared_ptr<PreviewedFile> shown) override {
        file = std::move(shown);
        if (onShow)
            onShow();
        viewerReads = readAll(file->path());
    }
    void close() { std::exchange(file, nullptr)->close(); }
};

QString recordOf(const QString& folderName) {
    const QString uuid = folderName.mid(qsizetype(std::strlen(PreviewPanel::folderPrefix)));
    return platform::Locations::stateFolder() + QStringLiteral("/staging/") + uuid;
}

class SharedPreviewTest : public ModelTest {};

} // namespace

TEST_F(SharedPreviewTest, WhatTheOtherMemberPutsInThePlaceOfThePreviewFolderIsNeverReached) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as a second user needs root (CI runs the tests as root)";
    const Row rows[] = {
        {"his empty folder, as the tool starts", When::toolStarts, Theirs::emptyFolder,
         Ending::panelCloses},
        {"his folder with his file, as the tool starts", When::toolStarts, Theirs::withTheirFile,
         Ending::panelCloses},
        {"his empty folder, once the viewer has the file", When::shown, Theirs::emptyFolder,
         Ending::panelCloses},
        {"his folder with his file, once the viewer has the file", When::shown,
         Theirs::withTheirFile, Ending::panelCloses},
        {"his folder with his file as the tool ends, then the model goes", When::toolEnds,
         Theirs::withTheirFile, Ending::modelGoes},
    };
    const QString source = makeSourceTree();
    const QString archive = testsupport::makeTempDir("archives") + "/secret.7z";
    makeArchive(archive, source, {"-t7z", "-mhe=on"}, QStringLiteral("s3cret"));
    const QList<ArchiveEntry> entries = QuorvinEngine().listContents(archive, "s3cret");

    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SharedFolder shared;
        const testsupport::ScopedEnv temp("TMPDIR", native(shared.path));
        const auto panel = std::make_shared<SwappingPanel>();
        PreviewPanel::install(panel);
        const auto uninstall = qScopeGuard([] { PreviewPanel::install(nullptr); });
        Model& m = makeModel();
        // No password is known yet: the first run fails for want of one, the next has the answer.
        Access::setListing(m, archive, entries);
        prompts->passwordAnswers = {QStringLiteral("s3cret")};

        std::mutex lock;
        std::condition_variable changed;
        bool swapped = false;
        bool released = false;
        int swapStatus = -1;
        QString name;
        const auto swapNow = [&] {
            const std::lock_guard guard(lock);
            if (swapped)
                return;
            name = entryStartingWith(shared.path, PreviewPanel::folderPrefix);
            if (!name.isEmpty())
                swapStatus = swapAs(shared.fd, native(name), row.theirs);
            swapped = true;
            changed.notify_all();
        };
        QuorvinEngine::setToolRunHook([&](const ToolRunRequest& request,
                                          QuorvinEngine::ToolRunMoment moment) {
            if (request.arguments.value(0) != "x")
                return;
            if (row.when == When::toolStarts && moment == QuorvinEngine::ToolRunMoment::starting)
                swapNow();
            if (row.when == When::toolEnds && moment == QuorvinEngine::ToolRunMoment::ended &&
                request.password) {
                swapNow();
                std::unique_lock wait(lock);
                changed.wait(wait, [&] { return released; });
            }
        });
        const auto unhook = qScopeGuard([&] {
            {
                const std::lock_guard guard(lock);
                released = true;
                changed.notify_all();
            }
            QuorvinEngine::setToolRunHook({});
        });
        bool recordWhileShown = false;
        if (row.when == When::shown) {
            panel->onShow = [&] {
                swapNow();
                recordWhileShown = QFileInfo::exists(recordOf(name));
            };
        }

        if (row.ending == Ending::modelGoes) {
            m.previewEntry("notes.txt");
            ASSERT_TRUE(waitUntil([&] {
                const std::lock_guard guard(lock);
                return swapped;
            }));
            model.reset();
            {
                const std::lock_guard guard(lock);
                released = true;
                changed.notify_all();
            }
            backgroundPool()->waitForDone();
        } else {
            QCoro::waitFor(m.previewEntry("notes.txt"));
        }
        ASSERT_TRUE(swapped);
        ASSERT_EQ(swapStatus, 0) << name.toStdString();
        const QString theirs = shared.path + "/" + name;
        const QString aside = theirs + "-aside";

        // His folder holds only what he put there.
        const QMap<QString, QByteArray> his =
            row.theirs == Theirs::withTheirFile
                ? QMap<QString, QByteArray>{{"notes.txt", "F:" + kHis}}
                : QMap<QString, QByteArray>{};
        EXPECT_EQ(tree(theirs), his);
        // The preview shows hers, to the viewer too, or fails in the program's words.
        if (panel->file) {
            EXPECT_EQ(panel->file->text(), QString::fromUtf8(kHers));
            EXPECT_EQ(panel->viewerReads, kHers);
            if (row.when == When::shown) {
                EXPECT_TRUE(recordWhileShown) << "the copy exists: so must its record";
            }
            panel->close();
        } else if (model) {
            EXPECT_EQ(m.statusText(), L10n::s("status.previewFailed"));
            EXPECT_TRUE(m.errorMessage());
        }
        // Nothing of the copy is left where he moved her folder, and its record went with it.
        EXPECT_EQ(filesIn(aside), QStringList());
        EXPECT_FALSE(QFileInfo::exists(recordOf(name)));
        EXPECT_EQ(tree(theirs), his);
    }
}
