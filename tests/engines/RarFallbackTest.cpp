// Archives the 7-Zip tool cannot open at all (RAR on this platform, lz4-compressed tar) are read
// through the archive library. What the engine gives for them is checked against bsdtar, which
// reads the same files with the same library but through a road of its own.

#include "engines/ArchiveLibraryFallback.h"
#include "engines/QuorvinEngine.h"
#include "engines/RarArchiveProbe.h"
#include "text/L10n.h"

#include "ArchiveTestTools.h"
#include "support/Rar4Writer.h"
#include "support/Rar5Writer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

using archivetest::errorOf;
using testsupport::makeTempDir;
using testsupport::patternBytes;
using testsupport::Rar4Writer;
using testsupport::Rar5Writer;
using testsupport::RarVolumeNaming;
using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

// googletest finds PrintTo by argument-dependent lookup, which for QString searches the global
// namespace and does not look into the unnamed one. Moved into the namespace below, it would no
// longer be used, and failures would print strings less readably.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QDateTime kTime = QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC);

// Each member gets a time, as ListingMatchesBsdtar checks it on every entry. The folder größe has
// no entry of its own: it exists only as part of a member's path, so extraction has to create it.
// The data comes to 10 + 5000 + 70000 + 4 = 75014 bytes, which is four volumes at 20000 each.
Rar5Writer sampleRar() {
    Rar5Writer w;
    w.addDirectory("docs", kTime)
        .addFile("docs/readme.txt", "hello rar\n", kTime)
        .addFile("docs/empty.bin", {}, kTime)
        .addDirectory("docs/sub", kTime)
        .addFile("docs/sub/deep.txt", patternBytes(5000, 2), kTime)
        .addFile(QStringLiteral("größe/数据.dat"), patternBytes(70000, 1), kTime.addDays(3))
        .addFile("top.txt", "top\n", kTime);
    return w;
}

// The same tree in the older block format, names kept ASCII.
Rar4Writer sampleRar4() {
    // The sizes are those of sampleRar, so a split at 20000 gives four volumes here too.
    Rar4Writer w;
    w.addDirectory("docs", kTime)
        .addFile("docs/readme.txt", "hello rar\n", kTime)
        .addFile("docs/empty.bin", {}, kTime)
        .addDirectory("docs/sub", kTime)
        .addFile("docs/sub/deep.txt", patternBytes(5000, 2), kTime)
        .addFile("big/data.dat", patternBytes(70000, 1), kTime.addDays(3))
        .addFile("top.txt", "top\n", kTime);
    return w;
}

// An lz4-compressed tar of a small tree, made the way a user would: "./"-prefixed names.
QString makeTarLz4(const QString& dir) {
    const QString tree = dir + "/tree";
    writeFile(tree + "/a.txt", "alpha\n");
    writeFile(tree + "/d/b.txt", patternBytes(3000, 3));
    writeFile(tree + "/d/e f.txt", "blank in name\n");
    // Packing "." rather than the names gives members such as "./a.txt" and an entry for the root
    // itself, which bsdtarListing drops. The checks are EXPECT because ASSERT can only be used in
    // functions that return void.
    EXPECT_EQ(run("tar", {"-cf", dir + "/t.tar", "-C", tree, "."}).exitCode, 0);
    EXPECT_EQ(run("lz4", {"-q", dir + "/t.tar", dir + "/t.tar.lz4"}).exitCode, 0);
    return dir + "/t.tar.lz4";
}

// How one archive is handed to the engine, and the bytes bsdtar reads for the same archive
// (volumes joined, as bsdtar cannot find them itself).
struct Case {
    // More than a text for messages: ListingMatchesBsdtar checks the fixed times only where the
    // label starts with "rar", so a new RAR case needs that prefix.
    QString label;
    // For a volume set, the path of the first volume; the engine has to find the others beside it.
    QString archive;
    QByteArray stream;
};

// Builds eight cases: for each RAR format a single archive and two volume sets, then the RAR under
// a .zip name and the lz4 tar. Each call makes its files anew, so the tests that loop over them
// share nothing.
QList<Case> fallbackCases() {
    QList<Case> cases;
    const QString dir = makeTempDir("cases");
    // The sample of `writer` as four volumes, under each naming.
    const auto addVolumeCases = [&](const auto& writer, const QString& kind,
                                    const QString& folderSuffix) {
        for (const auto naming : {RarVolumeNaming::parts, RarVolumeNaming::oldStyle}) {
            const bool parts = naming == RarVolumeNaming::parts;
            // The four sets go to /p, /o, /p4 and /o4, so no set lies beside the volumes of
            // another.
            const QString folder = dir + (parts ? "/p" : "/o") + folderSuffix;
            const QStringList volumes = writer.writeVolumes(folder, "set", 20000, naming);
            // 75014 bytes of data fill three volumes of 20000 and part of a fourth.
            EXPECT_EQ(volumes.size(), 4);
            QByteArray joined;
            for (const QString& v : volumes)
                joined += readFile(v);
            cases.append({kind + (parts ? " volumes .partN.rar" : " volumes .rar .r00"),
                          volumes.constFirst(), joined});
        }
    };
    const QString single = dir + "/sample.rar";
    EXPECT_TRUE(sampleRar().write(single));
    cases.append({"rar", single, readFile(single)});
    // The tool tries the format the extension names first, then every other: a RAR archive
    // named .zip is still no archive to it.
    EXPECT_TRUE(QFile::copy(single, dir + "/renamed.zip"));
    cases.append({"rar named .zip", dir + "/renamed.zip", readFile(single)});
    addVolumeCases(sampleRar(), "rar", "");
    const QString single4 = dir + "/sample4.rar";
    EXPECT_TRUE(sampleRar4().write(single4));
    cases.append({"rar4", single4, readFile(single4)});
    addVolumeCases(sampleRar4(), "rar4", "4");
    const QString lz4 = makeTarLz4(dir);
    cases.append({"tar.lz4", lz4, readFile(lz4)});
    return cases;
}

// What both listings can be compared by. Times are left out, since bsdtar prints them in a
// shortened form; the tests check them separately.
struct Listed {
    QString path;
    bool isDirectory;
    qint64 size;
    bool operator==(const Listed&) const = default;
};

// Lets googletest print the entries when two listings differ, in place of raw bytes.
std::ostream& operator<<(std::ostream& os, const Listed& l) {
    return os << l.path.toStdString() << (l.isDirectory ? " (folder) " : " ") << l.size;
}

// bsdtar's verbose listing, folders' trailing "/" dropped and the archive's "." left out, as
// the engine's tool listing does.
std::vector<Listed> bsdtarListing(const QByteArray& stream) {
    const auto r = run("bsdtar", {"-tvf", "-"}, {}, stream);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The columns are mode, link count, owner, group, size, month, day, time or year, and name;
    // captured are the mode, the size and the name. Just one blank is taken before the name and
    // the rest of the line belongs to it, so "-rw-r--r-- 0 u g 14 Jun 7 2021 ./d/e f.txt" gives
    // "14" and "./d/e f.txt" with its inner blank kept.
    static const QRegularExpression line(QStringLiteral(
        "^(\\S+)\\s+\\d+\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+\\S+\\s+\\d+\\s+\\S+\\s(.*)$"));
    std::vector<Listed> out;
    for (const QString& l : QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts)) {
        const auto m = line.match(l);
        EXPECT_TRUE(m.hasMatch()) << l.toStdString();
        QString path = m.captured(3);
        // "./d/" becomes "./d" and the root's "./" becomes ".", which the next check leaves out.
        // The size condition keeps a lone "/" from becoming an empty path.
        while (path.endsWith('/') && path.size() > 1)
            path.chop(1);
        if (path == "." || path == "./")
            continue;
        const bool folder = m.captured(1).startsWith('d');
        // Folders count as size 0 whatever the size column says, to match the engine's entries.
        out.push_back({path, folder, folder ? 0 : m.captured(2).toLongLong()});
    }
    return out;
}

// Keeps the order of the entries, so comparing with bsdtarListing checks the order as well as the
// content.
std::vector<Listed> engineListing(const QList<ArchiveEntry>& entries) {
    std::vector<Listed> out;
    for (const ArchiveEntry& e : entries)
        out.push_back({e.path, e.isDirectory, e.byteCount});
    return out;
}

// Every item under `root`: relative path -> content ("<folder>" for a folder).
QMap<QString, QByteArray> tree(const QString& root) {
    return testsupport::snapshotTree(root, {.folder = "<folder>"});
}

// Every file's modification time under `root` (folders' own times change as items arrive).
QMap<QString, QDateTime> fileTimes(const QString& root) {
    QMap<QString, QDateTime> times;
    // Hidden and system files are included, so that one of them left behind or missing shows up in
    // the comparison. The map sorts by relative path, so the order in which the iterator meets the
    // files does not matter.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        times.insert(QDir(root).relativeFilePath(path), it.fileInfo().lastModified().toUTC());
    }
    return times;
}

// The words by which the workspace model takes an error for a password failure.
bool readsAsPasswordFailure(const QString& description) {
    // Lowercasing makes the Latin words match in any case; the Chinese words for "password" and
    // "encrypt" have no case and are looked up in the text as it is. The list is a copy, so a word
    // added to the model has to be added here too.
    const QString lower = description.toLower();
    for (const char* w : {"password", "pkzip", "encryption key", "passphrase", "encrypted"}) {
        if (lower.contains(QLatin1String(w)))
            return true;
    }
    return description.contains(QStringLiteral("密码")) ||
           description.contains(QStringLiteral("加密"));
}

} // namespace

// 7zz indeed cannot open these; otherwise the tests below would not test the fallback.
TEST(RarFallback, TheToolCannotOpenTheseFormats) {
    for (const Case& c : fallbackCases()) {
        // "--" ends the switches, so the path is taken as a name whatever it starts with.
        const ToolRunResult r = QuorvinEngine::run({"l", "-slt", "--", c.archive});
        EXPECT_NE(r.exitCode, 0) << c.label.toStdString();
        // The fallback is chosen from the wording of the tool's message, not from the file's
        // extension. If a new 7zz words its failure differently, this is the check that shows it.
        EXPECT_TRUE(ArchiveLibraryFallback::applies(r.messageText()))
            << c.label.toStdString() << ": " << r.messageText().toStdString();
    }
}

TEST(RarFallback, ListingMatchesBsdtar) {
    QuorvinEngine engine;
    for (const Case& c : fallbackCases()) {
        SCOPED_TRACE(c.label.toStdString());
        const int readsBefore = ArchiveLibraryFallback::libraryReadCount();
        const QList<ArchiveEntry> entries = engine.listContents(c.archive, std::nullopt);
        // Exactly one more read: the library was used, and a set of four volumes is still read in
        // one go.
        EXPECT_EQ(ArchiveLibraryFallback::libraryReadCount(), readsBefore + 1);
        EXPECT_EQ(engineListing(entries), bsdtarListing(c.stream));
        for (const ArchiveEntry& e : entries) {
            // The name is the last part of the path: "./d/e f.txt" gives "e f.txt".
            EXPECT_EQ(e.name, e.path.section('/', -1)) << e.path.toStdString();
            EXPECT_TRUE(e.modifiedAt.has_value()) << e.path.toStdString();
        }
        // Only the RAR writers set fixed times; the files in the tar carry the time at which the
        // test made them.
        if (c.label.startsWith("rar")) {
            for (const ArchiveEntry& e : entries) {
                const bool big = e.path.startsWith(QStringLiteral("größe")) ||
                                 e.path.startsWith(QStringLiteral("big"));
                EXPECT_EQ(e.modifiedAt, big ? kTime.addDays(3) : kTime) << e.path.toStdString();
            }
        }
    }
}

TEST(RarFallback, ExtractionMatchesBsdtar) {
    QuorvinEngine engine;
    for (const Case& c : fallbackCases()) {
        SCOPED_TRACE(c.label.toStdString());
        // The destination itself does not exist yet, so the engine also has to create it. bsdtar
        // gets a folder that is already there.
        const QString dest = makeTempDir("dest") + "/out";
        engine.extract(c.archive, dest, std::nullopt);
        const QString expected = makeTempDir("bsdtar");
        const auto r = run("bsdtar", {"-xf", "-", "-C", expected}, {}, c.stream);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(tree(dest), tree(expected));
        // Compared apart from the content, because tree() holds none of the times.
        EXPECT_EQ(fileTimes(dest), fileTimes(expected));
    }
}

// The merge of the tool road applies: nothing in the destination is replaced.
TEST(RarFallback, ExtractionNeverOverwrites) {
    const QString dir = makeTempDir();
    ASSERT_TRUE(sampleRar().write(dir + "/sample.rar"));
    const QString dest = dir + "/dest";
    // Two clashes are set up, one at the top and one inside a folder that the archive has too.
    writeFile(dest + "/top.txt", "mine\n");
    writeFile(dest + "/docs/readme.txt", "mine too\n");
    QuorvinEngine().extract(dir + "/sample.rar", dest, std::nullopt);
    EXPECT_EQ(readFile(dest + "/top.txt"), "mine\n");
    // The newcomer gives way: it gets a number before its extension and the file already there
    // keeps its name. The docs folders are merged instead, so deep.txt below arrives under its
    // usual path.
    EXPECT_EQ(readFile(dest + "/top 1.txt"), "top\n");
    EXPECT_EQ(readFile(dest + "/docs/readme.txt"), "mine too\n");
    EXPECT_EQ(readFile(dest + "/docs/readme 1.txt"), "hello rar\n");
    EXPECT_EQ(readFile(dest + "/docs/sub/deep.txt"), patternBytes(5000, 2));
}

TEST(RarFallback, SelectedMembersLandWhereOnlyEntriesSays) {
    const QString dir = makeTempDir();
    const QStringList volumes = sampleRar().writeVolumes(dir, "set", 20000);
    const QString lz4 = makeTarLz4(dir);
    QuorvinEngine engine;

    const QString dest = dir + "/dest";
    // The map goes from member path to a place relative to the destination. Naming a folder brings
    // its content along, so docs/sub carries deep.txt to moved/sub. The large member runs over
    // several volumes and must still come out whole.
    engine.extract(volumes.constFirst(), dest, std::nullopt,
                   QMap<QString, QString>{{"docs/readme.txt", "r.txt"},
                                          {"docs/sub", "moved/sub"},
                                          {QStringLiteral("größe/数据.dat"), "big.dat"}});
    // Comparing the whole tree also proves that members not selected, such as top.txt, stay out,
    // and that the missing parent "moved" was created.
    EXPECT_EQ(tree(dest), (QMap<QString, QByteArray>{{"r.txt", "hello rar\n"},
                                                     {"moved", "<folder>"},
                                                     {"moved/sub", "<folder>"},
                                                     {"moved/sub/deep.txt", patternBytes(5000, 2)},
                                                     {"big.dat", patternBytes(70000, 1)}}));

    // Member paths as the listing gives them, "./" included.
    const QString destLz4 = dir + "/destLz4";
    engine.extract(lz4, destLz4, std::nullopt,
                   QMap<QString, QString>{{"./d/e f.txt", "e.txt"}, {"./a.txt", "x/a.txt"}});
    EXPECT_EQ(tree(destLz4),
              (QMap<QString, QByteArray>{
                  {"e.txt", "blank in name\n"}, {"x", "<folder>"}, {"x/a.txt", "alpha\n"}}));
}

TEST(RarFallback, NothingIsWrittenOutsideTheDestinationAndWhatIsLeftOutIsNamed) {
    const QString dir = makeTempDir();
    Rar5Writer w;
    // The first name climbs one level. The second goes into "a" and then up twice, so it too would
    // end beside the destination. The third is rooted, and is expected below the destination as
    // abs/rooted.txt.
    w.addFile("../escape.txt", "up")
        .addFile("a/../../escape2.txt", "up2")
        .addFile("/abs/rooted.txt", "rooted")
        .addFile("fine.txt", "fine");
    ASSERT_TRUE(w.write(dir + "/evil.rar"));
    // An extra level that holds nothing but the destination, so anything that climbs out by one
    // step shows up in its listing.
    const QString parent = dir + "/parent";
    const QString dest = parent + "/dest";
    QuorvinEngine engine;
    // The members that would climb out are left out, and named: the rest is placed.
    const auto leftOut = errorOf([&] { engine.extract(dir + "/evil.rar", dest, std::nullopt); });
    ASSERT_TRUE(leftOut.has_value());
    EXPECT_TRUE(leftOut->detail().contains("../escape.txt")) << leftOut->detail().toStdString();
    EXPECT_TRUE(leftOut->detail().contains("a/../../escape2.txt"));
    EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"dest"});
    EXPECT_FALSE(QFileInfo::exists(dir + "/escape.txt"));
    EXPECT_FALSE(QFileInfo::exists(dir + "/escape2.txt"));
    EXPECT_EQ(readFile(dest + "/fine.txt"), "fine");
    EXPECT_EQ(readFile(dest + "/abs/rooted.txt"), "rooted");

    // Nor when a selection names such a member or such a place.
    const QString dest2 = parent + "/dest2";
    // Two ways to ask for an escape: a climbing member with a harmless target, and a harmless
    // member with a climbing target. From parent/dest2, "../../fine.txt" would land in `dir`,
    // which is why that place is among those checked.
    const auto error = errorOf([&] {
        engine.extract(
            dir + "/evil.rar", dest2, std::nullopt,
            QMap<QString, QString>{{"../escape.txt", "ok.txt"}, {"fine.txt", "../../fine.txt"}});
    });
    EXPECT_TRUE(error.has_value());
    for (const QString& escaped :
         {dir + "/fine.txt", parent + "/fine.txt", dir + "/escape.txt", parent + "/ok.txt"})
        EXPECT_FALSE(QFileInfo::exists(escaped)) << escaped.toStdString();
    // Here nothing at all is placed, unlike the extraction of the whole archive above.
    EXPECT_TRUE(tree(dest2).isEmpty());
}

// No password opens what the library cannot decrypt, so the failure must not read as a
// password failure (that would prompt three times for nothing).
TEST(RarFallback, EncryptedRarFailsWithItsOwnText) {
    const QString dir = makeTempDir();
    Rar5Writer headers5, files5;
    headers5.encryptHeaders().addFile("secret.txt", "secret");
    // plain.txt is added before encryptFiles() and secret.txt after it, so the archive has a
    // member from either side of the switch.
    files5.addFile("plain.txt", "plain").encryptFiles().addFile("secret.txt", "secret");
    Rar4Writer headers4, files4;
    headers4.encryptHeaders().addFile("secret.txt", "secret");
    files4.addFile("plain.txt", "plain").encryptFiles().addFile("secret.txt", "secret");
    ASSERT_TRUE(headers5.write(dir + "/headers5.rar") && files5.write(dir + "/files5.rar"));
    ASSERT_TRUE(headers4.write(dir + "/headers4.rar") && files4.write(dir + "/files4.rar"));
    const QString locked = L10n::s("fallback.error.locked");
    QuorvinEngine engine;

    for (const QString version : {"5", "4"}) {
        // A guessed password must change nothing: both rounds expect the same kind and the same
        // text.
        for (const std::optional<QString>& password :
             {std::optional<QString>(), std::optional<QString>("guess")}) {
            SCOPED_TRACE("RAR " + version.toStdString() + (password ? " with" : " without") +
                         " a password");
            const QString headers = dir + "/headers" + version + ".rar";
            const QString files = dir + "/files" + version + ".rar";
            const auto listing = errorOf([&] { engine.listContents(headers, password); });
            ASSERT_TRUE(listing.has_value());
            // Not passwordRequired, the kind a locked 7z gives in
            // ArchivesTheToolOpensNeverReachTheLibrary.
            EXPECT_EQ(listing->kind(), ArchiveEngineError::Kind::extractionFailed);
            EXPECT_EQ(listing->detail(), locked);
            EXPECT_FALSE(readsAsPasswordFailure(listing->errorDescription()));

            // The names are readable, the data is not; the library would hand out the
            // cipher text as the file.
            EXPECT_EQ(engine.listContents(files, password).size(), 2);
            const QString dest = dir + "/dest";
            const auto extraction = errorOf([&] { engine.extract(files, dest, password); });
            ASSERT_TRUE(extraction.has_value());
            EXPECT_EQ(extraction->detail(), locked);
            EXPECT_FALSE(readsAsPasswordFailure(extraction->errorDescription()));
            // plain.txt is not placed either: one locked member stops the whole extraction. That
            // also lets all four rounds share one destination.
            EXPECT_TRUE(tree(dest).isEmpty());
        }
    }
    // The check is on words, so it has to hold for the text in each language, not just the one in
    // use when the test runs.
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        const QString text = L10n::s("fallback.error.locked", language);
        // A key returned in place of its text contains none of the password words and would pass
        // the next check unnoticed.
        EXPECT_NE(text, "fallback.error.locked");
        EXPECT_FALSE(readsAsPasswordFailure(text)) << text.toStdString();
    }
}

TEST(RarFallback, AMissingVolumeIsNamed) {
    const QString dir = makeTempDir();
    // The missing name belongs to the third volume: part3 when counting from 1, but .r01 in the
    // old style, where the set runs .rar, .r00, .r01, .r02.
    const QList<std::pair<QStringList, QString>> sets = {
        {sampleRar().writeVolumes(dir + "/5", "set", 20000), "set.part3.rar"},
        {sampleRar4().writeVolumes(dir + "/4", "set", 20000, Rar4Writer::VolumeNaming::oldStyle),
         "set.r01"},
    };
    QuorvinEngine engine;
    for (const auto& [volumes, missing] : sets) {
        ASSERT_EQ(volumes.size(), 4);
        // A gap in the middle: the first volume, which the engine is given, and the last one are
        // still there.
        ASSERT_TRUE(QFile::remove(volumes.at(2)));
        const auto listing = errorOf([&] { engine.listContents(volumes.constFirst(), {}); });
        ASSERT_TRUE(listing.has_value());
        EXPECT_TRUE(listing->detail().contains(missing)) << listing->detail().toStdString();
        const QString dest = dir + "/dest";
        const auto extraction = errorOf([&] { engine.extract(volumes.constFirst(), dest, {}); });
        ASSERT_TRUE(extraction.has_value());
        EXPECT_TRUE(extraction->detail().contains(missing));
        // Nothing is placed, not even small members such as docs/readme.txt that come before the
        // gap.
        EXPECT_TRUE(tree(dest).isEmpty());
    }
}

// A file no reader knows keeps the tool's own message; an empty file is no empty archive.
TEST(RarFallback, NotAnArchiveKeepsTheToolsMessage) {
    const QString dir = makeTempDir();
    writeFile(dir + "/notes.rar", "just some text, not an archive\n");
    writeFile(dir + "/empty.rar", {});
    QuorvinEngine engine;
    for (const QString name : {"notes.rar", "empty.rar"}) {
        SCOPED_TRACE(name.toStdString());
        const auto listing = errorOf([&] { engine.listContents(dir + "/" + name, {}); });
        ASSERT_TRUE(listing.has_value());
        EXPECT_EQ(listing->kind(), ArchiveEngineError::Kind::extractionFailed);
        // The tool's own English words, so the text of a failed second reader has not taken their
        // place.
        EXPECT_TRUE(listing->detail().contains("Cannot open the file as archive"))
            << listing->detail().toStdString();
        const QString dest = dir + "/dest";
        const auto extraction = errorOf([&] { engine.extract(dir + "/" + name, dest, {}); });
        ASSERT_TRUE(extraction.has_value());
        EXPECT_TRUE(extraction->detail().contains("Cannot open the file as archive"));
        // Stricter than an empty tree: the destination must not even be created.
        EXPECT_FALSE(QFileInfo::exists(dest));
    }
}

// The library is a second reader for what the tool cannot open, never a second attempt at
// what it can: archives it reads, locked ones and damaged ones of a format it knows.
TEST(RarFallback, ArchivesTheToolOpensNeverReachTheLibrary) {
    const QString dir = makeTempDir();
    writeFile(dir + "/src/a.txt", "alpha\n");
    writeFile(dir + "/src/d/b.txt", "beta\n");
    auto make = [&](const QStringList& args) {
        const auto r = run("7zz", args, dir + "/src", QByteArray());
        // This ASSERT leaves only the lambda; the test goes on after a failed call, with the
        // failure recorded.
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    };
    make({"a", "-tzip", dir + "/z.zip", "."});
    // -mhe=on encrypts the headers too, so without the password the tool cannot even list the
    // names.
    make({"a", "-t7z", "-mhe=on", "-psecret", dir + "/locked.7z", "."});
    // The output goes one level up, out of the folder being packed, so find does not pick up the
    // growing archive as a member.
    ASSERT_EQ(run("sh", {"-c", "find . | cpio -o -H newc > ../c.cpio"}, dir + "/src").exitCode, 0);
    // A 7z file starts with a 32-byte header, so 40 bytes keep the part that identifies the format
    // and lose the rest. The cut zip likewise keeps its beginning but loses the central directory,
    // which lies at the end.
    writeFile(dir + "/cut.7z", readFile(dir + "/locked.7z").left(40));
    writeFile(dir + "/cut.zip", readFile(dir + "/z.zip").left(100));

    // Taken once here and compared on the last line, so a single library read by any of the calls
    // between them fails the test.
    const int before = ArchiveLibraryFallback::libraryReadCount();
    QuorvinEngine engine;
    for (const QString name : {"z.zip", "c.cpio"}) {
        EXPECT_FALSE(engine.listContents(dir + "/" + name, {}).isEmpty()) << name.toStdString();
        engine.extract(dir + "/" + name, dir + "/out-" + name, std::nullopt);
        EXPECT_EQ(readFile(dir + "/out-" + name + "/d/b.txt"), "beta\n");
    }
    const auto locked = errorOf([&] { engine.listContents(dir + "/locked.7z", {}); });
    ASSERT_TRUE(locked.has_value());
    // The tool knows the format and lacks only the password, so the kind is the one that asks for
    // it.
    EXPECT_EQ(locked->kind(), ArchiveEngineError::Kind::passwordRequired);
    for (const QString name : {"cut.7z", "cut.zip"}) {
        EXPECT_TRUE(errorOf([&] { engine.listContents(dir + "/" + name, {}); }).has_value());
        EXPECT_TRUE(
            errorOf([&] { engine.extract(dir + "/" + name, dir + "/out-cut", {}); }).has_value());
    }
    EXPECT_EQ(ArchiveLibraryFallback::libraryReadCount(), before);
}

TEST(RarFallback, VolumeNamesFollowTheFirstPart) {
    // The number keeps its width (09 to 10) and the name its case. In the old style .rar is
    // followed by .r00, and after .r99 the letter moves on to .s00. After .z99 there is no further
    // letter, and .zip is no volume name, so both give an empty string.
    const std::vector<std::pair<QString, QString>> cases = {
        {"x.part1.rar", "x.part2.rar"},
        {"x.part09.rar", "x.part10.rar"},
        {"a.b.PART1.RAR", "a.b.PART2.RAR"},
        {"x.rar", "x.r00"},
        {"x.r00", "x.r01"},
        {"x.r99", "x.s00"},
        {"X.RAR", "X.R00"},
        {"x.z99", ""},
        {"x.zip", ""},
    };
    // The folder need not exist: the answer comes from the name alone, and is a bare file name
    // without the folder.
    for (const auto& [name, next] : cases)
        EXPECT_EQ(RarArchiveProbe::nextVolumeName("/some/dir/" + name), next) << name.toStdString();

    const QString dir = makeTempDir();
    const QStringList volumes =
        sampleRar().writeVolumes(dir, "set", 20000, Rar5Writer::VolumeNaming::oldStyle);
    // The real set ends at .r02, so .r03 is the first name not found. volumeSet has to stop there
    // and not gather whatever else matches the pattern.
    writeFile(dir + "/set.r05", "a stray file after a gap");
    EXPECT_EQ(RarArchiveProbe::volumeSet(volumes.constFirst()), volumes);

    const std::optional<RarArchiveInfo> first = RarArchiveProbe::probe(volumes.constFirst());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->version, 5);
    // The first and the last volume differ only in moreVolumesFollow; that is how a set that ends
    // too early can be told from a complete one.
    EXPECT_TRUE(first->isVolume && first->sawEnd && first->moreVolumesFollow);
    const std::optional<RarArchiveInfo> last = RarArchiveProbe::probe(volumes.constLast());
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(last->isVolume && last->sawEnd && !last->moreVolumesFollow);
    // The name fits a volume but the content does not: probe goes by the bytes and gives no value.
    EXPECT_FALSE(RarArchiveProbe::probe(dir + "/set.r05").has_value());
}
