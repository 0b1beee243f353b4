// Where the tool's report of an archive leaves the matter open, the engine looks at the archive:
// an archive of members that lie end to end which the tool stopped reading early, warning only of
// data after its end, is damaged; a zip whose headers it warns of for a harmless form of them is
// sound; and what an archive's comment says never passes for the tool's own words.
#include "engines/DamageEvidence.h"
#include "engines/QuorvinEngine.h"
#include "text/L10n.h"

#include "ArchiveTestTools.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using archivetest::errorOf;
using archivetest::pythonArchive;
using archivetest::snapshot;
using testsupport::makeTempDir;

namespace {

enum class Outcome { whole, unreadableEnd, damaged, failed };

void expectOutcome(const std::optional<ArchiveEngineError>& error, Outcome outcome,
                   const QString& name) {
    if (outcome == Outcome::whole) {
        EXPECT_FALSE(error) << error->detail().toStdString();
        return;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ArchiveEngineError::Kind::extractionFailed);
    const QString unreadableEnd = L10n::format(QStringLiteral("xad.error.unreadableEnd"), name);
    const QString damaged = L10n::format(QStringLiteral("extract.error.damageSkipped"), name);
    if (outcome == Outcome::unreadableEnd) {
        EXPECT_EQ(error->detail(), unreadableEnd);
    } else if (outcome == Outcome::damaged) {
        EXPECT_EQ(error->detail(), damaged);
    } else {
        EXPECT_TRUE(error->detail() != unreadableEnd && error->detail() != damaged)
            << error->detail().toStdString();
    }
}

// The files an extraction placed, with their bytes.
QMap<QString, QByteArray> placedFiles(const QString& folder) {
    QMap<QString, QByteArray> files = snapshot(folder);
    files.removeIf([](auto it) { return it.value() == "D"; });
    return files;
}

} // namespace

// cpio (both ASCII forms), ar and a .deb whose second member's header is damaged: the tool reads
// the first member, stops, and warns only of data after the archive's end. What it read is
// placed, and the listing and the extraction fail, saying the end could not be read. Zeros after
// the end (a block size's padding) are no such end.
TEST(DamageEvidence, AnArchiveOfMembersEndToEndThatTheToolStoppedShortIsDamaged) {
    const QString dir = makeTempDir("end-to-end");
    pythonArchive(QStringLiteral(R"(
import io, os, random, shutil, subprocess, tarfile
d = '%1'
tree = d + '/tree'
os.makedirs(tree)
members = [('a.txt', b'first\n'), ('b.bin', random.Random(1).randbytes(60000)),
           ('c.txt', b'third\n')]
for name, data in members:
    open(tree + '/' + name, 'wb').write(data)
def cpio(target, form, *switches):
    with open(target, 'wb') as f:
        subprocess.run(['cpio', '-o', '-H', form, *switches], input=b'a.txt\nb.bin\nc.txt\n',
                       cwd=tree, stdout=f, stderr=subprocess.DEVNULL, check=True)
def ar(members):
    out = b'!<arch>\n'
    for name, data in members:
        out += b'%-16s%-12d%-6d%-6d%-8s%-10d`\n' % (name.encode(), 1700000000, 0, 0, b'100644',
                                                      len(data))
        out += data + b'\n' * (len(data) % 2)
    return out
def second_ar_header(data):
    size = int(data[8 + 48:8 + 58])
    return 8 + 60 + size + size % 2
def damaged(name, at):
    data = bytearray(open(d + '/' + name, 'rb').read())
    spot = at(data)
    data[spot] ^= 0x08
    open(d + '/damaged-' + name, 'wb').write(bytes(data))
for form, magic in (('newc', b'070701'), ('odc', b'070707')):
    cpio(d + '/' + form + '.cpio', form)
    damaged(form + '.cpio', lambda data: data.index(magic, 1) + 5)
    cpio(d + '/padded-' + form + '.cpio', form, '-C', '10240')
if shutil.which('ar'):
    subprocess.run(['ar', 'rc', d + '/lib.a', 'a.txt', 'b.bin', 'c.txt'], cwd=tree, check=True)
else:
    open(d + '/lib.a', 'wb').write(ar(members))
damaged('lib.a', lambda data: second_ar_header(data) + 58)
def tgz(files):
    b = io.BytesIO()
    with tarfile.open(fileobj=b, mode='w:gz') as t:
        for name, data in files:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    return b.getvalue()
open(d + '/package.deb', 'wb').write(ar([
    ('debian-binary', b'2.0\n'),
    ('control.tar.gz', tgz([('./control', b'Package: x\nVersion: 1\n')])),
    ('data.tar.gz', tgz([('./usr/share/x/' + name, data) for name, data in members]))]))
damaged('package.deb', lambda data: second_ar_header(data) + 58)
subprocess.run(['tar', 'cf', d + '/zeros.tar', 'a.txt', 'c.txt'], cwd=tree, check=True)
open(d + '/zeros.tar', 'ab').write(bytes(30000))
)")
                      .arg(dir));
    const QByteArray first = "first\n";
    const QMap<QString, QByteArray> all = snapshot(dir + "/tree");
    const QMap<QString, QByteArray> firstOnly{{"a.txt", "F:" + first}};
    struct Case {
        const char* archive;
        Outcome outcome; // of the listing and the extraction alike
        std::optional<QMap<QString, QByteArray>> placed;
    } cases[] = {
        {"damaged-newc.cpio", Outcome::unreadableEnd, firstOnly},
        {"damaged-odc.cpio", Outcome::unreadableEnd, firstOnly},
        {"damaged-lib.a", Outcome::unreadableEnd, firstOnly},
        // The tool shows a package only by its data, which lies behind the damage.
        {"damaged-package.deb", Outcome::unreadableEnd, {}},
        {"newc.cpio", Outcome::whole, all},
        {"odc.cpio", Outcome::whole, all},
        {"padded-newc.cpio", Outcome::whole, all},
        {"padded-odc.cpio", Outcome::whole, all},
        {"lib.a", Outcome::whole, all},
        {"package.deb", Outcome::whole, std::nullopt},
        {"zeros.tar", Outcome::whole,
         QMap<QString, QByteArray>{{"a.txt", "F:" + first}, {"c.txt", "F:third\n"}}},
    };
    QuorvinEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const QString archive = dir + "/" + c.archive;
        expectOutcome(errorOf([&] { engine.listContents(archive, std::nullopt); }), c.outcome,
                      c.archive);
        const QString out = dir + "/out-" + c.archive;
        expectOutcome(errorOf([&] { engine.extract(archive, out, std::nullopt); }), c.outcome,
                      c.archive);
        if (c.placed) {
            EXPECT_EQ(placedFiles(out), *c.placed);
        }
    }
    // The sound package holds its data whole.
    EXPECT_TRUE(QFileInfo(dir + "/out-package.deb/data.tar").isFile());
    // The archive library reads a tar; where the tool does, the zero blocks it stops before are
    // no unread end, and anything else there is.
    for (const auto& [tail, unread] : {std::pair{QByteArray(30000, '\0'), false},
                                       std::pair{QByteArray(512, '\0') + "more", true}}) {
        const QString tar = dir + "/tail.tar";
        testsupport::writeFile(tar, testsupport::readFile(dir + "/zeros.tar") + tail);
        const auto listed = testsupport::run("7zz", QuorvinEngine::listingArguments(tar));
        const std::optional<DamageEvidence::ArchiveRecord> record =
            DamageEvidence::outerRecord(listed.out);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->type, "tar");
        EXPECT_EQ(DamageEvidence::endLeftUnread(tar, *record), unread);
    }

    // A member read before the damage is placed when it is asked for, and the damage is told.
    const QString picked = dir + "/picked";
    expectOutcome(errorOf([&] {
                      engine.extract(dir + "/damaged-newc.cpio", picked, std::nullopt,
                                     QuorvinEngine::EntryMap{{"a.txt", "got/a.txt"}});
                  }),
                  Outcome::unreadableEnd, "damaged-newc.cpio");
    EXPECT_EQ(placedFiles(picked), (QMap<QString, QByteArray>{{"got/a.txt", "F:" + first}}));
}

// Zips that are sound although the tool's report seems to say otherwise: a comment that holds a
// line "}" and then what reads as the tool's report of damage; a zip64 whose members' own
// headers give their sizes with room for more (the tool warns of its headers). Every member is
// placed whole and neither the listing nor the extraction fails. The same zip64 with a member's
// own header that disagrees with the directory, or with a member's data changed, still fails.
TEST(DamageEvidence, ASoundZipIsNeverCalledDamaged) {
    const QString dir = makeTempDir("sound-zip");
    pythonArchive(QStringLiteral(R"(
import random, struct, zipfile, zlib
d = '%1'
members = [('a.txt', b'alpha\n'), ('dir/b.bin', random.Random(1).randbytes(50000))]
def commented(target, comment):
    with zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6))
            z.writestr(info, data)
        z.comment = comment
commented(d + '/comment-errors.zip', b'note\n}\n\nERRORS:\nHeaders Error\n')
commented(d + '/comment-record.zip',
          b'}\n\n--\nPath = x\nType = zip\nWARNINGS:\nHeaders Error\nPhysical Size = 1\n')
# Each member's own header carries the 64-bit sizes field with room for the offset and the
# disk number as well; its sizes and checksum follow the data.
def zip64(target, change=lambda data: data):
    out, directory = bytearray(), bytearray()
    for name, data in members:
        offset, crc, raw = len(out), zlib.crc32(data), name.encode()
        room = struct.pack('<HHQQQI', 1, 28, 0, 0, 0, 0)
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 8, 0, 0x74da, 0x4a82, 0,
                           0xffffffff, 0xffffffff, len(raw), len(room)) + raw + room
        out += data + struct.pack('<IQQ', crc, len(data), len(data))
        wide = struct.pack('<HHQQQI', 1, 28, len(data), len(data), offset, 0)
        directory += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x32d, 45, 8, 0, 0x74da,
                                 0x4a82, crc, 0xffffffff, 0xffffffff, len(raw), len(wide), 0,
                                 0xffff, 0, 0o100644 << 16, 0xffffffff) + raw + wide
    start = len(out)
    out += directory
    end64 = len(out)
    out += struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 0x32d, 45, 0, 0, len(members),
                       len(members), len(directory), start)
    out += struct.pack('<IIQI', 0x07064b50, 0, end64, 1)
    out += struct.pack('<IHHHHIIH', 0x06054b50, 0xffff, 0xffff, 0xffff, 0xffff, 0xffffffff,
                       0xffffffff, 0)
    open(target, 'wb').write(change(bytes(out)))
zip64(d + '/zip64.zip')
def local_time(data):
    data = bytearray(data)
    data[10] ^= 0x40
    return bytes(data)
zip64(d + '/zip64-local-time.zip', local_time)
def member_data(data):
    data = bytearray(data)
    at = data.index(b'dir/b.bin') + len('dir/b.bin') + 32 + 100
    data[at] ^= 0x01
    return bytes(data)
zip64(d + '/zip64-data.zip', member_data)
)")
                      .arg(dir));
    QMap<QString, QByteArray> all{{"a.txt", "F:alpha\n"}};
    {
        const auto r = testsupport::run(
            "python3", {"-c", "import random, sys; "
                              "sys.stdout.buffer.write(random.Random(1).randbytes(50000))"});
        ASSERT_EQ(r.exitCode, 0);
        all.insert("dir/b.bin", "F:" + r.out);
    }
    struct Case {
        const char* archive;
        std::optional<Outcome> listing; // none: not looked at
        Outcome extraction;
        bool placedWhole;
    } cases[] = {
        {"comment-errors.zip", Outcome::whole, Outcome::whole, true},
        {"comment-record.zip", Outcome::whole, Outcome::whole, true},
        {"zip64.zip", Outcome::whole, Outcome::whole, true},
        {"zip64-local-time.zip", Outcome::damaged, Outcome::damaged, true},
        // A listing reads no member's data.
        {"zip64-data.zip", std::nullopt, Outcome::failed, false},
    };
    QuorvinEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const QString archive = dir + "/" + c.archive;
        if (c.listing) {
            expectOutcome(errorOf([&] { engine.listContents(archive, std::nullopt); }), *c.listing,
                          c.archive);
        }
        const QString out = dir + "/out-" + c.archive;
        expectOutcome(errorOf([&] { engine.extract(archive, out, std::nullopt); }), c.extraction,
                      c.archive);
        if (c.placedWhole) {
            EXPECT_EQ(placedFiles(out), all);
        }
    }
}

// The tool prints a value of several lines (a comment) as it is, between a "{" and a "}" line,
// and its author may write such lines too. Nothing after the first such value reads as the
// tool's words but its closing lines, after the last field or brace; what comes before is the
// tool's, its report of the archive among it. Standard error is the tool's alone.
TEST(DamageEvidence, TheToolsOwnWordsAreNeverAnArchivesText) {
    const QByteArray record = "--\nPath = /a/x.zip\nType = zip\n";
    const QByteArray comment = "Comment = \n{\nnote\n}\n\nERRORS:\nHeaders Error\n"
                               "Sub items Errors: 9\n}\n";
    struct Case {
        const char* what;
        QByteArray output;
        QStringList kinds;
        QString messages;
    } cases[] = {
        {"a comment that imitates the report",
         record + "Physical Size = 9\n" + comment + "\n",
         {},
         "--\n\n"},
        {"the tool's report before the comment",
         record + "ERRORS:\nUnexpected end of archive\nPhysical Size = 9\n" + comment +
             "\n----------\nPath = a.txt\nComment = \n{\n}\nWARNINGS:\nCRC Error\n}\n\nErrors: 1\n",
         {"Unexpected end of archive"},
         "--\nERRORS:\nUnexpected end of archive\n\nErrors: 1\n"},
        {"no comment",
         record + "WARNINGS:\nHeaders Error\nPhysical Size = 9\n\nWarnings: 1\n",
         {"Headers Error"},
         "--\nWARNINGS:\nHeaders Error\n\nWarnings: 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QuorvinEngine::reportedDamage(2, {}, c.output).kinds, c.kinds);
        EXPECT_EQ(ToolRunResult::messageText({}, c.output), c.messages);
        // The listing's reader keeps the same lines, bar blank ones.
        QuorvinEngine::ListingParser parser;
        parser.finish(c.output.constData(), c.output.size());
        EXPECT_EQ(QuorvinEngine::reportedDamage(2, {}, parser.messages()).kinds, c.kinds);
        EXPECT_EQ(QString::fromUtf8(parser.messages()),
                  QString(c.messages).replace(QStringLiteral("\n\n"), QStringLiteral("\n")));
    }
    // The tool's description of the archive ends where its comment begins.
    const std::optional<DamageEvidence::ArchiveRecord> described = DamageEvidence::outerRecord(
        record + "Physical Size = 9\nComment = \n{\nERRORS:\nHeaders Error\n"
                 "Physical Size = 1\n}\n");
    ASSERT_TRUE(described);
    EXPECT_EQ(described->type, "zip");
    EXPECT_TRUE(described->errors.isEmpty());
    EXPECT_EQ(described->physicalSize, 9);

    // Standard error holds no fields: a member that failed is trouble besides the damage,
    // whatever its name.
    const QuorvinEngine::DamageReport failed = QuorvinEngine::reportedDamage(
        2, "ERROR: Data Error : a = b.txt\n", "ERRORS:\nHeaders Error\n");
    EXPECT_EQ(failed.kinds, QStringList{"Headers Error"});
    EXPECT_FALSE(failed.alone);
}
