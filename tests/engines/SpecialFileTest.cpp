// Pipes, sockets and devices: never read as archives, never handed to a tool to archive, and
// no road waits on one.
#include "engines/ArchiveLibraryFallback.h"
#include "engines/EntryNames.h"
#include "engines/LibarchiveBridge.h"
#include "engines/QuorvinEngine.h"
#include "engines/RarArchiveProbe.h"

#include "ArchiveTestTools.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using archivetest::errorOf;
using archivetest::makePipe;
using archivetest::runWithoutWaitingOn;
using testsupport::makeTempDir;
using testsupport::writeFile;

namespace {

// A socket file at `path`, left behind by a listener that is gone.
void makeSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    ASSERT_LT(size_t(native.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

QSet<QString> members(const QString& archive, CompressionFormat format) {
    QSet<QString> paths;
    if (format == CompressionFormat::xz) {
        const auto listed = testsupport::run("tar", {"-tJf", archive});
        EXPECT_EQ(listed.exitCode, 0) << listed.err.constData();
        for (QString line : QString::fromUtf8(listed.out).split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1String("./")))
                line.remove(0, 2);
            while (line.endsWith(QLatin1Char('/')))
                line.chop(1);
            paths.insert(line);
        }
    } else {
        for (const ArchiveEntry& e : QuorvinEngine().listContents(archive, std::nullopt))
            paths.insert(e.path);
    }
    paths.remove(QString());
    return paths;
}

} // namespace

// A pipe named like an archive once stalled "extract here" for good (the tar sniff opened it
// for reading); a link to an endless device is no archive either. Every road refuses both
// before anything opens them, and leaves the destination as it was.
TEST(SpecialFiles, AnArchiveThatIsAPipeOrADeviceIsRefusedOnEveryRoad) {
    const QString folder = makeTempDir(QStringLiteral("special"));
    QStringList pipes;
    for (const char* name : {"pipe.zip", "pipe.tar.gz", "pipe.rar"}) {
        pipes << folder + QLatin1Char('/') + QLatin1String(name);
        makePipe(pipes.last());
    }
    const QString device = folder + QStringLiteral("/zero.tar");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const QString destination = makeTempDir(QStringLiteral("out"));

    runWithoutWaitingOn(pipes, [&] {
        for (const QString& archive : pipes + QStringList{device}) {
            SCOPED_TRACE(archive.toStdString());
            const QString notAFile =
                L10n::format(QStringLiteral("engine.notAFile"), QFileInfo(archive).fileName());
            const auto listing =
                errorOf([&] { QuorvinEngine().listContents(archive, std::nullopt); });
            ASSERT_TRUE(listing);
            EXPECT_EQ(listing->detail(), notAFile);
            const auto extraction =
                errorOf([&] { QuorvinEngine().extract(archive, destination, std::nullopt); });
            ASSERT_TRUE(extraction);
            EXPECT_EQ(extraction->kind(), ArchiveEngineError::Kind::extractionFailed);
            EXPECT_EQ(extraction->detail(), notAFile);
            const auto selection = errorOf([&] {
                QuorvinEngine().extract(archive, destination, std::nullopt,
                                        QMap<QString, QString>{{"a", "a"}});
            });
            ASSERT_TRUE(selection);
            EXPECT_EQ(selection->detail(), notAFile);

            // The archive library's own roads, and the looks taken before any of them.
            EXPECT_FALSE(ArchiveLibraryFallback::readsAsTar(archive));
            EXPECT_FALSE(LibarchiveIsTarArchive(archive));
            EXPECT_FALSE(RarArchiveProbe::probe(archive));
            EXPECT_FALSE(LibarchiveListArchive(archive, QString()));
            EXPECT_FALSE(LibarchiveArchiveFormatName(archive));
            EXPECT_EQ(LibarchiveArchiveEncryptionStatus(archive), 0);
            EXPECT_FALSE(LibarchiveExtractArchive(archive, destination, QString()));
        }
    });
    EXPECT_EQ(QDir(destination)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
}

// A pipe inside a chosen folder once hung zip and tar for good, and 7z stored it as an empty
// file. In every format the archive holds everything else and the pipes, sockets and devices
// are named; chosen alone they give no archive at all. A special file's name with a wildcard
// in it leaves out that one item only. So it is where the tool reads the folder in place and
// where, open to others, it reads a mirror of it.
TEST(SpecialFiles, ANewArchiveLeavesThemOutAndNamesThemInEveryFormat) {
    const QString src = makeTempDir(QStringLiteral("src"));
    writeFile(src + "/box/a.txt", "a");
    writeFile(src + "/box/stXr", "kept");
    QDir().mkpath(src + "/box/sub");
    const QStringList pipes{src + "/box/sub/p.fifo", src + "/box/st*r", src + "/chosen.fifo"};
    for (const QString& pipe : pipes)
        makePipe(pipe);
    makeSocket(src + "/box/sock");
    const QString out = makeTempDir(QStringLiteral("out"));
    const QString leftOut =
        L10n::format(QStringLiteral("compress.error.specialFilesLeftOut"), QString());

    for (const auto& [format, openToOthers] :
         {std::pair{CompressionFormat::zip, false}, std::pair{CompressionFormat::tar, false},
          std::pair{CompressionFormat::sevenZip, false}, std::pair{CompressionFormat::xz, false},
          std::pair{CompressionFormat::zip, true}, std::pair{CompressionFormat::xz, true}}) {
        const QString raw = CompressionFormats::rawValue(format);
        SCOPED_TRACE(raw.toStdString() + (openToOthers ? ", open to others" : ""));
        for (const QString& folder : {src, src + "/box", src + "/box/sub"})
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), openToOthers ? 0777 : 0755),
                      0);
        const QString extension = CompressionFormats::fileExtension(format);
        const QString archive = out + "/" + raw + (openToOthers ? "-open." : ".") + extension;
        runWithoutWaitingOn(pipes, [&] {
            const auto error = errorOf([&] {
                QuorvinEngine().createArchive({src + "/box", src + "/chosen.fifo"}, archive, format,
                                              std::nullopt, {});
            });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), ArchiveEngineError::Kind::compressionFailed);
            EXPECT_TRUE(error->detail().startsWith(leftOut)) << error->detail().toStdString();
            EXPECT_TRUE(error->detail().contains(QLatin1String("chosen.fifo")));
            EXPECT_EQ(members(archive, format),
                      (QSet<QString>{"box", "box/a.txt", "box/stXr", "box/sub"}));

            const QString alone = out + "/alone-" + raw + "." + extension;
            const auto nothing = errorOf([&] {
                QuorvinEngine().createArchive({src + "/chosen.fifo"}, alone, format, std::nullopt,
                                              {});
            });
            ASSERT_TRUE(nothing);
            EXPECT_EQ(nothing->detail(),
                      L10n::format(QStringLiteral("compress.error.specialFilesLeftOut"),
                                   QStringLiteral("chosen.fifo")));
            EXPECT_FALSE(QFileInfo::exists(alone));
        });
    }
}

// A pipe whose name is not UTF-8 is left out by its own bytes: a name standing for other bytes
// once left zip waiting on the pipe for good, and 7z and tar stored it. It is named readably.
TEST(SpecialFiles, APipeWhoseNameIsNotUtf8IsLeftOutByItsOwnBytes) {
    const QString src = makeTempDir(QStringLiteral("src"));
    writeFile(src + "/box/a.txt", "a");
    const QString pipe = src + "/box/" + EntryNames::fromBytes("caf\xE9");
    makePipe(pipe);
    const QString out = makeTempDir(QStringLiteral("out"));

    for (const CompressionFormat format : {CompressionFormat::zip, CompressionFormat::tar,
                                           CompressionFormat::sevenZip, CompressionFormat::xz}) {
        const QString raw = CompressionFormats::rawValue(format);
        SCOPED_TRACE(raw.toStdString());
        const QString archive = out + "/" + raw + "." + CompressionFormats::fileExtension(format);
        runWithoutWaitingOn({pipe}, [&] {
            const auto error = errorOf([&] {
                QuorvinEngine().createArchive({src + "/box"}, archive, format, std::nullopt, {});
            });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->detail(),
                      L10n::format(QStringLiteral("compress.error.specialFilesLeftOut"),
                                   QStringLiteral("box/café")));
            EXPECT_EQ(members(archive, format), (QSet<QString>{"box", "box/a.txt"}));
        });
    }
}
