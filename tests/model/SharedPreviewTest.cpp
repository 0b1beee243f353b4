// Previews whose folder is renamed aside and replaced by another folder, open to all, at its
// name: as the tool runs, or once the viewer has the file. Another member of the user's group
// could do that where others may write without the sticky bit; the program no longer takes such a
// place for its temporary folder, so here a second actor in the user's own temporary folder does
// it. The decrypted member never lands in the folder put in its place, the preview never shows
// what that folder holds, and once the preview ends nothing of the copy is left in the folder
// moved aside, nor a crash record that outlived the copy.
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

// The user's own temporary folder, reached by the second actor through `fd`.
struct TemporaryFolder {
    QString path = testsupport::makeTempDir("temp");
    int fd = -1;
    TemporaryFolder() {
        EXPECT_EQ(::chmod(native(path).constData(), 0700), 0);
        fd = ::open(native(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    ~TemporaryFolder() { ::close(fd); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
};

// Renames the folder `name` aside and puts another folder, open to all, at its name: empty, or
// with a file of its own at the member's name.
int swap(int parent, const QByteArray& name, Theirs theirs) {
    const QByteArray aside = name + "-aside";
    const QByteArray file = name + "/notes.txt";
    if (::renameat(parent, name.constData(), parent, aside.constData()) != 0)
        return 1;
    if (::mkdirat(parent, name.constData(), 0777) != 0 ||
        ::fchmodat(parent, name.constData(), 0777, 0) != 0)
        return 2;
    if (theirs == Theirs::emptyFolder)
        return 0;
    const int fd = ::openat(parent, file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    const bool written =
        fd >= 0 && ::write(fd, kHis.constData(), size_t(kHis.size())) == ssize_t(kHis.size());
    ::close(fd);
    return written ? 0 : 3;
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
        TemporaryFolder temporary;
        const testsupport::ScopedEnv temp("TMPDIR", native(temporary.path));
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
            name = entryStartingWith(temporary.path, PreviewPanel::folderPrefix);
            if (!name.isEmpty())
                swapStatus = swap(temporary.fd, native(name), row.theirs);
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
        const QString theirs = temporary.path + "/" + name;
        const QString aside = theirs + "-aside";

        // The folder put in its place holds only what was put there with it.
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
        // Nothing of the copy is left in the folder moved aside, and its record went with it.
        EXPECT_EQ(filesIn(aside), QStringList());
        EXPECT_FALSE(QFileInfo::exists(recordOf(name)));
        EXPECT_EQ(tree(theirs), his);
    }
}
