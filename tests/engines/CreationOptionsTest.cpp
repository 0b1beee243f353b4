// The level and the filters of a new archive, through every writing tool.
#include "engines/QuorvinEngine.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

QString withoutDotSlash(QString path) {
    if (path.startsWith(QLatin1String("./")))
        path.remove(0, 2);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// What an archive holds, as paths relative to its root. GNU tar's own listing reads the tar.xz
// in one step; the tool would list its one xz stream.
QSet<QString> members(const QString& archive, CompressionFormat format) {
    QSet<QString> paths;
    if (format == CompressionFormat::xz) {
        const auto listed = testsupport::run("tar", {"-tJf", archive});
        EXPECT_EQ(listed.exitCode, 0) << listed.err.constData();
        for (const QString& line : QString::fromUtf8(listed.out).split('\n', Qt::SkipEmptyParts))
            paths.insert(withoutDotSlash(line));
    } else {
        for (const ArchiveEntry& e : QuorvinEngine().listContents(archive, std::nullopt))
            paths.insert(withoutDotSlash(e.path));
    }
    paths.remove(QString());
    return paths;
}

const CompressionFormat kToolFormats[] = {CompressionFormat::zip, CompressionFormat::tar,
                                          CompressionFormat::sevenZip, CompressionFormat::xz};

} // namespace

// Each filter leaves out its items wherever they lie inside the chosen folders, and nothing else:
// an item chosen by name is archived whatever it is called (a hidden folder chosen alone once
// gave an empty archive). A chosen name with a wildcard in it stays that one item: only the
// filters match patterns.
TEST(CreationOptions, FiltersLeaveOutTheirItemsAtAnyDepthInEveryFormat) {
    const QString src = makeTempDir("src");
    for (const char* file :
         {"proj/a.txt", "proj/.env", "proj/.cache/c.bin", "proj/draft.tmp", "proj/notes.txt~",
          "proj/sub/~$report.docx", "proj/sub/b.txt", "proj/.git/config", "proj/sub/.svn/entries",
          "proj/CVS/Root", ".profile", "star*.txt", "starX.txt", ".config/app.ini",
          ".config/.state/s", "old.tmp"})
        writeFile(src + "/" + file, file);
    const QStringList sources{src + "/proj", src + "/.profile", src + "/star*.txt",
                              src + "/.config", src + "/old.tmp"};
    const QSet<QString> everything{"proj",
                                   "proj/a.txt",
                                   "proj/.env",
                                   "proj/.cache",
                                   "proj/.cache/c.bin",
                                   "proj/draft.tmp",
                                   "proj/notes.txt~",
                                   "proj/sub",
                                   "proj/sub/~$report.docx",
                                   "proj/sub/b.txt",
                                   "proj/.git",
                                   "proj/.git/config",
                                   "proj/sub/.svn",
                                   "proj/sub/.svn/entries",
                                   "proj/CVS",
                                   "proj/CVS/Root",
                                   ".profile",
                                   "star*.txt",
                                   ".config",
                                   ".config/app.ini",
                                   ".config/.state",
                                   ".config/.state/s",
                                   "old.tmp"};
    const QSet<QString> hidden{
        "proj/.env",        "proj/.cache",   "proj/.cache/c.bin",     "proj/.git",
        "proj/.git/config", "proj/sub/.svn", "proj/sub/.svn/entries", ".config/.state",
        ".config/.state/s"};
    const QSet<QString> temporary{"proj/draft.tmp", "proj/notes.txt~", "proj/sub/~$report.docx"};
    const QSet<QString> versionControl{"proj/.git",     "proj/.git/config",
                                       "proj/sub/.svn", "proj/sub/.svn/entries",
                                       "proj/CVS",      "proj/CVS/Root"};
    struct Case {
        const char* label;
        ArchiveCreationOptions options;
        QSet<QString> leftOut;
    };
    const Case cases[] = {
        {"no filter", {}, {}},
        {"hidden", {.excludeHidden = true}, hidden},
        {"temporary", {.excludeTemporary = true}, temporary},
        {"version control", {.excludeVersionControl = true}, versionControl},
        {"all three",
         {.excludeHidden = true, .excludeTemporary = true, .excludeVersionControl = true},
         hidden + temporary + versionControl},
    };
    const QString out = makeTempDir("out");
    for (const CompressionFormat format : kToolFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(CompressionFormats::rawValue(format).toStdString() + " " + c.label);
            const QString archive = out + "/" + CompressionFormats::rawValue(format) + "-" +
                                    QString::number(&c - cases) + "." +
                                    CompressionFormats::fileExtension(format);
            QuorvinEngine().createArchive(sources, archive, format, std::nullopt, {}, c.options);
            EXPECT_EQ(members(archive, format), everything - c.leftOut);
        }
    }
}

// "Storing" stores and "best" compresses harder than the fastest setting can: the data repeats
// a block at a distance only a large dictionary reaches, after a run of zeros any level packs.
TEST(CreationOptions, TheLevelReachesTheTool) {
    QByteArray block(600 * 1000, Qt::Uninitialized);
    QRandomGenerator random(42);
    random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    const QByteArray data = QByteArray(300 * 1000, '\0') + block + block;
    const QString src = makeTempDir("src");
    writeFile(src + "/data.bin", data);
    const QString out = makeTempDir("out");

    const auto sizeAt = [&](CompressionFormat format, CompressionLevel level) {
        const QString archive = out + "/" + QString::number(int(level)) + "." +
                                CompressionFormats::fileExtension(format);
        QuorvinEngine().createArchive({src + "/data.bin"}, archive, format, std::nullopt, {},
                                      {.level = level});
        return QFileInfo(archive).size();
    };
    const qint64 total = data.size();
    // zip's window is small: "best" gains only the zeros.
    EXPECT_GE(sizeAt(CompressionFormat::zip, CompressionLevel::storage), total);
    EXPECT_LT(sizeAt(CompressionFormat::zip, CompressionLevel::best), total * 9 / 10);
    EXPECT_GE(sizeAt(CompressionFormat::sevenZip, CompressionLevel::storage), total);
    EXPECT_LT(sizeAt(CompressionFormat::sevenZip, CompressionLevel::best), total * 6 / 10);
    // xz always compresses; its storing preset still has a small dictionary.
    const qint64 xzLeast = sizeAt(CompressionFormat::xz, CompressionLevel::storage);
    EXPECT_LT(xzLeast, total);
    EXPECT_LT(sizeAt(CompressionFormat::xz, CompressionLevel::best), xzLeast * 6 / 10);
}

// rar cannot run here: a stand-in on PATH records what the engine hands it.
TEST(CreationOptions, RarReceivesTheLevelAndTheExclusions) {
    const QString bin = makeTempDir("bin");
    const QString log = makeTempDir("log") + "/argv";
    writeFile(bin + "/rar",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(log) +
                  "'\nprev=\n"
                  "for a; do [ \"$prev\" = -- ] && printf R > \"$a\"; prev=$a; done\n");
    QFile::setPermissions(bin + "/rar", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    testsupport::ScopedEnv path("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
    const QString src = makeTempDir("src");
    writeFile(src + "/a.txt", "a");
    const QString out = makeTempDir("out");

    QuorvinEngine().createArchive({src + "/a.txt"}, out + "/plain.rar", CompressionFormat::rar,
                                  std::nullopt, {});
    const QStringList plain = QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
    for (const QString& argument : plain)
        EXPECT_FALSE(argument.startsWith("-m") || argument.startsWith("-x"))
            << argument.toStdString();

    QuorvinEngine().createArchive({src + "/a.txt"}, out + "/best.rar", CompressionFormat::rar,
                                  std::nullopt, {},
                                  {.level = CompressionLevel::best, .excludeHidden = true});
    const QStringList best = QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(best.contains("-m5"));
    // Masks that reach inside the chosen items only: a bare name would match the chosen ones.
    EXPECT_FALSE(best.contains("-x.*"));
    EXPECT_TRUE(best.contains("-x*/.*"));
    EXPECT_TRUE(best.contains("-x*/.*/*"));
    EXPECT_LT(best.indexOf("-x*/.*"), best.indexOf("--"));
}
