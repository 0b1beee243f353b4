// What the engine makes of tars that are damaged, that hold members it does not make, or that
// come in the less common stream forms other tools write: damaged data is never a success,
// nothing listed is left out unnamed, and every form opens as the members of its tar. The
// inputs are made here with the system's tar, gzip, xz and pzstd, and changed byte by byte.

#include "engines/QuorvinEngine.h"
#include "text/AppLanguage.h"
#include "text/L10n.h"

#include "ArchiveTestTools.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <functional>

#include <unistd.h>
#include <zlib.h>

using archivetest::errorOf;
using archivetest::mustRun;
using archivetest::noise;
using archivetest::pythonArchive;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The files under `root`, by relative path, with their bytes (folders as "D").
QMap<QString, QByteArray> filesUnder(const QString& root) {
    return testsupport::snapshotTree(root, {.folder = "D", .filePrefix = "", .linkPrefix = "L:"});
}

QStringList listedPaths(const QList<ArchiveEntry>& entries) {
    QStringList paths;
    for (const ArchiveEntry& e : entries)
        paths << e.path;
    paths.sort();
    return paths;
}

// A tar of three files, a.bin, b.bin and c.bin, in `dir`: random bytes of `size` each (which
// deflate keeps in stored blocks, where only the gzip checksum can tell a changed byte) or text
// (which it compresses). Returns the tree the tar was made from.
QString makeTar(const QString& dir, bool text, qsizetype size = 20000) {
    const QString tree = dir + "/tree";
    for (const char* name : {"a", "b", "c"}) {
        QByteArray bytes;
        if (text) {
            for (int i = 0; i < 20000; ++i)
                bytes += QByteArray(name) + " line " + QByteArray::number(i) + '\n';
        } else {
            bytes = noise(size, quint32(name[0]));
        }
        writeFile(tree + "/" + name + ".bin", bytes);
    }
    mustRun("tar", {"-cf", dir + "/t.tar", "-C", tree, "a.bin", "b.bin", "c.bin"});
    return tree;
}

// One gzip member holding `data`; `headerCheck` adds the header's own checksum, off by one when
// `wrongHeaderCheck`.
QByteArray gzipMember(const QByteArray& data, bool headerCheck = false,
                      bool wrongHeaderCheck = false) {
    QByteArray member("\x1f\x8b\x08\x00\0\0\0\0\0\xff", 10);
    const auto crcOf = [](const QByteArray& bytes) {
        return quint32(
            crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
    };
    const auto little = [&member](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            member += char((value >> (8 * i)) & 0xff);
    };
    if (headerCheck) {
        member[3] = 0x02;
        little((crcOf(member) & 0xffff) ^ (wrongHeaderCheck ? 1 : 0), 2);
    }
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray deflated(qsizetype(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(deflated.data());
    z.avail_out = uInt(deflated.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    deflated.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    member += deflated;
    little(crcOf(data), 4);
    little(quint32(data.size()), 4);
    return member;
}

} // namespace

// A tar.gz whose data do not match the gzip checksum or length fails in the program's words,
// names the archive and places nothing: a changed byte in a stored block, a damaged compressed
// stream that still inflates, a zeroed trailer checksum, a stream cut short, in a stream small
// enough that the look at its start sees the first member end, and in the first of two members
// (which the tool would read as one file, the tar unseen), its first block among them. The
// listing fails the same way.
TEST(TarOutcome, DamagedGzipDataIsNeverSuccessAndNothingIsPlaced) {
    struct Case {
        const char* what;
        bool text;
        std::function<void(QByteArray&)> damage; // of the first member
        qsizetype size = 20000; // of each file; large streams are decoded on a thread
        int members = 1;        // the tar cut in two halves, each a member of its own
        const char* told = L10N_KEY("xad.error.damagedStream");
    } cases[] = {
        {"a byte changed in a stored block", false, [](QByteArray& gz) { gz[gz.size() / 2] ^= 1; }},
        {"a byte changed in a large stream", false, [](QByteArray& gz) { gz[gz.size() / 2] ^= 1; },
         2'000'000},
        {"a byte changed in a small stream", false, [](QByteArray& gz) { gz[gz.size() / 2] ^= 1; },
         5000},
        {"a byte flipped in the compressed stream", true,
         [](QByteArray& gz) { gz[gz.size() / 3] ^= 0x55; }},
        {"the trailer's checksum zeroed", false,
         [](QByteArray& gz) { gz.replace(gz.size() - 8, 4, QByteArray(4, '\0')); }},
        {"the trailer's length changed", false, [](QByteArray& gz) { gz[gz.size() - 4] ^= 1; }},
        {"cut short", true, [](QByteArray& gz) { gz.chop(gz.size() / 4); }, 20000, 1,
         L10N_KEY("xad.error.truncatedStream")},
        {"a byte changed in the first of two members", false,
         [](QByteArray& gz) { gz[gz.size() / 2] ^= 1; }, 20000, 2},
        {"the first of two members' trailer checksum zeroed", false,
         [](QByteArray& gz) { gz.replace(gz.size() - 8, 4, QByteArray(4, '\0')); }, 20000, 2},
        // Nothing of the tar decodes: the tool would list the one .tar it decodes to.
        {"the first block of a stream", true, [](QByteArray& gz) { gz[12] ^= 0x55; }},
        {"the first block of the first of two members", true,
         [](QByteArray& gz) { gz[12] ^= 0x55; }, 20000, 2},
        {"the first stored block of the first of two members", false,
         [](QByteArray& gz) { gz[12] ^= 0x55; }, 20000, 2},
    };
    AppLanguages::setSaved(AppLanguage::zhHans);
    QuorvinEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = makeTempDir("gz");
        makeTar(dir, c.text, c.size);
        const QString archive = dir + "/t.tar.gz";
        QByteArray gz;
        if (c.members == 1) {
            mustRun("gzip", {"-n", "-k", dir + "/t.tar"});
            gz = readFile(archive);
            c.damage(gz);
        } else {
            const QByteArray tar = readFile(dir + "/t.tar");
            const qsizetype half = tar.size() / 2 / 512 * 512;
            gz = gzipMember(tar.left(half));
            c.damage(gz);
            gz += gzipMember(tar.mid(half));
        }
        writeFile(archive, gz);
        const QString told = L10n::format(c.told, "t.tar.gz");

        const QString dest = makeTempDir("dest") + "/out";
        const auto error = errorOf([&] { engine.extract(archive, dest, std::nullopt); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), ArchiveEngineError::Kind::extractionFailed);
        EXPECT_EQ(error->detail().toStdString(), told.toStdString());
        EXPECT_EQ(filesUnder(dest), (QMap<QString, QByteArray>{}));
        const auto listingError = errorOf([&] { engine.listContents(archive, std::nullopt); });
        EXPECT_EQ(listingError ? listingError->detail().toStdString() : "listed",
                  told.toStdString());
    }
}

// What gzip itself reads as one stream reads whole: members one after another (as parallel
// compressors write them), headers with a name, an extra field, a comment and a header
// checksum, and zero bytes after the last member (a tape's last block); small and large.
TEST(TarOutcome, GzipOfSeveralMembersAndEveryHeaderFieldReadsWhole) {
    QuorvinEngine engine;
    for (const qsizetype size : {qsizetype(20000), qsizetype(2'000'000)}) {
        SCOPED_TRACE(size);
        const QString dir = makeTempDir("members");
        const QString tree = makeTar(dir, false, size);
        pythonArchive(QStringLiteral(R"(
import gzip, struct, zlib
data = open('%1/t.tar', 'rb').read()
third = len(data) // 3
def member(chunk, flags, fields):
    header = b'\x1f\x8b\x08' + bytes([flags]) + b'\0\0\0\0\0\xff' + fields
    if flags & 2:
        header += struct.pack('<H', zlib.crc32(header) & 0xffff)
    body = zlib.compressobj(6, zlib.DEFLATED, -15)
    return (header + body.compress(chunk) + body.flush() +
            struct.pack('<II', zlib.crc32(chunk), len(chunk) & 0xffffffff))
out = gzip.compress(data[:third])
out += member(data[third:2 * third], 0x04 | 0x08 | 0x10 | 0x02,
              struct.pack('<H', 6) + b'AB\x02\0xy' + b'name.tar\0' + b'a comment\0')
out += member(data[2 * third:], 0, b'')
open('%1/t.tar.gz', 'wb').write(out + bytes(5000))
)")
                          .arg(dir));
        EXPECT_EQ(listedPaths(engine.listContents(dir + "/t.tar.gz", std::nullopt)),
                  (QStringList{"a.bin", "b.bin", "c.bin"}));
        const QString dest = makeTempDir("dest") + "/out";
        engine.extract(dir + "/t.tar.gz", dest, std::nullopt);
        EXPECT_EQ(filesUnder(dest), filesUnder(tree));
    }
}

// What follows the last complete gzip member is either another member or zero padding; anything
// else is a damaged end: what the members before it hold is listed and placed, the outcome is a
// failure that says the end could not be read, and a file cut short by it is named, never
// passed over. A header that fails its own checksum is damage too. An empty member before the
// one holding the tar leaves it a tar.gz.
TEST(TarOutcome, ADamagedEndAfterGoodGzipMembersIsToldWithTheReadablePartPlaced) {
    constexpr qsizetype entry = 512 + 20480; // a header and 20000 bytes of data, in blocks
    const auto damaged = [](QByteArray member) {
        member[0] = 'X';
        return member;
    };
    struct Case {
        const char* what;
        std::function<QByteArray(const QByteArray& tar)> gzip;
        QStringList listed; // nothing: the listing fails
        QStringList placed;
        // In the failure's text ("end": that the end could not be read); nothing: no failure.
        QStringList named;
        qsizetype size = 20000;
    } cases[] = {
        {"a damaged member after a good one",
         [&](const QByteArray& tar) {
             return gzipMember(tar.left(2 * entry)) + damaged(gzipMember(tar.mid(2 * entry)));
         },
         {"a.bin", "b.bin"},
         {"a.bin", "b.bin"},
         {"end"}},
        {"a damaged member after a good one, in a large stream",
         [&](const QByteArray& tar) {
             const qsizetype large = 512 + 2'000'384;
             return gzipMember(tar.left(2 * large)) + damaged(gzipMember(tar.mid(2 * large)));
         },
         {"a.bin", "b.bin"},
         {"a.bin", "b.bin"},
         {"end"},
         2'000'000},
        {"a damaged member that cuts a file short",
         [&](const QByteArray& tar) {
             return gzipMember(tar.left(2 * entry + 2048)) +
                    damaged(gzipMember(tar.mid(2 * entry + 2048)));
         },
         {"a.bin", "b.bin", "c.bin"},
         {"a.bin", "b.bin"},
         {"end", "c.bin"}},
        {"other bytes after zero padding",
         [](const QByteArray& tar) { return gzipMember(tar) + QByteArray(3000, '\0') + "x"; },
         {"a.bin", "b.bin", "c.bin"},
         {"a.bin", "b.bin", "c.bin"},
         {"end"}},
        {"a second member whose header fails its checksum",
         [&](const QByteArray& tar) {
             return gzipMember(tar.left(2 * entry)) + gzipMember(tar.mid(2 * entry), true, true);
         },
         {"a.bin", "b.bin"},
         {"a.bin", "b.bin"},
         {"end"}},
        {"a first member whose header fails its checksum",
         [](const QByteArray& tar) { return gzipMember(tar, true, true); },
         {},
         {},
         {"t.tar.gz"}},
        {"an empty member first",
         [](const QByteArray& tar) { return gzipMember({}) + gzipMember(tar, true); },
         {"a.bin", "b.bin", "c.bin"},
         {"a.bin", "b.bin", "c.bin"},
         {}},
    };
    QuorvinEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = makeTempDir("end");
        const QString tree = makeTar(dir, false, c.size);
        const QString archive = dir + "/t.tar.gz";
        writeFile(archive, c.gzip(readFile(dir + "/t.tar")));

        QStringList listed;
        const auto listingError =
            errorOf([&] { listed = listedPaths(engine.listContents(archive, std::nullopt)); });
        EXPECT_EQ(listingError.has_value(), c.listed.isEmpty());
        EXPECT_EQ(listed, c.listed);

        // The whole archive, and a selection of one readable file: the same pass either way.
        using Selection = std::optional<QMap<QString, QString>>;
        for (const Selection& selection : {Selection{}, Selection{{{"a.bin", "a.bin"}}}}) {
            const QString dest = makeTempDir("dest") + "/out";
            const auto error =
                errorOf([&] { engine.extract(archive, dest, std::nullopt, selection); });
            QMap<QString, QByteArray> expected;
            for (const QString& name : c.placed) {
                if (!selection || name == "a.bin")
                    expected.insert(name, readFile(tree + "/" + name));
            }
            EXPECT_EQ(filesUnder(dest), expected);
            EXPECT_EQ(error.has_value(), !c.named.isEmpty());
            if (!error)
                continue;
            for (const QString& name : c.named) {
                // A file cut short is named where it was asked for.
                if (selection && name.endsWith(".bin") && name != "a.bin")
                    continue;
                const QString text =
                    name == "end" ? L10n::format("xad.error.unreadableEnd", "t.tar.gz") : name;
                EXPECT_EQ(error->kind(), ArchiveEngineError::Kind::extractionFailed);
                EXPECT_TRUE(error->detail().contains(text)) << error->detail().toStdString();
            }
        }
    }
}

// A member that is listed but not made is named in the outcome, and damage the reader read
// past is told: both are a failure, while everything that could be read is placed. A name that
// climbs out of the destination and a hard link to a member the archive does not hold are
// left out; members after a damaged header are read on. A GNU sparse member loses nothing
// after it.
TEST(TarOutcome, MembersLeftOutAreNamedAndDamageReadPastIsTold) {
    const QString dir = makeTempDir("left");
    pythonArchive(QStringLiteral(R"(
import io, tarfile
def add(t, name, data=b'', **kw):
    info = tarfile.TarInfo(name)
    for k, v in kw.items(): setattr(info, k, v)
    info.size = len(data)
    t.addfile(info, io.BytesIO(data))
with tarfile.open('%1/left.tar', 'w', format=tarfile.GNU_FORMAT) as t:
    add(t, 'a.txt', b'a'); add(t, '../up.txt', b'up')
    add(t, 'h', type=tarfile.LNKTYPE, linkname='missing.txt'); add(t, 'b.txt', b'b')
with tarfile.open('%1/damaged.tar', 'w', format=tarfile.GNU_FORMAT) as t:
    add(t, 'a.txt', b'a'); add(t, 'b.txt', b'b'); add(t, 'c.txt', b'c')
data = bytearray(open('%1/damaged.tar', 'rb').read())
data[1024 + 148] ^= 7  # the second header's checksum
open('%1/damaged.tar', 'wb').write(bytes(data))
)")
                      .arg(dir));
    // A file of holes with data at both ends, stored as GNU sparse, and a member after it.
    QDir().mkpath(dir + "/sparse");
    writeFile(dir + "/sparse/holes", "start");
    ASSERT_EQ(::truncate(QFile::encodeName(dir + "/sparse/holes").constData(), 3 << 20), 0);
    mustRun("sh", {"-c", "printf end >> holes && printf b > b"}, dir + "/sparse");
    mustRun("tar", {"--format=gnu", "--sparse", "-cf", dir + "/sparse.tar", "-C", dir + "/sparse",
                    "holes", "b"});

    struct Case {
        QString archive;
        QStringList listed;
        QStringList placed;
        QStringList named; // in the failure's text; nothing: no failure
    } cases[] = {
        {"left.tar", {"../up.txt", "a.txt", "b.txt", "h"}, {"a.txt", "b.txt"}, {"../up.txt", "h"}},
        {"damaged.tar", {"a.txt", "c.txt"}, {"a.txt", "c.txt"}, {"damaged.tar"}},
        {"sparse.tar", {"b", "holes"}, {"b", "holes"}, {}},
    };
    QuorvinEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive.toStdString());
        const QString archive = dir + "/" + c.archive;
        EXPECT_EQ(listedPaths(engine.listContents(archive, std::nullopt)), c.listed);
        const QString dest = makeTempDir("dest") + "/out";
        const auto error = errorOf([&] { engine.extract(archive, dest, std::nullopt); });
        EXPECT_EQ(filesUnder(dest).keys(), c.placed);
        EXPECT_EQ(error.has_value(), !c.named.isEmpty());
        for (const QString& name : c.named) {
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->kind(), ArchiveEngineError::Kind::extractionFailed);
            EXPECT_TRUE(error->detail().contains(name)) << error->detail().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(dest).path() + "/up.txt"));
    }
}

// A tar.zst that opens with a skippable frame (what pzstd writes) and lzma-alone files with
// headers other than the most common one open as the members of their tar.
TEST(TarOutcome, StreamFormsOtherToolsWriteOpenAsTheirTar) {
    const QString dir = makeTempDir("forms");
    const QString tree = makeTar(dir, true);
    mustRun("sh",
            {"-c", "pzstd -q -c t.tar > p.tar.zst && "
                   "xz --format=lzma --lzma1=preset=6,lc=4 -c t.tar > lc4.tlz && "
                   "xz --format=lzma --lzma1=preset=1,dict=4KiB -c t.tar > dict.tlz"},
            dir);
    // The uncompressed size stored in the header where xz writes "unknown".
    QByteArray sized = readFile(dir + "/lc4.tlz");
    const quint64 size = quint64(QFileInfo(dir + "/t.tar").size());
    for (int i = 0; i < 8; ++i)
        sized[5 + i] = char((size >> (8 * i)) & 0xff);
    writeFile(dir + "/sized.tlz", sized);

    QuorvinEngine engine;
    for (const char* name : {"p.tar.zst", "lc4.tlz", "dict.tlz", "sized.tlz"}) {
        SCOPED_TRACE(name);
        const QString archive = dir + "/" + name;
        EXPECT_EQ(listedPaths(engine.listContents(archive, std::nullopt)),
                  (QStringList{"a.bin", "b.bin", "c.bin"}));
        const QString dest = makeTempDir("dest") + "/out";
        engine.extract(archive, dest, std::nullopt);
        EXPECT_EQ(filesUnder(dest), filesUnder(tree));
    }
}

// A GNU volume label is no member: neither listed nor written, in a tar that holds nothing
// else as in one that holds files too.
TEST(TarOutcome, AVolumeLabelIsNotAMember) {
    const QString dir = makeTempDir("label");
    writeFile(dir + "/tree/a.txt", "a");
    mustRun("tar", {"--label=label", "-cf", dir + "/only.tar", "-T", "/dev/null"});
    mustRun("tar", {"--label=label", "-cf", dir + "/with.tar", "-C", dir + "/tree", "a.txt"});
    QuorvinEngine engine;
    for (const auto& [name, members] : {std::pair<QString, QStringList>{"only.tar", {}},
                                        std::pair<QString, QStringList>{"with.tar", {"a.txt"}}}) {
        SCOPED_TRACE(name.toStdString());
        const QString archive = dir + "/" + name;
        EXPECT_EQ(listedPaths(engine.listContents(archive, std::nullopt)), members);
        const QString dest = makeTempDir("dest") + "/out";
        engine.extract(archive, dest, std::nullopt);
        EXPECT_EQ(filesUnder(dest).keys(), members);
    }
}
