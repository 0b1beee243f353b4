// Where extraction stages its items and how they reach the destination: names as bytes, links,
// full disks (creation's too), dead processes and the work folders and tools they leave, many
// entries and what the errors show.
#include "engines/ExtractionMerge.h"
#include "engines/ExtractionNaming.h"
#include "engines/FileByteCounting.h"
#include "engines/QuorvinEngine.h"
#include "engines/WorkFolder.h"
#include "text/L10n.h"

#include "ArchiveTestTools.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using archivetest::errorOf;
using archivetest::pythonArchive;
using archivetest::resourceRootWithTool;
using archivetest::ScopedResources;
using testsupport::makeTempDir;
using testsupport::rawNames;
using testsupport::readFile;
using testsupport::ScopedEnv;
using testsupport::writeFile;

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}


// QFile takes a decoded name back to the same bytes only for UTF-8: these read through C.
QByteArray rawRead(const QByteArray& path) {
    QByteArray bytes;
    if (FILE* f = std::fopen(path.constData(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, qsizetype(n));
        std::fclose(f);
    }
    return bytes;
}

void rawWrite(const QByteArray& path, const QByteArray& bytes) {
    FILE* f = std::fopen(path.constData(), "wb");
    ASSERT_TRUE(f);
    EXPECT_EQ(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f), size_t(bytes.size()));
    std::fclose(f);
}

QByteArray linkTarget(const QString& path) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(native(path).toStdString(), error);
    return error ? QByteArray() : QByteArray::fromStdString(target.string());
}

// What a staging folder leaves behind in a folder: nothing, after every operation.
QStringList hiddenWorkFolders(const QString& folder) {
    return archivetest::leftovers(folder, ".brimvale-");
}

// Unmounts, as each test ends, the volumes it mounted, so that its folders can go.
class VolumesEndWithTheirTest : public ::testing::EmptyTestEventListener {
public:
    static QList<QByteArray>& mounted() {
        static QList<QByteArray> points;
        return points;
    }

private:
    void OnTestEnd(const ::testing::TestInfo&) override {
        while (!mounted().isEmpty())
            ::umount2(mounted().takeLast().constData(), MNT_DETACH);
    }
};

// A tmpfs of `bytes` at `folder`, in a mount namespace of this process's own (the engine runs
// on this thread and its tools inherit the namespace), until the test ends. False where
// mounting is not allowed.
bool mountSmallVolume(const QString& folder, qint64 bytes) {
    static const bool privateMounts =
        ::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!privateMounts)
        return false;
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new VolumesEndWithTheirTest);
        return true;
    }();
    Q_UNUSED(listening);
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", native(folder).constData(), "tmpfs", 0, options.constData()) != 0)
        return false;
    VolumesEndWithTheirTest::mounted().append(native(folder));
    return true;
}

// A 7z archive holding `name` with `size` bytes that do not compress.
QString incompressibleArchive(const QString& name, qsizetype size) {
    const QString src = makeTempDir("src");
    writeFile(src + "/" + name, archivetest::noise(size, 1));
    const QString archive = makeTempDir("arc") + "/data.7z";
    QuorvinEngine().createArchive({src + "/" + name.section('/', 0, 0)}, archive,
                                  CompressionFormat::sevenZip, std::nullopt, {});
    return archive;
}

// The -o argument a tool script received: "out" is set to the folder, by the path it has now
// (the tool is handed the folder the engine holds open, not its name).
constexpr char kOutputFolder[] = "for a in \"$@\"; do case \"$a\" in -o*) out=\"$(realpath -- "
                                 "\"${a#-o}\")\";; esac; done\n";

} // namespace

// ---------------------------------------------------------------------------------------------
// Names that are not UTF-8

TEST(ExtractionStaging, NamesThatAreNotUtf8ArePlacedAsBytes) {
    // A zip from an old DOS program: "café.txt" in code page 437, no UTF-8 flag.
    const QString base = makeTempDir("cp437");
    const QString archive = base + "/dos.zip";
    pythonArchive(QStringLiteral(R"(
import zipfile
with zipfile.ZipFile('%1', 'w') as z:
    z.writestr('ok.txt', b'ok')
    z.writestr('cafX.txt', b'top')
    z.writestr('d/cafX.txt', b'inner')
data = open('%1', 'rb').read().replace(b'cafX', b'caf\x82')
open('%1', 'wb').write(data)
)")
                      .arg(archive));
    const QByteArray cafe("caf\x82.txt");

    const QString fresh = base + "/fresh";
    QuorvinEngine().extract(archive, fresh, std::nullopt);
    EXPECT_EQ(rawNames(native(fresh)), (QList<QByteArray>{cafe, "d", "ok.txt"}));
    EXPECT_EQ(rawRead(native(fresh) + '/' + cafe), "top");
    EXPECT_EQ(rawRead(native(fresh) + "/d/" + cafe), "inner");
    EXPECT_EQ(FileByteCounting::directoryBytes(fresh), 10);

    // The same names again, one of them inside a folder the destination already has.
    const QString full = base + "/full";
    QDir().mkpath(full + "/d");
    writeFile(full + "/d/mine.txt", "mine");
    rawWrite(native(full) + "/d/" + cafe, "old");
    QuorvinEngine().extract(archive, full, std::nullopt);
    EXPECT_EQ(rawNames(native(full) + "/d"),
              (QList<QByteArray>{"caf\x82 1.txt", cafe, "mine.txt"}));
    EXPECT_EQ(rawRead(native(full) + "/d/" + cafe), "old");
    EXPECT_EQ(rawRead(native(full) + "/d/caf\x82 1.txt"), "inner");
    EXPECT_EQ(rawRead(native(full) + '/' + cafe), "top");
    EXPECT_TRUE(hiddenWorkFolders(full).isEmpty());

    // Numbering at the length limit never cuts inside a character of a UTF-8 name.
    const QByteArray longName = QString(125, QChar(u'é')).toUtf8() + ".txt"; // 254 bytes
    const QByteArray numbered = ExtractionNaming::numberedName(longName, false, 12);
    EXPECT_LE(numbered.size(), 255);
    EXPECT_TRUE(numbered.endsWith(" 12.txt"));
    EXPECT_TRUE(QString::fromUtf8(numbered).toUtf8() == numbered); // still valid UTF-8
}

TEST(ExtractionStaging, AnItemThatWasNotPlacedIsReportedNotDeleted) {
    // A tool that leaves one more item than was asked for: nothing may vanish unannounced.
    const QString src = makeTempDir("src");
    writeFile(src + "/a/wanted.txt", "wanted");
    writeFile(src + "/a/other.txt", "other");
    const QString archive = makeTempDir("arc") + "/a.zip";
    QuorvinEngine().createArchive({src + "/a"}, archive, CompressionFormat::zip, std::nullopt, {});
    ScopedResources resources(resourceRootWithTool(QByteArray("#!/bin/sh\n") + kOutputFolder +
                                                   "/usr/bin/7zz \"$@\" || exit $?\n"
                                                   "printf stray > \"$out/stray.txt\"\n"));

    const QString dest = makeTempDir("dest");
    const auto error = errorOf([&] {
        QuorvinEngine().extract(archive, dest, std::nullopt,
                                QuorvinEngine::EntryMap{{"a/wanted.txt", "wanted.txt"}});
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ArchiveEngineError::Kind::extractionFailed);
    EXPECT_EQ(error->detail(),
              L10n::format(QStringLiteral("extract.error.notPlaced"), QStringLiteral("stray.txt")));
    EXPECT_EQ(readFile(dest + "/wanted.txt"), "wanted");
    EXPECT_TRUE(hiddenWorkFolders(dest).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Links

TEST(ExtractionStaging, AbsoluteLinksPointWhereADirectExtractionPutsThem) {
    // Links in a zip, read by the tool, which aims an absolute target below its output folder.
    const QString base = makeTempDir("links");
    const QString archive = base + "/abs.zip";
    pythonArchive(QStringLiteral(R"(
import zipfile
with zipfile.ZipFile('%1', 'w') as z:
    for name, target in (('abs-symlink', '/etc/hostname'), ('sub/share', '/usr/share'),
                         ('sub/root-ish', '//etc//passwd')):
        link = zipfile.ZipInfo(name); link.create_system = 3; link.external_attr = 0o120777 << 16
        z.writestr(link, target)
    z.writestr('sub/f.txt', b'hi')
)")
                      .arg(archive));
    // `sub` exists already, so its items are placed one by one rather than moved as a folder.
    const QString dest = base + "/dest";
    writeFile(dest + "/sub/mine.txt", "mine");

    QuorvinEngine().extract(archive, dest, std::nullopt);

    EXPECT_EQ(linkTarget(dest + "/abs-symlink"), native(dest) + "/etc/hostname");
    EXPECT_EQ(linkTarget(dest + "/sub/share"), native(dest) + "/usr/share");
    EXPECT_EQ(linkTarget(dest + "/sub/root-ish"), native(dest) + "/etc/passwd");
    EXPECT_EQ(readFile(dest + "/sub/f.txt"), "hi");
    EXPECT_TRUE(hiddenWorkFolders(dest).isEmpty());

    // Selected members too, wherever they are placed.
    const QString picked = base + "/picked";
    QuorvinEngine().extract(archive, picked, std::nullopt,
                            QuorvinEngine::EntryMap{{"sub/share", "deep/share"}});
    EXPECT_EQ(linkTarget(picked + "/deep/share"), native(picked) + "/usr/share");
}

TEST(ExtractionStaging, ASelectionPlacedShallowerLeavesOutLinksThatWouldLeadOut) {
    // Both links stay inside where the tool put them; from one level down only `near` does.
    ScopedResources resources(resourceRootWithTool(QByteArray("#!/bin/sh\n") + kOutputFolder +
                                                   "mkdir -p \"$out/a/b/c\"\n"
                                                   "printf f > \"$out/a/b/c/f.txt\"\n"
                                                   "ln -s ../../../x \"$out/a/b/c/out\"\n"
                                                   "ln -s ../y \"$out/a/b/c/near\"\n"));
    const QString archive = makeTempDir("arc") + "/links.tar";
    writeFile(archive, "any");
    const QString dest = makeTempDir("dest");

    const auto error = errorOf([&] {
        QuorvinEngine().extract(archive, dest, std::nullopt,
                                QuorvinEngine::EntryMap{{"a/b/c", "c"}});
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail(),
              L10n::format(QStringLiteral("extract.error.notPlaced"), QStringLiteral("a/b/c/out")));
    EXPECT_EQ(readFile(dest + "/c/f.txt"), "f");
    EXPECT_EQ(linkTarget(dest + "/c/near"), "../y");
    EXPECT_EQ(rawNames(native(dest + "/c")), (QList<QByteArray>{"f.txt", "near"}));
}

// ---------------------------------------------------------------------------------------------
// The staging folder's place

TEST(ExtractionStaging, StagesInAPrivateFolderInsideTheDestination) {
    const QString log = makeTempDir("log");
    ScopedResources resources(resourceRootWithTool(
        QByteArray("#!/bin/sh\n") + kOutputFolder + "log='" + native(log) + "'\n" +
        "printf '%s\\n' \"$out\" > \"$log/out\"\n"
        "stat -c %a \"$(dirname \"$out\")\" > \"$log/mode\"\n"
        "exec /usr/bin/7zz \"$@\"\n"));
    const QString src = makeTempDir("src");
    writeFile(src + "/a.txt", "a");
    const QString archive = makeTempDir("arc") + "/a.zip";
    QuorvinEngine().createArchive({src + "/a.txt"}, archive, CompressionFormat::zip, std::nullopt,
                                  {});

    const QString dest = makeTempDir("base") + "/new/dest";
    QuorvinEngine().extract(archive, dest, std::nullopt);
    const QString out = QString::fromUtf8(readFile(log + "/out")).trimmed();
    EXPECT_TRUE(out.startsWith(dest + "/.brimvale-extract-")) << out.toStdString();
    EXPECT_EQ(readFile(log + "/mode"), "700\n");
    EXPECT_EQ(readFile(dest + "/a.txt"), "a");
    EXPECT_TRUE(hiddenWorkFolders(dest).isEmpty());

    // A failed run takes back the folders it made for the destination, and nothing else.
    writeFile(archive, "PK\x03\x04 not a zip any more");
    const QString parent = makeTempDir("base");
    EXPECT_TRUE(errorOf([&] { QuorvinEngine().extract(archive, parent + "/x/y", std::nullopt); }));
    EXPECT_TRUE(QDir(parent).isEmpty());
}

TEST(ExtractionStaging, ExtractsOntoAVolumeWhoseParentHasNoRoom) {
    // The destination is the root of a volume; the folder above it and the temporary directory
    // are on a volume too small for the data.
    const QString base = makeTempDir("volumes");
    const QString archive = incompressibleArchive("blob.bin", 600 * 1024);
    const QString small = base + "/small";
    if (!mountSmallVolume(small, 256 * 1024))
        GTEST_SKIP() << "mounting is not allowed here";
    const QString volume = small + "/volume";
    ASSERT_TRUE(mountSmallVolume(volume, 2 * 1024 * 1024));
    ScopedEnv temp("TMPDIR", native(small));

    QuorvinEngine().extract(archive, volume, std::nullopt);
    EXPECT_EQ(QFileInfo(volume + "/blob.bin").size(), 600 * 1024);
    EXPECT_EQ(rawNames(native(volume)), (QList<QByteArray>{"blob.bin"}));
    EXPECT_EQ(rawNames(native(small)), (QList<QByteArray>{"volume"}));
}

// ---------------------------------------------------------------------------------------------
// Full disks

TEST(ExtractionStaging, AFullDiskIsNamedAndLeavesNothingBehind) {
    const QString base = makeTempDir("full");
    const QString volume = base + "/volume";
    const QString tool = QStringLiteral("System ERROR: errno=28 : No space left on device");
    const bool real = mountSmallVolume(volume, 256 * 1024);
    std::optional<ScopedResources> fake;
    if (!real) {
        // Where no small volume can be made, the tool's own words on a full disk.
        QDir().mkpath(volume);
        fake.emplace(resourceRootWithTool(
            "#!/bin/sh\nprintf '\\nSystem ERROR:\\nerrno=28 : No space left on device\\n' >&2\n"
            "exit 2\n"));
    }
    const QString archive =
        real ? incompressibleArchive("blob.bin", 600 * 1024) : makeTempDir("arc") + "/any.7z";
    if (!real)
        writeFile(archive, "7z");
    writeFile(volume + "/keep.txt", "keep");

    const auto error = errorOf([&] { QuorvinEngine().extract(archive, volume, std::nullopt); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ArchiveEngineError::Kind::extractionFailed);
    EXPECT_EQ(error->detail(),
              L10n::format(QStringLiteral("extract.error.noSpace"), volume) + " | " + tool);
    EXPECT_EQ(rawNames(native(volume)), (QList<QByteArray>{"keep.txt"}));
    if (!real)
        return;

    // A tar goes through the archive library.
    const QString tarball = makeTempDir("arc") + "/data.tar.gz";
    pythonArchive(QStringLiteral(R"(
import io, os, tarfile
with tarfile.open('%1', 'w:gz') as t:
    data = os.urandom(600 * 1024)
    member = tarfile.TarInfo('blob.bin'); member.size = len(data)
    t.addfile(member, io.BytesIO(data))
)")
                      .arg(tarball));
    const auto library = errorOf([&] { QuorvinEngine().extract(tarball, volume, std::nullopt); });
    ASSERT_TRUE(library);
    EXPECT_EQ(library->detail(),
              L10n::format(QStringLiteral("xad.error.diskFull"), QStringLiteral("blob.bin")));
    EXPECT_EQ(rawNames(native(volume)), (QList<QByteArray>{"keep.txt"}));
}

// A creation that fills the disk says so in the program's words, naming the archive, whichever
// tool writes it, and the older file at the path stays as it was.
TEST(ExtractionStaging, AFullDiskDuringCreationIsNamedAndKeepsTheOlderFile) {
    const QString volume = makeTempDir("full") + "/volume";
    if (!mountSmallVolume(volume, 256 * 1024))
        GTEST_SKIP() << "mounting is not allowed here";
    const QString src = makeTempDir("src");
    writeFile(src + "/blob.bin", archivetest::noise(600 * 1024, 3));

    const struct {
        CompressionFormat format;
        const char* name;
    } cases[] = {{CompressionFormat::sevenZip, "old.7z"},
                 {CompressionFormat::tar, "old.tar"},
                 {CompressionFormat::xz, "old.tar.xz"}};
    for (const auto& c : cases) {
        const QString archive = volume + "/" + c.name;
        writeFile(archive, "older");
        const auto error = errorOf([&] {
            QuorvinEngine().createArchive({src + "/blob.bin"}, archive, c.format, std::nullopt, {});
        });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), ArchiveEngineError::Kind::compressionFailed) << c.name;
        EXPECT_EQ(error->detail(), L10n::format(QStringLiteral("compress.error.noSpace"), archive))
            << c.name;
        EXPECT_EQ(readFile(archive), "older") << c.name;
        EXPECT_EQ(rawNames(native(volume)), (QList<QByteArray>{QByteArray(c.name)})) << c.name;
        QFile::remove(archive);
    }
}

TEST(ExtractionStaging, AMergeThatFailsMidwayLeavesNoPartialItem) {
    // A folder of the destination is a small volume of its own: placing an item there is a
    // copy, and the copy fills it.
    const QString dest = makeTempDir("dest");
    if (!mountSmallVolume(dest + "/mnt", 256 * 1024))
        GTEST_SKIP() << "mounting is not allowed here";
    const QString archive = incompressibleArchive("mnt/blob.bin", 600 * 1024);

    try {
        QuorvinEngine().extract(archive, dest, std::nullopt);
        ADD_FAILURE() << "the extraction succeeded";
    } catch (const std::filesystem::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_space_on_device);
        EXPECT_EQ(QFile::decodeName(e.path1().c_str()), dest + "/mnt/blob.bin");
        EXPECT_FALSE(QString::fromLocal8Bit(e.what()).contains(".brimvale-")) << e.what();
    }
    EXPECT_TRUE(rawNames(native(dest + "/mnt")).isEmpty());
    EXPECT_EQ(rawNames(native(dest)), (QList<QByteArray>{"mnt"}));
}

// Where a folder of the destination is another volume, an item is copied there rather than
// renamed, and arrives as a rename would bring it: the same kind (a link stays a link), the
// same mode and modification times, folders included, a taken name numbered, nothing of the
// copy's own left beside it.
TEST(ExtractionStaging, AnItemCopiedOntoAnotherVolumeKeepsItsKindModeAndTimes) {
    const QString dest = makeTempDir("dest");
    if (!mountSmallVolume(dest + "/mnt", 2 * 1024 * 1024))
        GTEST_SKIP() << "mounting is not allowed here";
    writeFile(dest + "/mnt/docs/a.txt", "old");
    const QString archive = makeTempDir("arc") + "/data.tar";
    pythonArchive(QStringLiteral(R"(
import io, tarfile
with tarfile.open('%1', 'w') as t:
    def add(name, kind, mode, data=b'', link=''):
        member = tarfile.TarInfo(name)
        member.type, member.mode, member.mtime = kind, mode, 1500000000
        member.size, member.linkname = len(data), link
        t.addfile(member, io.BytesIO(data))
    add('mnt/docs/sub', tarfile.DIRTYPE, 0o750)
    add('mnt/docs/sub/b.txt', tarfile.REGTYPE, 0o640, b'b')
    add('mnt/docs/a.txt', tarfile.REGTYPE, 0o600, b'new')
    add('mnt/docs/to-b', tarfile.SYMTYPE, 0o777, link='sub/b.txt')
)")
                      .arg(archive));

    QuorvinEngine().extract(archive, dest, std::nullopt);

    const QString docs = dest + "/mnt/docs";
    EXPECT_EQ(readFile(docs + "/a.txt"), "old");
    EXPECT_EQ(readFile(docs + "/a 1.txt"), "new");
    EXPECT_EQ(readFile(docs + "/sub/b.txt"), "b");
    EXPECT_EQ(linkTarget(docs + "/to-b"), "sub/b.txt");
    const struct {
        const char* item;
        mode_t mode;
    } placed[] = {{"a 1.txt", 0600}, {"sub", 0750}, {"sub/b.txt", 0640}};
    for (const auto& p : placed) {
        struct stat st;
        ASSERT_EQ(::lstat(native(docs + "/" + p.item).constData(), &st), 0) << p.item;
        EXPECT_EQ(st.st_mode & 07777, p.mode) << p.item;
        EXPECT_EQ(st.st_mtim.tv_sec, 1500000000) << p.item;
    }
    EXPECT_TRUE(hiddenWorkFolders(docs).isEmpty());
    EXPECT_TRUE(hiddenWorkFolders(dest).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Processes that die

// Run only by the test below, in a process of its own: extracts with a tool that kills this
// process once it has written into the staging folder.
TEST(ExtractionStagingChild, DISABLED_DiesWhileExtracting) {
    if (qEnvironmentVariableIsEmpty("BRIMVALE_TEST_ARCHIVE"))
        GTEST_SKIP();
    ScopedEnv state("XDG_STATE_HOME", qgetenv("BRIMVALE_TEST_STATE"));
    ScopedResources resources(resourceRootWithTool(QByteArray("#!/bin/sh\n") + kOutputFolder +
                                                   "printf partial > \"$out/partial.bin\"\n"
                                                   "kill -KILL $PPID\n"
                                                   "sleep 1\n"));
    QuorvinEngine().extract(qEnvironmentVariable("BRIMVALE_TEST_ARCHIVE"),
                            qEnvironmentVariable("BRIMVALE_TEST_DEST"), std::nullopt);
}

TEST(ExtractionStaging, ALaterRunRemovesTheStagingFolderOfADeadProcess) {
    const QString src = makeTempDir("src");
    writeFile(src + "/a.txt", "a");
    const QString archive = makeTempDir("arc") + "/a.zip";
    QuorvinEngine().createArchive({src + "/a.txt"}, archive, CompressionFormat::zip, std::nullopt,
                                  {});
    const QString dead = makeTempDir("dead");
    {
        ScopedEnv state("BRIMVALE_TEST_STATE", qgetenv("XDG_STATE_HOME"));
        ScopedEnv a("BRIMVALE_TEST_ARCHIVE", native(archive));
        ScopedEnv d("BRIMVALE_TEST_DEST", native(dead));
        testsupport::run(QCoreApplication::applicationFilePath(),
                         {"--gtest_also_run_disabled_tests",
                          "--gtest_filter=ExtractionStagingChild.DISABLED_DiesWhileExtracting"});
    }
    const QStringList left = hiddenWorkFolders(dead);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(readFile(dead + "/" + left.first() + "/out/partial.bin"), "partial");

    // A staging folder whose process lives is left alone.
    const QString busy = makeTempDir("busy");
    const StagingFolder running(QStringLiteral("brimvale-extract-"), busy);

    const QString dest = makeTempDir("dest");
    QuorvinEngine().extract(archive, dest, std::nullopt);
    EXPECT_EQ(readFile(dest + "/a.txt"), "a");
    EXPECT_TRUE(QDir(dead).isEmpty());
    EXPECT_TRUE(QFileInfo(running.path()).isDir());
}

namespace {

// The processes below `root` (its children, theirs...), by id, with their names.
QMap<pid_t, QByteArray> descendantsOf(pid_t root) {
    QMap<pid_t, pid_t> parents;
    QMap<pid_t, QByteArray> names;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        const QByteArray stat = readFile("/proc/" + entry + "/stat");
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (rest.size() < 2)
            continue;
        parents.insert(pid, pid_t(rest.at(1).toInt()));
        names.insert(pid, stat.mid(open + 1, close - open - 1));
    }
    QMap<pid_t, QByteArray> found;
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
            if (!found.contains(it.key()) && (it.value() == root || found.contains(it.value()))) {
                found.insert(it.key(), names.value(it.key()));
                grew = true;
            }
        }
    }
    return found;
}

// Makes this process the reaper of the processes it started that lose their parent, for one
// scope: a tool left running by a killed child shows up here, and is ended and reaped here.
class OrphansComeHere {
public:
    OrphansComeHere() { m_set = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
    ~OrphansComeHere() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    bool isSet() const { return m_set; }

private:
    bool m_set = false;
};

} // namespace

// Run only by the test below, in a process of its own: creates a tar.xz until it is killed.
TEST(ExtractionStagingChild, DISABLED_CreatesATarXz) {
    if (qEnvironmentVariableIsEmpty("BRIMVALE_TEST_SOURCE"))
        GTEST_SKIP();
    qputenv("TMPDIR", qgetenv("BRIMVALE_TEST_TMP"));
    qputenv("XDG_STATE_HOME", qgetenv("BRIMVALE_TEST_STATE"));
    QuorvinEngine().createArchive({qEnvironmentVariable("BRIMVALE_TEST_SOURCE")},
                                  qEnvironmentVariable("BRIMVALE_TEST_DEST"), CompressionFormat::xz,
                                  std::nullopt, {});
}

// A creation killed outright (kill -9 of the program) takes its tools with it, compressor
// included; the work folder it leaves goes at the next start, while a live run's stays.
TEST(ExtractionStaging, AKilledCreationLeavesNoToolRunningAndItsWorkFolderIsSwept) {
    const QString src = makeTempDir("src");
    writeFile(src + "/noise.bin", archivetest::noise(48 * 1024 * 1024, 5));
    const QString dest = makeTempDir("dest") + "/noise.tar.xz";
    const OrphansComeHere reaper;
    ASSERT_TRUE(reaper.isSet());

    ScopedEnv source("BRIMVALE_TEST_SOURCE", native(src + "/noise.bin"));
    ScopedEnv target("BRIMVALE_TEST_DEST", native(dest));
    ScopedEnv tmp("BRIMVALE_TEST_TMP", native(QDir::tempPath()));
    ScopedEnv state("BRIMVALE_TEST_STATE", qgetenv("XDG_STATE_HOME"));
    const QByteArray program = native(QCoreApplication::applicationFilePath());
    QByteArray filter = "--gtest_filter=ExtractionStagingChild.DISABLED_CreatesATarXz";
    QByteArray disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {const_cast<char*>(program.constData()), disabled.data(), filter.data(),
                    nullptr};
    extern char** environ;
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.constData(), nullptr, nullptr, argv, environ), 0);

    // Killed once the compressor runs; every process below the child then, whatever started it.
    QMap<pid_t, QByteArray> tools;
    for (int round = 0; round < 6000; ++round) {
        tools = descendantsOf(child);
        if (tools.values().contains("xz") || ::waitpid(child, nullptr, WNOHANG) != 0)
            break;
        ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(tools.values().contains("xz")) << "the compressor never ran";

    // Each comes here when its parent dies, and is reaped here: it must have been killed with
    // the operation rather than run on and end by itself. Everything below the child is
    // reaped before the sweep, one being started at the kill included (it holds the run's lock
    // until it is gone), as a later start of the program would only come after all of it.
    QMap<pid_t, int> ended;
    for (int round = 0; round < 3000; ++round) {
        int endedStatus = 0;
        const pid_t pid = ::waitpid(-1, &endedStatus, WNOHANG);
        if (pid > 0) {
            ended.insert(pid, endedStatus);
            continue;
        }
        if (pid < 0 && errno == ECHILD)
            break;
        ::usleep(10000);
    }
    for (auto it = tools.cbegin(); it != tools.cend(); ++it) {
        if (!ended.contains(it.key()))
            continue; // ended and reaped before the kill
        const int toolStatus = ended.value(it.key());
        EXPECT_TRUE(WIFSIGNALED(toolStatus) && WTERMSIG(toolStatus) == SIGKILL)
            << it.value().toStdString() << " ran on after the operation was killed";
    }

    const QStringList left = archivetest::leftovers(QDir::tempPath(), "brimvale-tar-");
    ASSERT_EQ(left.size(), 1);
    const WorkFolder live(QStringLiteral("brimvale-create-"));
    FolderRecord::removeAbandoned();
    EXPECT_TRUE(archivetest::leftovers(QDir::tempPath(), "brimvale-tar-").isEmpty());
    EXPECT_TRUE(QFileInfo(live.path()).isDir());
    EXPECT_FALSE(QFileInfo::exists(dest));
}

// ---------------------------------------------------------------------------------------------
// Many entries

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif
#else
constexpr bool underAddressSanitizer = false;
#endif

// The process's peak resident memory, in KiB, since the last reset.
qint64 peakResidentKiB() {
    for (const QByteArray& line : readFile("/proc/self/status").split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

bool resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

TEST(ExtractionStaging, PlacingManyEntriesTakesMemoryByDepthNotCount) {
    if (underAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer keeps freed memory aside: no measure of the merge";
    if (!resetPeakResident())
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    constexpr int count = 100000;
    const QString staging = makeTempDir("staging");
    const QString dest = makeTempDir("dest");
    QDir().mkpath(staging + "/flat");
    QDir().mkpath(dest + "/flat"); // merged entry by entry, not moved as one folder
    const int flat = ::open(native(staging + "/flat").constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(flat, 0);
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "entry-with-a-name-of-some-length-" + QByteArray::number(i);
        const int fd = ::openat(flat, name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ::close(flat);
    ASSERT_TRUE(resetPeakResident());
    const qint64 before = peakResidentKiB();

    ExtractionMerge::mergeFolderContents(staging, dest);

    const qint64 grown = peakResidentKiB() - before;
    // A list of the names alone would take well over 10 MiB.
    EXPECT_LT(grown, 4 * 1024) << grown << " KiB for " << count << " entries";
    EXPECT_EQ(QDir(dest + "/flat").count(), uint(count + 2));
    EXPECT_TRUE(QDir(staging).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// What errors show

TEST(ExtractionStaging, ErrorsShowTheDestinationInAFewLines) {
    // Thirty names too long for the file system: the tool reports each with its full path.
    const QString base = makeTempDir("long");
    const QString archive = base + "/long.zip";
    pythonArchive(QStringLiteral(R"(
import zipfile
with zipfile.ZipFile('%1', 'w') as z:
    for i in range(30):
        z.writestr('%02d' % i + 'n' * 300 + '.txt', b'x')
)")
                      .arg(archive));
    // The tool's words name the destination's path now, and its words are no evidence.
    const QString dest = base + "/passwords/dest";
    const auto error = errorOf([&] { QuorvinEngine().extract(archive, dest, std::nullopt); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ArchiveEngineError::Kind::extractionFailed);
    const QString detail = error->detail();
    EXPECT_FALSE(detail.contains(".brimvale-")) << detail.toStdString();
    EXPECT_TRUE(detail.contains(dest + "/00nnn")) << detail.toStdString();
    EXPECT_LE(detail.split(" | ").size(), 5);
    EXPECT_LT(detail.size(), 2000);
    EXPECT_FALSE(QFileInfo::exists(base + "/passwords"));
}
