// A large zip extracted by several tool runs side by side places exactly what one run places:
// the same items, bytes, links, permission bits and dates, the same numbered names beside what
// was there, and the same error when the runs fail.

#include "engines/EntryNames.h"
#include "engines/ParallelStreamDecoder.h"
#include "engines/ParallelZipPlan.h"
#include "engines/QuorvinEngine.h"
#include "engines/WorkFolder.h"

#include "ArchiveTestTools.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <functional>

#include <limits.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

using archivetest::errorOf;
using archivetest::mustRun;
using archivetest::noise;
using testsupport::makeTempDir;
using testsupport::writeFile;

namespace {

// Every item below `root`: its kind, permission bits, modification time and bytes or link
// target.
// The times of folders that were there before are left out: placing items in them changes them.
QMap<QString, QByteArray> placed(const QString& root, const QStringList& folderTimesLeftOut = {}) {
    QMap<QString, QByteArray> items;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray encoded = QFile::encodeName(path);
        struct stat st;
        if (::lstat(encoded.constData(), &st) != 0)
            continue;
        const QString relative = QDir(root).relativeFilePath(path);
        QByteArray value = QByteArray::number(st.st_mode, 8) + ' ';
        // A link's own time says nothing (the engine makes absolute ones anew).
        if (!S_ISLNK(st.st_mode) &&
            (!S_ISDIR(st.st_mode) || !folderTimesLeftOut.contains(relative)))
            value += QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' +
                     QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ' ';
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            const ssize_t n = ::readlink(encoded.constData(), target, sizeof target);
            value += QByteArray(target, std::max<ssize_t>(n, 0))
                         .replace(QFile::encodeName(root), QByteArray("<destination>"));
        } else if (S_ISREG(st.st_mode)) {
            value += testsupport::readFile(path);
        }
        items.insert(relative, value);
    }
    return items;
}

// Runs `f` with this thread (and the tools it starts) on one core: the engine then extracts
// with one run, as it always did.
template <typename F> void onOneCore(F&& f) {
    cpu_set_t saved, one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    f();
    ::sched_setaffinity(0, sizeof saved, &saved);
}

// The items where two trees differ, each with both short descriptions.
QStringList differences(const QMap<QString, QByteArray>& a, const QMap<QString, QByteArray>& b) {
    QStringList out;
    QSet<QString> keys;
    for (const QString& k : a.keys() + b.keys())
        keys.insert(k);
    for (const QString& k : keys) {
        if (a.value(k) != b.value(k))
            out << k + ": " + QString::fromLatin1(a.value(k, "(none)").left(40).toHex(' ')) +
                       " | " + QString::fromLatin1(b.value(k, "(none)").left(40).toHex(' '));
    }
    out.sort();
    return out;
}

std::optional<ParallelZipPlan::Plan> planOf(const QString& archive) {
    const auto r = testsupport::run("7zz", {"l", "-slt", "-sccUTF-8", "-spd", "--", archive});
    return ParallelZipPlan::plan(r.out, 8);
}

// Flips bytes inside the stored data of the member whose content starts with `content`.
void damageMember(const QString& archive, const QByteArray& content) {
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(content);
    ASSERT_GT(at, 0);
    for (qsizetype i = at + 10; i < at + 20; ++i)
        bytes[i] = char(~bytes[i]);
    f.seek(0);
    f.write(bytes);
}

} // namespace

TEST(ParallelZipPlan, SharesOnlyPlainNamesInStretchesOfEqualBytes) {
    auto listing = [](const QList<std::tuple<QString, qint64, bool>>& members,
                      const char* type = "zip") {
        QByteArray out = "Path = /x/a.zip\nType = " + QByteArray(type) + "\n\n----------\n";
        for (const auto& [path, size, folder] : members)
            out += "Path = " + path.toUtf8() + "\nFolder = " + (folder ? "+" : "-") +
                   "\nSize = " + QByteArray::number(size) + "\n\n";
        return out;
    };
    constexpr qint64 MiB = 1024 * 1024;
    const QList<std::tuple<QString, qint64, bool>> good = {
        {"d", 0, true},           {"d/a", 30 * MiB, false}, {"d/b", 10 * MiB, false},
        {"d/c", 10 * MiB, false}, {"e", 20 * MiB, false},   {"empty", 0, true},
        {"f", 10 * MiB, false}};
    const auto plan = ParallelZipPlan::plan(listing(good), 3);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->fileSets, (QList<QStringList>{{"d/a"}, {"d/b", "d/c", "e"}, {"f"}}));
    EXPECT_EQ(plan->folders, (QStringList{"d", "empty"}));
    EXPECT_EQ(plan->files, (QStringList{"d/a", "d/b", "d/c", "e", "f"}));
    EXPECT_FALSE(ParallelZipPlan::plan(listing(good), 1));
    EXPECT_FALSE(ParallelZipPlan::plan(listing(good, "7z"), 3));

    // One name the tool could read two ways, or write elsewhere, keeps the archive to one run.
    for (const QString& odd :
         {QString("d/a"), QString("e/inside"), QString("../up"), QString("/abs"), QString("a\\b"),
          QString(" blank"), QString("x//y"), QString("bad\uFFFDname"), QString("line\nbreak"),
          QString("private\uEF80use")}) {
        SCOPED_TRACE(odd.toStdString());
        auto members = good;
        members.append({odd, 1, false});
        EXPECT_FALSE(ParallelZipPlan::plan(listing(members), 3));
    }
    // Too little to share.
    EXPECT_FALSE(ParallelZipPlan::plan(listing({{"a", MiB, false}, {"b", MiB, false}}), 8));
    EXPECT_FALSE(ParallelZipPlan::plan(listing({{"a", 100 * MiB, false}}), 8));

    // The end record's count of members, with a comment after it.
    auto tail = [](quint16 members) {
        QByteArray record("PK\x05\x06", 4);
        record += QByteArray(6, '\0') + char(members & 0xff) + char(members >> 8);
        return QByteArray(100, 'x') + record + QByteArray(8, '\0') + QByteArray("\x07\0", 2) +
               "comment";
    };
    EXPECT_FALSE(ParallelZipPlan::worthListing("PK\x03\x04", tail(500), 100 * MiB, 1));
    EXPECT_FALSE(ParallelZipPlan::worthListing("PK\x03\x04", tail(500), MiB, 8));
    EXPECT_FALSE(ParallelZipPlan::worthListing("7z\xbc\xaf", tail(500), 100 * MiB, 8));
    EXPECT_FALSE(ParallelZipPlan::worthListing("PK\x03\x04", tail(1), 100 * MiB, 8));
    EXPECT_TRUE(ParallelZipPlan::worthListing("PK\x03\x04", tail(500), 100 * MiB, 8));
    EXPECT_TRUE(ParallelZipPlan::worthListing("PK\x03\x04", tail(0xffff), 100 * MiB, 8));
}

TEST(ParallelZipExtraction, PlacesExactlyWhatOneRunPlaces) {
    if (ParallelStreamDecoder::usableCores() < 2)
        GTEST_SKIP() << "one core: one run extracts";
    const QString dir = makeTempDir("pzip");
    const QString tree = dir + "/tree";
    // Large members so the archive is shared out; folders, an empty one, links that stay
    // inside, go up and out, and point at an absolute place.
    writeFile(tree + "/big/one.bin", noise(9 * 1024 * 1024, 1));
    writeFile(tree + "/big/two.bin", noise(9 * 1024 * 1024, 2));
    for (int i = 0; i < 40; ++i)
        writeFile(tree + QString("/small/%1/f%2.txt").arg(i % 4).arg(i),
                  "small " + QByteArray::number(i));
    writeFile(tree + "/readme.txt", "top\n");
    QDir().mkpath(tree + "/empty/inner");
    ::symlink("f1.txt", QFile::encodeName(tree + "/small/1/beside"));
    ::symlink("/etc/hostname", QFile::encodeName(tree + "/small/absolute"));
    // Links the tool refuses: the run fails.
    QDir().mkpath(tree + "/up");
    ::symlink("../readme.txt", QFile::encodeName(tree + "/up/up-inside"));
    ::symlink("../../outside", QFile::encodeName(tree + "/up/leads-out"));
    ::chmod(QFile::encodeName(tree + "/readme.txt"), 0640);
    mustRun("sh", {"-c", "find . -exec touch -h -d '2021-05-06 07:08:09' {} +"}, tree);

    const QStringList top = {"big", "small", "readme.txt", "empty"};
    const QString plainZip = dir + "/plain.zip";
    mustRun("7zz", QStringList{"a", "-tzip", "-mx0", "-snl", plainZip} + top, tree);
    const QString upZip = dir + "/up.zip";
    mustRun("7zz", QStringList{"a", "-tzip", "-mx0", "-snl", upZip, "up"} + top, tree);
    const QString lockedZip = dir + "/locked.zip";
    testsupport::run("7zz", QStringList{"a", "-tzip", "-mx0", "-snl", "-p", lockedZip} + top, tree,
                     QByteArray("right\nright\n"));
    const QString damagedZip = dir + "/damaged.zip";
    QFile::copy(plainZip, damagedZip);
    damageMember(damagedZip, noise(9 * 1024 * 1024, 2).left(64));
    for (const QString& archive : {plainZip, upZip, lockedZip})
        ASSERT_TRUE(planOf(archive)) << archive.toStdString();

    // What the destination holds before: names the archive's items collide with.
    auto prepareClashes = [](const QString& dest) {
        writeFile(dest + "/readme.txt", "already here\n");
        writeFile(dest + "/readme 1.txt", "and this one\n");
        writeFile(dest + "/small/0/f0.txt", "an older f0\n");
        writeFile(dest + "/big", "a file where the archive has a folder\n");
        mustRun("sh", {"-c", "find . -exec touch -h -d '2020-01-01 00:00:00' {} +"}, dest);
    };
    struct Case {
        const char* name;
        QString archive;
        std::optional<QString> password;
        std::function<void(const QString&)> prepare;
    };
    const QList<Case> cases = {
        {"folders and links", plainZip, std::nullopt, {}},
        {"names that collide", plainZip, std::nullopt, prepareClashes},
        {"links that go up fail", upZip, std::nullopt, prepareClashes},
        {"right password", lockedZip, QString("right"), prepareClashes},
        {"wrong password", lockedZip, QString("wrong"), prepareClashes},
        {"no password", lockedZip, std::nullopt, {}},
        {"a member that fails", damagedZip, std::nullopt, prepareClashes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString one = dir + "/one-" + c.name;
        const QString many = dir + "/many-" + c.name;
        for (const QString& dest : {one, many}) {
            QDir().mkpath(dest);
            if (c.prepare)
                c.prepare(dest);
        }
        std::optional<ArchiveEngineError> oneError;
        onOneCore([&] {
            oneError = errorOf([&] { QuorvinEngine().extract(c.archive, one, c.password, {}); });
        });
        const auto manyError =
            errorOf([&] { QuorvinEngine().extract(c.archive, many, c.password, {}); });
        const bool fails = QString(c.name).contains("wrong") || QString(c.name).contains("no ") ||
                           QString(c.name).contains("fail");
        ASSERT_EQ(oneError.has_value(), fails)
            << (oneError ? oneError->detail().toStdString() : "");
        ASSERT_EQ(manyError.has_value(), fails);
        if (oneError) {
            EXPECT_EQ(manyError->kind(), oneError->kind());
            EXPECT_EQ(manyError->detail(), oneError->detail());
        }
        const QStringList before = {"small", "small/0"};
        const QStringList differ = differences(placed(many, before), placed(one, before));
        EXPECT_TRUE(differ.isEmpty()) << differ.join('\n').toStdString();
        // Nothing of the work left beside the placed items.
        EXPECT_TRUE(
            QDir(many).entryList({".brimvale-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    }
}

// The shapes of real folders: a project of a hundred folders, and a library of a couple of
// thousand, both large enough to be shared out. The folders' own run then takes two lists.
TEST(ParallelZipExtraction, ManyFoldersExtractWhole) {
    const QString dir = makeTempDir("pzip-folders");
    struct Shape {
        const char* name;
        int folders;
        int filesEach;
        qsizetype fileSize;
        int perParent; // folders under one parent folder
    };
    const QList<Shape> shapes = {{"project", 100, 3, 70 * 1024, 100},
                                 {"library", 2000, 1, 9 * 1024, 50}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QString tree = dir + "/" + shape.name;
        quint32 seed = 0;
        for (int f = 0; f < shape.folders; ++f) {
            const QString folder =
                tree + QString("/top/g%1/folder %2").arg(f / shape.perParent).arg(f);
            for (int i = 0; i < shape.filesEach; ++i)
                writeFile(folder + QString("/file%1.bin").arg(i), noise(shape.fileSize, ++seed));
        }
        QDir().mkpath(tree + "/top/empty");
        const QString zip = dir + "/" + shape.name + ".zip";
        mustRun("7zz", {"a", "-tzip", "-mx1", zip, "top"}, tree);
        ASSERT_GE(QFileInfo(zip).size(), 16 * 1024 * 1024);
        if (ParallelStreamDecoder::usableCores() >= 2) {
            const auto plan = planOf(zip);
            ASSERT_TRUE(plan);
            EXPECT_GT(plan->folders.size(), 64);
        }

        const QString dest = dir + "/" + shape.name + "-out";
        QuorvinEngine().extract(zip, dest, std::nullopt, {});
        const auto want = archivetest::snapshot(tree);
        const auto got = archivetest::snapshot(dest);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << differences(got, want).mid(0, 5).join('\n').toStdString();
        WorkFolder::removeTree(tree);
        WorkFolder::removeTree(dest);
    }
}

// A tool that refuses a command line of the shared runs (exit 7) leaves the work to one run;
// a refusal that remains is told in the tool's own words.
TEST(ParallelZipExtraction, ARefusedCommandLineFallsBackToOneRun) {
    if (ParallelStreamDecoder::usableCores() < 2)
        GTEST_SKIP() << "one core: one run extracts";
    const QString dir = makeTempDir("pzip-refused");
    for (int f = 0; f < 4; ++f)
        writeFile(dir + QString("/tree/d%1/big.bin").arg(f), noise(5 * 1024 * 1024, f + 1));
    const QString zip = dir + "/a.zip";
    mustRun("7zz", {"a", "-tzip", "-mx0", zip, "d0", "d1", "d2", "d3"}, dir + "/tree");
    ASSERT_TRUE(planOf(zip));

    auto refusing = [](const char* test, const char* complaint) {
        return archivetest::resourceRootWithTool(
            QByteArray("#!/bin/sh\nfor a in \"$@\"; do\n  case \"$a\" in ") + test +
            ")\n    printf 'Command Line Error:\\n" + complaint +
            ":\\n%s\\n' \"$a\" >&2; exit 7;;\n  esac\ndone\nexec /usr/bin/7zz \"$@\"\n");
    };
    {
        // Only the shared runs name their members in a list.
        archivetest::ScopedResources resources(refusing("-i@*", "Unsupported switch postfix"));
        QuorvinEngine().extract(zip, dir + "/out", std::nullopt, {});
        EXPECT_TRUE(archivetest::snapshot(dir + "/out") == archivetest::snapshot(dir + "/tree"));
        EXPECT_TRUE(QDir(dir + "/out")
                        .entryList({".brimvale-*"}, QDir::AllEntries | QDir::Hidden)
                        .isEmpty());
    }
    {
        archivetest::ScopedResources resources(refusing("-spd", "Unknown switch"));
        const auto error =
            errorOf([&] { QuorvinEngine().extract(zip, dir + "/refused", std::nullopt, {}); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->detail(), "Command Line Error: Unknown switch: -spd");
        EXPECT_TRUE(QDir(dir + "/refused")
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty());
    }
}

// Names the tool reads another way from a list file or a command line: a byte-order mark at the
// start, double quotes around the whole name, characters of the block that stands for bytes
// that are not UTF-8. Each member is written, shared out or selected by the hundred.
TEST(ParallelZipExtraction, EveryNameIsWrittenWhateverItHolds) {
    const QString dir = makeTempDir("pzip-names");
    // The tree and a stored zip of it, in the order given: marked names first, so one opens a
    // list of names; a run's list holds far more than the command line takes.
    const QString script = QStringLiteral(R"(
import os, random, sys, zipfile
root, archive, kind = sys.argv[1:4]
names = []
if kind == 'marks':
    names += ['\ufeffm%02d.txt' % i for i in range(70)]
    names += ['"q%02d"' % i for i in range(5)] + ['"quoted dir"/"inner"', '"', '""']
else:
    names += ['pua\uef80.txt', 'x\uefff\uef80y', 'd\uefc3\uefa9/f.txt', 'caf\uef80\u00e9']
for i in range(450):
    names.append('plain/f%03d.bin' % i)
    if kind == 'marks' and i % 90 == 0:
        names.append('\ufeffplain/g%03d' % i)
with zipfile.ZipFile(archive, 'w', zipfile.ZIP_STORED) as z:
    for n in names:
        data = random.Random(n).randbytes(40960 if n.startswith('plain') else 17) + n.encode()
        path = os.path.join(root, n)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
        z.writestr(n, data)
)");
    for (const char* kind : {"marks", "private"}) {
        SCOPED_TRACE(kind);
        const QString tree = dir + "/" + kind;
        const QString zip = tree + ".zip";
        const auto made = testsupport::run("python3", {"-c", script, tree, zip, kind});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        ASSERT_GE(QFileInfo(zip).size(), 16 * 1024 * 1024);
        if (ParallelStreamDecoder::usableCores() >= 2 && QString(kind) == "marks") {
            ASSERT_TRUE(planOf(zip)); // the names go to runs side by side
        }
        const auto want = archivetest::snapshot(tree);

        const QString whole = dir + "/whole-" + kind;
        QuorvinEngine().extract(zip, whole, std::nullopt, {});
        EXPECT_TRUE(archivetest::snapshot(whole) == want)
            << differences(archivetest::snapshot(whole), want).mid(0, 5).join('\n').toStdString();

        // Selections of more than the command line takes: marked names only (one opens the
        // list), and everything.
        // A member's name as the engine holds it: the archive's bytes.
        QMap<QString, QString> marked, every, onDisk;
        for (const QString& path : want.keys()) {
            if (want.value(path) == "D")
                continue;
            const QString member = EntryNames::fromBytes(QFile::encodeName(path));
            onDisk.insert(member, path);
            every.insert(member, member);
            if (member.startsWith(QChar(0xFEFF)))
                marked.insert(member, member);
        }
        const QList<std::pair<const char*, QMap<QString, QString>>> selections = {
            {"marked", marked}, {"every", every}};
        for (const auto& [what, selection] : selections) {
            if (selection.size() <= 64)
                continue;
            SCOPED_TRACE(what);
            const QString picked = dir + "/picked-" + kind + "-" + what;
            QuorvinEngine().extract(zip, picked, std::nullopt, selection);
            QMap<QString, QByteArray> wanted;
            for (const QString& member : selection.keys())
                wanted.insert(onDisk.value(member), want.value(onDisk.value(member)));
            QMap<QString, QByteArray> got = archivetest::snapshot(picked);
            got.removeIf([](auto it) { return it.value() == "D"; });
            EXPECT_TRUE(got == wanted)
                << differences(got, wanted).mid(0, 5).join('\n').toStdString();
        }
        WorkFolder::removeTree(tree);
    }
}

// A zip large enough to be shared out, whose listing tells of damage (the first member's own
// header disagrees with the archive's directory), goes to one run, which tells the damage:
// everything is placed, and the outcome is a failure that names it.
TEST(ParallelZipExtraction, DamageTheListingTellsIsToldWithEverythingPlaced) {
    if (ParallelStreamDecoder::usableCores() < 2)
        GTEST_SKIP() << "one core: one run extracts";
    const QString dir = makeTempDir("pzip-damage");
    for (int f = 0; f < 4; ++f)
        writeFile(dir + QString("/tree/d%1/big.bin").arg(f), noise(5 * 1024 * 1024, f + 1));
    const QString zip = dir + "/a.zip";
    mustRun("7zz", {"a", "-tzip", "-mx0", zip, "d0", "d1", "d2", "d3"}, dir + "/tree");
    ASSERT_TRUE(planOf(zip));
    {
        QFile f(zip);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        ASSERT_TRUE(bytes.startsWith("PK\x03\x04"));
        bytes[12] = char(bytes[12] ^ 0x40); // the month of its date
        f.seek(0);
        f.write(bytes);
    }
    const auto error =
        errorOf([&] { QuorvinEngine().extract(zip, dir + "/out", std::nullopt, {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ArchiveEngineError::Kind::extractionFailed);
    EXPECT_EQ(error->detail(),
              L10n::format(QStringLiteral("extract.error.damageSkipped"), QStringLiteral("a.zip")));
    EXPECT_TRUE(archivetest::snapshot(dir + "/out") == archivetest::snapshot(dir + "/tree"));
}

// A run that ends well but did not write a member it was given (the tool matched its name to
// nothing) fails, naming the member, and places nothing.
TEST(ParallelZipExtraction, AMemberGivenAndNotWrittenIsAFailure) {
    if (ParallelStreamDecoder::usableCores() < 2)
        GTEST_SKIP() << "one core: one run extracts";
    const QString dir = makeTempDir("pzip-unwritten");
    for (int i = 0; i < 300; ++i)
        writeFile(dir + QString("/tree/d/f%1.bin").arg(i, 3, 10, QChar('0')), noise(60000, i + 1));
    const QString zip = dir + "/a.zip";
    mustRun("7zz", {"a", "-tzip", "-mx0", zip, "d"}, dir + "/tree");
    ASSERT_TRUE(planOf(zip));
    // The tool's list of names to extract loses its second name on the way.
    const QString root = archivetest::resourceRootWithTool(
        "#!/bin/sh\nfor a in \"$@\"; do\n  case \"$a\" in -i@*)\n"
        "    f=\"${a#-i@}\"; sed -i '2d' \"$f\";;\n  esac\ndone\nexec /usr/bin/7zz \"$@\"\n");
    // The messages are read from the program's own string tables.
    for (const QString& table :
         QDir(BRIMVALE_SOURCE_DIR "/resources").entryList({"*.lproj"}, QDir::Dirs))
        ASSERT_TRUE(QFile::link(BRIMVALE_SOURCE_DIR "/resources/" + table, root + "/" + table));
    archivetest::ScopedResources resources(root);
    const auto error =
        errorOf([&] { QuorvinEngine().extract(zip, dir + "/out", std::nullopt, {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ArchiveEngineError::Kind::extractionFailed);
    EXPECT_TRUE(error->detail().contains("d/f")) << error->detail().toStdString();
    EXPECT_TRUE(QDir(dir + "/out")
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}
