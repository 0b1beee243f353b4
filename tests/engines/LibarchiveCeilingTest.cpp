// Archives that make the archive library run without end: every read ends, with a clear text,
// and the process that asked is still there to say so.
#include "engines/ArchiveLibraryFallback.h"
#include "engines/LibarchiveBridge.h"
#include "engines/LibarchiveIsolation.h"
#include "engines/QuorvinEngine.h"
#include "engines/ToolProcess.h"
#include "support/OwnProcess.h"
#include "support/TestSupport.h"
#include "text/L10n.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIMVALE_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(BRIMVALE_TEST_ADDRESS_SANITIZER)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif

namespace {

QByteArray bothEndian(quint32 value) {
    QByteArray bytes(8, '\0');
    qToLittleEndian(value, bytes.data());
    qToBigEndian(value, bytes.data() + 4);
    return bytes;
}

// A Rock Ridge disc image whose continuation area (where the root's extension reference lives)
// starts with a continuation entry that points at that same area: the library's disc reader
// follows it round and round.
QString makeContinuationLoop(const QString& work) {
    writeFile(work + "/content/a.txt", "hello\n");
    const QString iso = work + "/loop.iso";
    const auto made = run("genisoimage", {"-quiet", "-R", "-o", iso, work + "/content"});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    QByteArray image = readFile(iso);
    const qsizetype ce = image.indexOf(QByteArray("CE\x1c\x01", 4));
    EXPECT_GT(ce, 0);
    const quint32 block = qFromLittleEndian<quint32>(image.constData() + ce + 4);
    const quint32 offset = qFromLittleEndian<quint32>(image.constData() + ce + 12);
    const QByteArray loop =
        QByteArray("CE\x1c\x01", 4) + bothEndian(block) + bothEndian(offset) + bothEndian(28);
    const qsizetype at = qsizetype(block) * 2048 + offset;
    EXPECT_LT(at + loop.size(), image.size());
    image.replace(at, loop.size(), loop);
    writeFile(iso, image);
    return iso;
}

// The texts a read that was ended gives, for the archive named `name`.
QStringList endedTexts(const QString& name) {
    return {L10n::format("xad.error.readerStalled", name),
            L10n::format("xad.error.readerFailed", name)};
}

QStringList workFolders(const QString& destination) {
    return QDir(destination).entryList({"*brimvale-extract-*"}, QDir::AllEntries | QDir::Hidden);
}

// One gzip member made piece by piece: the data come through add(), finish() gives the member,
// its data check off by one when `wrongCheck`.
class GzipMember {
public:
    GzipMember() {
        m_member = QByteArray("\x1f\x8b\x08\x00\0\0\0\0\0\xff", 10);
        EXPECT_EQ(deflateInit2(&m_z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    }
    ~GzipMember() { deflateEnd(&m_z); }
    GzipMember(const GzipMember&) = delete;
    GzipMember& operator=(const GzipMember&) = delete;

    void add(QByteArrayView data) {
        m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
        m_length += quint32(data.size());
        deflateAll(data, Z_NO_FLUSH);
    }
    QByteArray finish(bool wrongCheck = false) {
        deflateAll({}, Z_FINISH);
        for (const quint32 word : {quint32(m_crc) ^ (wrongCheck ? 1u : 0u), m_length}) {
            for (int i = 0; i < 4; ++i)
                m_member += char((word >> (8 * i)) & 0xff);
        }
        return m_member;
    }

private:
    void deflateAll(QByteArrayView data, int flush) {
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        m_z.avail_in = uInt(data.size());
        char out[64 * 1024];
        int status = Z_OK;
        do {
            m_z.next_out = reinterpret_cast<Bytef*>(out);
            m_z.avail_out = sizeof out;
            status = deflate(&m_z, flush);
            m_member.append(out, qsizetype(sizeof out - m_z.avail_out));
        } while (m_z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }

    z_stream m_z{};
    uLong m_crc = crc32(0, nullptr, 0);
    quint32 m_length = 0;
    QByteArray m_member;
};

} // namespace

TEST(LibraryCeiling, AContinuationLoopEndsEveryReadWithAClearText) {
    const QString work = makeTempDir("ceiling");
    const QString iso = makeContinuationLoop(work);
    const QString destination = work + "/out";
    ASSERT_TRUE(QDir().mkpath(destination));

    LibarchiveError error;
    EXPECT_FALSE(LibarchiveListArchive(iso, {}, &error));
    EXPECT_EQ(error.code, LibarchiveErrorReaderStopped);
    EXPECT_TRUE(endedTexts("loop.iso").contains(error.localizedDescription))
        << error.localizedDescription.toStdString();

    error = {};
    QStringList notRecreated;
    EXPECT_FALSE(LibarchiveExtractArchive(iso, destination, {}, &error, LibarchiveLinks::onlyInside,
                                          &notRecreated));
    EXPECT_EQ(error.code, LibarchiveErrorReaderStopped);
    EXPECT_FALSE(LibarchiveArchiveFormatName(iso));

    // The engine's library road says the same in its own failure.
    const ArchiveEngineError toolError =
        ArchiveEngineError::extractionFailed(QStringLiteral("not read by the tool"));
    try {
        ArchiveLibraryFallback::listContents(iso, std::nullopt, toolError);
        ADD_FAILURE() << "the listing of a continuation loop succeeded";
    } catch (const ArchiveEngineError& e) {
        EXPECT_EQ(e.kind(), ArchiveEngineError::Kind::extractionFailed);
        EXPECT_TRUE(endedTexts("loop.iso").contains(e.detail())) << e.detail().toStdString();
    }

    // Later reads are as good as ever.
    const QString tar = work + "/fine.tar";
    ASSERT_EQ(run("tar", {"-cf", tar, "-C", work, "content"}).exitCode, 0);
    const auto entries = LibarchiveListArchive(tar, {});
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 2);
}

// The tar check reads one header with the tar reader alone: a compressed disc image whose
// records go round is no tar, found out at once, and the extraction the tool does of it leaves
// no work folder behind.
TEST(LibraryCeiling, TheTarCheckNeverRunsAnotherFormatsReader) {
    const QString work = makeTempDir("ceiling");
    const QString iso = makeContinuationLoop(work);
    ASSERT_EQ(run("gzip", {"-k", "-n", iso}).exitCode, 0);
    const QString packed = iso + ".gz";
    EXPECT_FALSE(ArchiveLibraryFallback::readsAsTar(packed));
    EXPECT_FALSE(ArchiveLibraryFallback::readsAsTar(iso));

    const QString destination = work + "/out";
    ASSERT_TRUE(QDir().mkpath(destination));
    QuorvinEngine().extract(packed, destination, std::nullopt, std::nullopt);
    EXPECT_EQ(readFile(destination + "/loop.iso"), readFile(iso));
    EXPECT_TRUE(workFolders(destination).isEmpty())
        << workFolders(destination).join(' ').toStdString();

    // A tar, plain and compressed, is still told as one; so is one that holds only a volume
    // label, though zeros alone (a disc image's start) are not.
    const QString tar = work + "/fine.tar";
    ASSERT_EQ(run("tar", {"-cf", tar, "-C", work, "content"}).exitCode, 0);
    const QString label = work + "/label.tar";
    ASSERT_EQ(run("tar", {"-V", "LABEL", "-cf", label, "--files-from", "/dev/null"}).exitCode, 0);
    for (const QString& plain : {tar, label}) {
        EXPECT_TRUE(ArchiveLibraryFallback::readsAsTar(plain));
        for (const char* compressor : {"gzip", "bzip2", "xz", "zstd"}) {
            SCOPED_TRACE(compressor);
            const QString packedTar = plain + "." + compressor;
            const auto made =
                run("sh", {"-c", QStringLiteral("%1 -c < '%2' > '%3'")
                                     .arg(QLatin1String(compressor), plain, packedTar)});
            ASSERT_EQ(made.exitCode, 0);
            EXPECT_TRUE(ArchiveLibraryFallback::readsAsTar(packedTar));
        }
    }
}

// A gzip whose content is a gzip, many levels deep, and one whose content decodes but whose
// check fails (as a gzip that holds itself does): neither is a tar for the library, the check
// finds out from the first decoded blocks, and the tool's reading of them ends as it does.
TEST(LibraryCeiling, GzipInsideGzipEnds) {
    const QString work = makeTempDir("ceiling");
    writeFile(work + "/content/a.txt", "a");
    QString nested = work + "/nested.tar";
    ASSERT_EQ(run("tar", {"-cf", nested, "-C", work, "content"}).exitCode, 0);
    for (int level = 0; level < 40; ++level) {
        ASSERT_EQ(run("gzip", {"-n", nested}).exitCode, 0);
        ASSERT_TRUE(QFile::rename(nested + ".gz", nested));
    }
    const QString badCheck = work + "/bad-check.gz";
    ASSERT_EQ(run("sh", {"-c", "printf 'not a tar' | gzip -n > '" + badCheck + "'"}).exitCode, 0);
    {
        QFile f(badCheck);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() - 8);
        f.write(QByteArray(4, '\xff')); // the stored CRC-32
    }
    for (const QString& archive : {nested, badCheck}) {
        SCOPED_TRACE(archive.toStdString());
        EXPECT_FALSE(ArchiveLibraryFallback::readsAsTar(archive));
        EXPECT_EQ(QuorvinEngine().listContents(archive, std::nullopt).size(), 1);
        const QString destination = archive + "-out";
        ASSERT_TRUE(QDir().mkpath(destination));
        try {
            QuorvinEngine().extract(archive, destination, std::nullopt, std::nullopt);
        } catch (const ArchiveEngineError&) {
            // the damaged one fails; what matters is that it ends and leaves no work behind
        }
        EXPECT_TRUE(workFolders(destination).isEmpty());
    }
}

// A gzip whose content is a gzip, whose content is a gzip again, each level failing its data
// check as the levels of a stream that decodes to itself over and over do. The innermost one's
// name runs on for 96 MiB: a reader that took the first level's content for a start to go on
// from would decode all of it and hold the name whole. The look at the start finds the failed
// check in the first member and nothing reads the file further: the listing is the tool's, the
// extraction an honest failure, and no process started on the way holds more than a little
// memory.
TEST(LibraryCeiling, AGzipWhoseFirstMemberFailsItsCheckIsReadNoFurther) {
    // The processes this test starts are the only ones whose peak it measures.
    if (!testsupport::runsInAProcessOfItsOwn())
        return;
    QByteArray level;
    {
        GzipMember named;
        named.add("x");
        QByteArray member = named.finish();
        member[3] = 0x08; // FNAME: the name follows the fixed header
        GzipMember holder;
        holder.add(member.left(10));
        const QByteArray name(1 << 20, 'a');
        for (int i = 0; i < 96; ++i)
            holder.add(name);
        holder.add(QByteArrayView("\0", 1));
        holder.add(member.mid(10));
        level = holder.finish(true);
    }
    for (int wrapped = 0; wrapped < 2; ++wrapped) {
        GzipMember outer;
        outer.add(level);
        level = outer.finish(true);
    }
    ASSERT_LT(level.size(), 4096);
    const QString work = makeTempDir("ceiling");
    const QString archive = work + "/levels.gz";
    writeFile(archive, level);

    EXPECT_FALSE(ArchiveLibraryFallback::readsAsTar(archive));
    const auto listed = QuorvinEngine().listContents(archive, std::nullopt);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.constFirst().path, "levels");
    const QString destination = work + "/out";
    ASSERT_TRUE(QDir().mkpath(destination));
    try {
        QuorvinEngine().extract(archive, destination, std::nullopt, std::nullopt);
        ADD_FAILURE() << "a gzip that fails its check was extracted";
    } catch (const ArchiveEngineError& e) {
        EXPECT_EQ(e.kind(), ArchiveEngineError::Kind::extractionFailed);
        EXPECT_TRUE(e.detail().contains("levels")) << e.detail().toStdString();
    }
    EXPECT_TRUE(workFolders(destination).isEmpty());

    // A tool starts in this process's memory and counts it as its own until it runs: the bound
    // is what a process started holds beyond this one (which a sanitizer makes large).
    rusage self{}, children{};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &self), 0);
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, self.ru_maxrss + 64 * 1024)
        << "kB at the peak of a process started";
}

// What the helper gives crosses back whole: every field of every entry, names that are not
// UTF-8 included, and the members that were not made.
TEST(LibraryCeiling, AnswersCrossTheProcessBoundaryWhole) {
    const QString work = makeTempDir("ceiling");
    const QString tree = work + "/tree";
    writeFile(tree + "/dir/a.txt", "a");
    writeFile(tree + "/big.bin", QByteArray(300000, 'x'));
    // A Latin-1 name, not UTF-8.
    ASSERT_EQ(run("sh", {"-c", "printf z > \"$(printf '%s/caf\\351.txt' \"$0\")\"", tree}).exitCode,
              0);
    ASSERT_EQ(run("mkfifo", {tree + "/pipe"}).exitCode, 0);
    const QString tar = work + "/all.tar";
    ASSERT_EQ(run("tar", {"--mtime=2021-02-03 04:05:06 UTC", "-cf", tar, "-C", tree, "."}).exitCode,
              0);

    const auto entries = LibarchiveListArchive(tar, {});
    ASSERT_TRUE(entries);
    QMap<QString, LibarchiveEntry> byName;
    for (const LibarchiveEntry& e : *entries)
        byName.insert(LibarchiveNormalizeEntryName(e.name), e);
    ASSERT_TRUE(byName.contains("big.bin"));
    EXPECT_EQ(byName["big.bin"].size, 300000);
    EXPECT_FALSE(byName["big.bin"].directory);
    EXPECT_EQ(byName["big.bin"].modificationDate,
              QDateTime(QDate(2021, 2, 3), QTime(4, 5, 6), Qt::UTC));
    EXPECT_TRUE(byName["dir/"].directory || byName["dir"].directory);
    int odd = 0;
    for (const QString& name : byName.keys())
        odd += name.startsWith("caf") && name.endsWith(".txt") && name != "café.txt";
    EXPECT_EQ(odd, 1);

    const QString destination = work + "/out";
    ASSERT_TRUE(QDir().mkpath(destination));
    QStringList notRecreated;
    LibarchiveError error;
    ASSERT_TRUE(LibarchiveExtractArchive(tar, destination, {}, &error, LibarchiveLinks::onlyInside,
                                         &notRecreated))
        << error.localizedDescription.toStdString();
    EXPECT_EQ(notRecreated, QStringList{"pipe"});
    EXPECT_EQ(QFileInfo(destination + "/big.bin").size(), 300000);
}

// The reader helper holds itself below its hard memory limit; the system decoders it starts
// (xz on every core) are not held there.
TEST(LibraryCeiling, ToolsGetTheHardMemoryLimitOfTheirStarter) {
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &original), 0);
    if (original.rlim_max != RLIM_INFINITY)
        GTEST_SKIP() << "the test runs under a hard memory limit";
    if (underAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer's reservations do not fit under a memory limit";
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ToolProcess::Launch launch;
    launch.program = "/bin/sh";
    launch.arguments = {"-c", "ulimit -S -v"};
    launch.standardOutput = fds[1];
    launch.standardError = fds[1];
    rlimit lowered = original;
    lowered.rlim_cur = rlim_t(8) << 30;
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
    pid_t pid = -1;
    try {
        pid = ToolProcess::start(launch);
    } catch (...) {
    }
    ::setrlimit(RLIMIT_AS, &original);
    ::close(fds[1]);
    ASSERT_GT(pid, 0);
    QByteArray said;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, n);
    ::close(fds[0]);
    EXPECT_EQ(ToolProcess::wait(pid), 0);
    EXPECT_EQ(said.trimmed(), "unlimited");
}
