// Which member a name means, on both roads (the tool and the archive library): names whose bytes
// are not UTF-8, a member stored twice, a comment that looks like a listing, and a split set
// opened at any of its volumes.

#include "engines/ArchiveFileTypes.h"
#include "engines/EntryNames.h"
#include "engines/QuorvinEngine.h"

#include "ArchiveTestTools.h"
#include "support/Rar5Writer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <filesystem>

#include <dirent.h>
#include <unistd.h>

using archivetest::mustRun;
using archivetest::pythonArchive;
using testsupport::makeTempDir;
using testsupport::patternBytes;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The files directly in `folder`, by their names' own bytes, with their contents.
QMap<QByteArray, QByteArray> filesByBytes(const QByteArray& folder) {
    QMap<QByteArray, QByteArray> files;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return files;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        FILE* f = ::fopen((folder + '/' + name).constData(), "rb");
        QByteArray contents;
        if (f) {
            char buffer[4096];
            size_t n;
            while ((n = ::fread(buffer, 1, sizeof buffer, f)) > 0)
                contents.append(buffer, qsizetype(n));
            ::fclose(f);
        }
        files.insert(name, contents);
    }
    ::closedir(dir);
    return files;
}

QMap<QByteArray, QByteArray> filesByBytes(const QString& folder) {
    return filesByBytes(QFile::encodeName(folder));
}

QMap<QByteArray, qint64> listedBytes(const QList<ArchiveEntry>& entries) {
    QMap<QByteArray, qint64> listed;
    for (const ArchiveEntry& e : entries) {
        QByteArray path = EntryNames::toBytes(e.path);
        if (path.startsWith("./"))
            path.remove(0, 2);
        listed.insert(path, e.byteCount);
    }
    return listed;
}

} // namespace

TEST(ArchiveNames, BytesThatAreNotUtf8ComeBackAsTheyWere) {
    struct Case {
        QByteArray bytes;
        QString name;
        QString shown;
    };
    const QList<Case> cases{
        {"plain.txt", "plain.txt", "plain.txt"},
        {"caf\xc3\xa9.txt", QStringLiteral("café.txt"), QStringLiteral("café.txt")},
        {"caf\xe9.txt", QStringLiteral("caf\uefe9.txt"), QStringLiteral("café.txt")},
        {"caf\xe8.txt", QStringLiteral("caf\uefe8.txt"), QStringLiteral("cafè.txt")},
        // cp437's é is a Windows-1252 quote; a byte Windows-1252 has no letter for is shown as
        // the replacement character, but still stands apart in the name itself.
        {"caf\x82.txt", QStringLiteral("caf\uef82.txt"), QStringLiteral("caf‚.txt")},
        {"\x81", QStringLiteral("\uef81"), QStringLiteral("\ufffd")},
        // A truncated character, an overlong form and an encoded surrogate are bytes, not text.
        {"a\xc3", QStringLiteral("a\uefc3"), QStringLiteral("aÃ")},
        {"\xc0\xaf", QStringLiteral("\uefc0\uefaf"), QStringLiteral("À¯")},
        {"\xed\xa0\x80", QStringLiteral("\uefed\uefa0\uef80"), QStringLiteral("í\u00a0€")},
        // A real character of the block the bytes stand in is kept as its three bytes.
        {"\xee\xbf\xa9", QStringLiteral("\uefee\uefbf\uefa9"), QStringLiteral("î¿©")},
        {"\xf0\x9f\x93\x81 x", QStringLiteral("📁 x"), QStringLiteral("📁 x")},
        // A byte-order mark at the start is part of the name.
        {"\xef\xbb\xbfmark", QStringLiteral("\ufeffmark"), QStringLiteral("\ufeffmark")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const QString name = EntryNames::fromBytes(c.bytes);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(EntryNames::toBytes(name), c.bytes);
        EXPECT_EQ(EntryNames::readable(name), c.shown);
        EXPECT_EQ(EntryNames::hasRawBytes(name), c.name.toUtf8() != c.bytes);
        // The printed (UTF-8) form of a name reads back as the same name (Qt's decoder alone
        // drops a leading mark).
        if (!name.startsWith(QChar(0xFEFF))) {
            EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
        }
    }
}

// Two names that differ only in bytes that are not UTF-8 are two members, listed, selected and
// written with the archive's own bytes: a tar (the library's road) with Latin-1 names, and a zip
// (the tool's road) with code-page names, many enough that a selection goes to a list file.
TEST(ArchiveNames, NamesThatAreNotUtf8ArePickedAndWrittenAsTheArchiveHoldsThem) {
    const QString dir = makeTempDir("names");
    // Qt cannot name files whose names are not UTF-8, so it could not remove them either.
    const auto removeRawNames =
        qScopeGuard([&] { std::filesystem::remove_all(QFile::encodeName(dir).toStdString()); });
    pythonArchive(QStringLiteral(R"(
import os, tarfile, zipfile, io
d = %1
def add(t, name, data):
    info = tarfile.TarInfo(os.fsdecode(name)); info.size = len(data)
    t.addfile(info, io.BytesIO(data))
with tarfile.open(d + '/latin1.tar', 'w', format=tarfile.GNU_FORMAT, encoding='utf-8',
                  errors='surrogateescape') as t:
    add(t, b'caf\xe9.txt', b'e acute')
    add(t, b'caf\xe8.txt', b'e grave')
    add(t, b'dir\xe9/in.txt', b'inside')
# Names in code page 437 without the UTF-8 flag, as old zip programs write them: é is \x82.
zipfile.ZipInfo._encodeFilenameFlags = lambda self: (self.filename.encode('cp437'), self.flag_bits)
with zipfile.ZipFile(d + '/cp437.zip', 'w') as z:
    z.writestr('café.txt', b'e acute')
    z.writestr('cafè.txt', b'e grave')
    z.writestr('dirÉ/in.txt', b'inside')
    for i in range(70):
        z.writestr('many/%02d.txt' % i, b'x')
)")
                      .arg(QStringLiteral("'") + dir + QStringLiteral("'")));
    struct Case {
        QString archive;
        QByteArray acute, grave, folder;
    };
    const QList<Case> cases{{"latin1.tar", "caf\xe9.txt", "caf\xe8.txt", "dir\xe9"},
                            {"cp437.zip", "caf\x82.txt", "caf\x8a.txt", "dir\x90"}};
    QuorvinEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive.toStdString());
        const QString archive = dir + "/" + c.archive;
        const QList<ArchiveEntry> entries = engine.listContents(archive, std::nullopt);
        const QMap<QByteArray, qint64> listed = listedBytes(entries);
        EXPECT_EQ(listed.value(c.acute), 7);
        EXPECT_EQ(listed.value(c.grave), 7);
        EXPECT_EQ(listed.value(c.folder + "/in.txt"), 6);

        // Each one alone, by the path the listing gave.
        for (const QByteArray& wanted : {c.acute, c.grave}) {
            QString path;
            for (const ArchiveEntry& e : entries) {
                if (EntryNames::toBytes(e.path).endsWith(wanted))
                    path = e.path;
            }
            ASSERT_FALSE(path.isEmpty());
            const QString dest = dir + "/one-" + QString::number(qHash(path));
            const QString name = EntryNames::fromBytes(wanted);
            engine.extract(archive, dest, std::nullopt, QMap<QString, QString>{{path, name}});
            EXPECT_EQ(filesByBytes(dest),
                      (QMap<QByteArray, QByteArray>{
                          {wanted, wanted == c.acute ? "e acute" : "e grave"}}));
        }

        // Everything listed, selected one by one (past the list-file threshold on the tool's
        // road), lands under the same bytes.
        const QString picked = dir + "/picked-" + c.archive;
        QMap<QString, QString> all;
        for (const ArchiveEntry& e : entries) {
            if (!e.isDirectory)
                all.insert(e.path, e.path);
        }
        engine.extract(archive, picked, std::nullopt, all);
        const auto top = filesByBytes(picked);
        EXPECT_EQ(top.value(c.acute), "e acute");
        EXPECT_EQ(top.value(c.grave), "e grave");
        EXPECT_EQ(filesByBytes(QFile::encodeName(picked) + "/" + c.folder),
                  (QMap<QByteArray, QByteArray>{{"in.txt", "inside"}}));

        const QString whole = dir + "/whole-" + c.archive;
        engine.extract(archive, whole, std::nullopt);
        const auto wholeTop = filesByBytes(whole);
        EXPECT_EQ(wholeTop.value(c.acute), "e acute");
        EXPECT_EQ(wholeTop.value(c.grave), "e grave");
        EXPECT_FALSE(wholeTop.contains(QByteArray("caf\xef\xbf\xbd.txt")));
    }
}
// A comment is a value of several lines between "{" and "}" lines; whatever it holds (a
// separator, "Path = " lines, a size) adds no entry and no message, in the archive's header and
// in a member's record alike.
TEST(ArchiveNames, ACommentAddsNoEntries) {
    const QByteArray header = "--\nPath = c.zip\nType = zip\nComment = \n{\nhello\n----------\n"
                              "Path = fake.txt\nSize = 999999\nFolder = +\nERROR: fake\n}\n\n";
    const QByteArray member = "Path = real.txt\nFolder = -\nSize = 5\nComment = \n{\n\n"
                              "Path = fake2.txt\nSize = 7\n\n}\nCRC = 29402F21\n\n";
    struct Case {
        const char* what;
        QByteArray output;
        QStringList paths;
    };
    const QList<Case> cases{
        {"in the header", header + "----------\n" + member, {"real.txt"}},
        // The tool prints a comment as it is: a "}" line of its own ends the value early, and
        // what follows reads as fields until the tool's own separator.
        {"with a closing line of its own",
         "--\nPath = c.zip\nComment = \n{\n}\n\n----------\nPath = fake.txt\nSize = 9\n{\n}\n\n"
         "----------\n" +
             member,
         {"real.txt"}},
        // Without a separator every record counts, the archive's own too, but not the comment.
        {"no separator after it", header, {"c.zip"}},
        {"an empty value that opens nothing",
         "----------\nPath = a\nCreated = \nSize = 3\n\n",
         {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuorvinEngine::ListingParser parser;
        const QList<ArchiveEntry> entries = parser.finish(c.output.constData(), c.output.size());
        QStringList paths;
        for (const ArchiveEntry& e : entries)
            paths << e.path;
        EXPECT_EQ(paths, c.paths);
        EXPECT_FALSE(parser.messages().contains("fake"));
    }
    EXPECT_EQ(QuorvinEngine::parseListing(cases.first().output).value(0).byteCount, 5);

    // The same through the tool, with comments written by a zip program.
    const QString dir = makeTempDir("comment");
    pythonArchive(QStringLiteral(R"(
import zipfile
with zipfile.ZipFile(%1, 'w') as z:
    i = zipfile.ZipInfo('real.txt'); i.comment = b'line\n\nPath = fake-member.txt\nSize = 5\n'
    z.writestr(i, b'real\n')
    z.comment = b'hello\n----------\nPath = fake.txt\nSize = 999999\nFolder = +\n'
with zipfile.ZipFile(%2, 'w') as z:
    z.writestr('real.txt', b'real\n')
    z.comment = b'}\n\n----------\nPath = fake.txt\nSize = 999999\n{'
)")
                      .arg(QStringLiteral("'") + dir + QStringLiteral("/c.zip'"),
                           QStringLiteral("'") + dir + QStringLiteral("/closing.zip'")));
    for (const char* name : {"/c.zip", "/closing.zip"}) {
        SCOPED_TRACE(name);
        const QList<ArchiveEntry> listed = QuorvinEngine().listContents(dir + name, std::nullopt);
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(listed.first().path, "real.txt");
        EXPECT_EQ(listed.first().byteCount, 5);
    }
    // Streamed, the imitation reached the sink before the tool's separator showed it for what
    // it was: the listing fails rather than stand.
    QStringList streamed;
    const auto error = archivetest::errorOf([&] {
        QuorvinEngine::listContents(dir + "/closing.zip", std::nullopt,
                                    [&](ArchiveEntry&& e) { streamed << e.path; });
    });
    EXPECT_TRUE(error.has_value());
}

// A name made of dashes, or starting with them, is a member like any other: the tool's separator
// is a line of its own, never a "Path = " value. Listed whole and streamed, from zip and 7z.
TEST(ArchiveNames, NamesOfDashesAreMembers) {
    const QString dir = makeTempDir("dashes");
    const QStringList names = {"----notes.txt", "----------",       "-", "------------", "----",
                               "---dir/----x",  "---dir/----------"};
    for (const QString& name : names)
        writeFile(dir + "/src/" + name, name.toUtf8());
    QStringList expected = names;
    expected << "---dir";
    expected.sort();
    for (const char* type : {"zip", "7z"}) {
        SCOPED_TRACE(type);
        const QString archive = dir + "/a." + type;
        mustRun("7zz", {"a", QString("-t") + type, archive, "./"}, dir + "/src");
        QStringList listed;
        for (const ArchiveEntry& e : QuorvinEngine().listContents(archive, std::nullopt))
            listed << e.path;
        listed.sort();
        EXPECT_EQ(listed.join(" | ").toStdString(), expected.join(" | ").toStdString());
        QStringList streamed;
        QuorvinEngine::listContents(archive, std::nullopt,
                                    [&](ArchiveEntry&& e) { streamed << e.path; });
        streamed.sort();
        EXPECT_EQ(streamed.join(" | ").toStdString(), expected.join(" | ").toStdString());

        const QString out = dir + "/out-" + type;
        QuorvinEngine().extract(
            archive, out, std::nullopt,
            QMap<QString, QString>{{"----------", "----------"}, {"---dir/----x", "----x"}});
        EXPECT_EQ(archivetest::snapshot(out),
                  (QMap<QString, QByteArray>{{"----------", "F:----------"},
                                             {"----x", "F:---dir/----x"}}));
    }
}

// A member stored again (appended with -r, updated with -u) is its later copy, as tar and bsdtar
// extract it: listed once with the later size, and the later data whether the whole archive, the
// member or its folder is extracted.
TEST(ArchiveNames, AMemberStoredTwiceIsItsLaterCopy) {
    const QString dir = makeTempDir("twice");
    struct Case {
        const char* tool;
        const char* mode;
    };
    const QList<Case> cases{{"tar", "-rf"}, {"tar", "-uf"}, {"bsdtar", "-rf"}};
    QuorvinEngine engine;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.mode);
        const QString folder = dir + "/" + QString::number(++n);
        writeFile(folder + "/src/docs/notes.txt", "old\n");
        writeFile(folder + "/src/docs/other.txt", "other\n");
        mustRun(c.tool, {"-cf", folder + "/t.tar", "-C", folder + "/src", "docs"});
        writeFile(folder + "/src/docs/notes.txt", "the later copy\n");
        // -u appends only what is newer than the stored copy.
        mustRun("touch", {"-d", "+1 hour", folder + "/src/docs/notes.txt"});
        mustRun(c.tool, {c.mode, folder + "/t.tar", "-C", folder + "/src", "docs/notes.txt"});
        const QString archive = folder + "/t.tar";

        QMap<QString, qint64> listed;
        int notes = 0;
        for (const ArchiveEntry& e : engine.listContents(archive, std::nullopt)) {
            listed.insert(e.path, e.byteCount);
            notes += e.path == "docs/notes.txt";
        }
        EXPECT_EQ(notes, 1);
        EXPECT_EQ(listed.value("docs/notes.txt"), 15);

        engine.extract(archive, folder + "/whole", std::nullopt);
        EXPECT_EQ(archivetest::snapshot(folder + "/whole"),
                  (QMap<QString, QByteArray>{{"docs", "D"},
                                             {"docs/notes.txt", "F:the later copy\n"},
                                             {"docs/other.txt", "F:other\n"}}));
        engine.extract(archive, folder + "/member", std::nullopt,
                       QMap<QString, QString>{{"docs/notes.txt", "notes.txt"}});
        EXPECT_EQ(archivetest::snapshot(folder + "/member"),
                  (QMap<QString, QByteArray>{{"notes.txt", "F:the later copy\n"}}));
        engine.extract(archive, folder + "/folder", std::nullopt,
                       QMap<QString, QString>{{"docs", "docs"}});
        EXPECT_EQ(archivetest::snapshot(folder + "/folder").value("docs/notes.txt"),
                  "F:the later copy\n");
    }
    // The later copy may be of another kind: a link replaced by a file, a file by a link.
    for (const bool linkFirst : {true, false}) {
        SCOPED_TRACE(linkFirst ? "link, then file" : "file, then link");
        const QString folder = dir + (linkFirst ? "/link-file" : "/file-link");
        QDir().mkpath(folder + "/src");
        const QString item = folder + "/src/notes.txt";
        const auto make = [&](bool link) {
            QFile::remove(item);
            if (link)
                ASSERT_TRUE(QFile::link("elsewhere", item));
            else
                writeFile(item, "file\n");
        };
        make(linkFirst);
        mustRun("tar", {"-cf", folder + "/t.tar", "-C", folder + "/src", "notes.txt"});
        make(!linkFirst);
        mustRun("tar", {"-rf", folder + "/t.tar", "-C", folder + "/src", "notes.txt"});
        engine.extract(folder + "/t.tar", folder + "/out", std::nullopt);
        EXPECT_EQ(
            QDir(folder + "/out").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
            QStringList{"notes.txt"});
        char target[64] = {};
        const ssize_t n = ::readlink(QFile::encodeName(folder + "/out/notes.txt").constData(),
                                     target, sizeof target - 1);
        if (linkFirst)
            EXPECT_EQ(readFile(folder + "/out/notes.txt"), "file\n");
        else
            EXPECT_EQ(std::string(target, std::max<ssize_t>(n, 0)), "elsewhere");
    }
}

// Whichever volume of a split set is opened, the whole set is read, as from its first volume:
// 7z and zip pieces split by the tool, a zip split by a zip program, RAR sets in both namings.
TEST(ArchiveNames, AnyVolumeOfASplitSetOpensTheWholeSet) {
    const QString dir = makeTempDir("volumes");
    writeFile(dir + "/src/big.bin", patternBytes(150000, 7));
    writeFile(dir + "/src/small.txt", "small\n");
    mustRun("7zz", {"a", "-bso0", "-mx0", "-v40k", dir + "/s.7z", "big.bin", "small.txt"},
            dir + "/src");
    mustRun("7zz", {"a", "-bso0", "-mx0", "-tzip", "-v40k", dir + "/s.zip", "big.bin", "small.txt"},
            dir + "/src");
    mustRun("zip", {"-q", "-0", "-s", "64k", dir + "/z.zip", "big.bin", "small.txt"}, dir + "/src");
    // Tars, which the archive library reads, split by the tool and by split(1) after gzip.
    mustRun("7zz", {"a", "-bso0", "-ttar", "-v40k", dir + "/t.tar", "big.bin", "small.txt"},
            dir + "/src");
    mustRun("sh",
            {"-c", "tar -czf - big.bin small.txt | split -b 2000 -d -a 3 --numeric-suffixes=1 - "
                   "../g.tar.gz."},
            dir + "/src");
    testsupport::Rar5Writer rar;
    rar.addFile("big.bin", patternBytes(150000, 7)).addFile("small.txt", "small\n");
    const QStringList parts = rar.writeVolumes(dir + "/p", "set", 40000);
    const QStringList old =
        rar.writeVolumes(dir + "/o", "set", 40000, testsupport::RarVolumeNaming::oldStyle);

    struct Case {
        QString first;
        QStringList later;
    };
    const QList<Case> cases{
        {dir + "/s.7z.001", {dir + "/s.7z.002", dir + "/s.7z.004"}},
        {dir + "/s.zip.001", {dir + "/s.zip.003"}},
        {dir + "/z.zip", {dir + "/z.z01", dir + "/z.z02"}},
        {parts.value(0), {parts.value(1), parts.value(2)}},
        {dir + "/t.tar.001", {dir + "/t.tar.001", dir + "/t.tar.003"}},
        {dir + "/g.tar.gz.001", {dir + "/g.tar.gz.001", dir + "/g.tar.gz.002"}},
        {old.value(0), {old.value(1), old.value(2)}},
    };
    const QMap<QString, QByteArray> expected{{"big.bin", "F:" + patternBytes(150000, 7)},
                                             {"small.txt", "F:small\n"}};
    QuorvinEngine engine;
    int n = 0;
    for (const Case& c : cases) {
        for (const QString& volume : c.later) {
            SCOPED_TRACE(QFileInfo(volume).fileName().toStdString());
            ASSERT_TRUE(QFileInfo(volume).isFile());
            QStringList paths;
            for (const ArchiveEntry& e : engine.listContents(volume, std::nullopt))
                paths << e.path + "=" + QString::number(e.byteCount);
            paths.sort();
            EXPECT_EQ(paths, (QStringList{"big.bin=150000", "small.txt=6"}));
            const QString dest = dir + "/out" + QString::number(++n);
            engine.extract(volume, dest, std::nullopt);
            EXPECT_EQ(archivetest::snapshot(dest), expected);
            const QString one = dir + "/one" + QString::number(n);
            engine.extract(volume, one, std::nullopt, QMap<QString, QString>{{"big.bin", "b"}});
            EXPECT_EQ(archivetest::snapshot(one),
                      (QMap<QString, QByteArray>{{"b", "F:" + patternBytes(150000, 7)}}));
        }
    }
}

TEST(ArchiveNames, TheOpeningVolumeIsFoundBesideTheOneOpened) {
    const QString dir = makeTempDir("opening");
    for (const char* name :
         {"a.part01.rar", "a.part02.rar", "B.RAR", "B.R00", "c.7z.001", "c.7z.010", "d.zip",
          "d.z03", "lone.part2.rar", "lone.7z.002", "notes.r00", "e.001"})
        writeFile(dir + "/" + name, "x");
    const QList<std::pair<QString, QString>> cases{
        {"a.part02.rar", "a.part01.rar"},
        {"a.part01.rar", "a.part01.rar"},
        {"B.R00", "B.RAR"},
        {"c.7z.010", "c.7z.001"},
        {"d.z03", "d.zip"},
        {"e.001", "e.001"},
        // Without its first volume beside it, a file is read as it is.
        {"lone.part2.rar", "lone.part2.rar"},
        {"lone.7z.002", "lone.7z.002"},
        {"notes.r00", "notes.r00"},
    };
    EXPECT_EQ(ArchiveFileTypes::numberedPieces(dir + "/c.7z.001"), QStringList{dir + "/c.7z.001"});
    writeFile(dir + "/c.7z.002", "x");
    EXPECT_EQ(ArchiveFileTypes::numberedPieces(dir + "/c.7z.001"),
              (QStringList{dir + "/c.7z.001", dir + "/c.7z.002"}));
    EXPECT_EQ(ArchiveFileTypes::numberedPieces(dir + "/a.part01.rar"),
              QStringList{dir + "/a.part01.rar"});
    for (const auto& [opened, first] : cases)
        EXPECT_EQ(ArchiveFileTypes::openingVolume(dir + "/" + opened), dir + "/" + first)
            << opened.toStdString();
}
