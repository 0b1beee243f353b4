#include "engines/QuorvinEngine.h"
#include "text/AppLanguage.h"
#include "text/L10n.h"

#include "ArchiveTestTools.h"
#include "support/TestSupport.h"

#include "ArchiveTestTools.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <csignal>
#include <functional>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using archivetest::mustRun;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::run;
using testsupport::ScopedEnv;
using testsupport::writeFile;

namespace {

// a.txt, dir/, dir/b.txt
QString makeSourceTree() {
    const QString src = makeTempDir(QStringLiteral("src"));
    writeFile(src + QStringLiteral("/a.txt"), "hello\n");
    writeFile(src + QStringLiteral("/dir/b.txt"), "x\n");
    return src;
}

struct Listed {
    QString path;
    bool isDirectory;
    bool operator==(const Listed&) const = default;
};

QList<Listed> summary(const QList<ArchiveEntry>& entries) {
    QList<Listed> out;
    for (const auto& e : entries)
        out.append({e.path, e.isDirectory});
    std::sort(out.begin(), out.end(),
              [](const Listed& a, const Listed& b) { return a.path < b.path; });
    return out;
}

std::string describe(const QList<Listed>& list) {
    std::string s;
    for (const auto& l : list)
        s += l.path.toStdString() + (l.isDirectory ? "/ " : " ");
    return s;
}

const QList<Listed> kTree{{QStringLiteral("a.txt"), false},
                          {QStringLiteral("dir"), true},
                          {QStringLiteral("dir/b.txt"), false}};

ArchiveEngineError listingError(const QString& path, const std::optional<QString>& password = {}) {
    try {
        QuorvinEngine().listContents(path, password);
    } catch (const ArchiveEngineError& e) {
        return e;
    }
    ADD_FAILURE() << "listing " << path.toStdString() << " did not fail";
    return ArchiveEngineError::invalidZipArchive();
}

} // namespace

// Every format the tests can make with the real tools lists the members it holds.
TEST(QuorvinEngineListing, ListsEveryFormatMadeByTheRealTools) {
    const QString src = makeSourceTree();
    const QString out = makeTempDir(QStringLiteral("archives"));
    const QStringList members{QStringLiteral("a.txt"), QStringLiteral("dir")};
    auto sevenZip = [&](const QString& name, QStringList extra) {
        QStringList args{QStringLiteral("a"), out + QLatin1Char('/') + name};
        args += extra;
        args += members;
        mustRun(QStringLiteral("7zz"), args, src);
    };
    sevenZip(QStringLiteral("t.zip"), {QStringLiteral("-tzip")});
    sevenZip(QStringLiteral("t.7z"), {});
    sevenZip(QStringLiteral("enc.7z"), {QStringLiteral("-psecret")});
    sevenZip(QStringLiteral("split.7z"), {QStringLiteral("-v1k"), QStringLiteral("-mx0")});
    // A split needs more than one volume to be a split.
    writeFile(src + QStringLiteral("/dir/big.bin"), QByteArray(3000, 'z'));
    QFile::remove(out + QStringLiteral("/split.7z.001"));
    sevenZip(QStringLiteral("split.7z"), {QStringLiteral("-v1k"), QStringLiteral("-mx0")});
    ASSERT_TRUE(QFile::exists(out + QStringLiteral("/split.7z.002")));
    QFile::remove(src + QStringLiteral("/dir/big.bin"));
    mustRun(QStringLiteral("tar"),
            {QStringLiteral("cf"), out + QStringLiteral("/t.tar"), QStringLiteral("a.txt"),
             QStringLiteral("dir")},
            src);
    mustRun(QStringLiteral("genisoimage"),
            {QStringLiteral("-quiet"), QStringLiteral("-R"), QStringLiteral("-o"),
             out + QStringLiteral("/t.iso"), src});

    const QList<Listed> withBig = [] {
        QList<Listed> l = kTree;
        l.append({QStringLiteral("dir/big.bin"), false});
        return l;
    }();
    const struct {
        QString file;
        QList<Listed> expected;
    } cases[] = {
        {QStringLiteral("t.zip"), kTree},
        {QStringLiteral("t.7z"), kTree}, // 7z folders come only as "Attributes = D..."
        {QStringLiteral("enc.7z"), kTree},
        {QStringLiteral("split.7z.001"), withBig},
        {QStringLiteral("t.tar"), kTree},
        {QStringLiteral("t.iso"), kTree},
    };
    QuorvinEngine engine;
    for (const auto& c : cases) {
        const auto entries = engine.listContents(out + QLatin1Char('/') + c.file, std::nullopt);
        EXPECT_EQ(summary(entries), c.expected)
            << c.file.toStdString() << ": " << describe(summary(entries));
    }
}

// A compressed single stream has no name of its own in the listing: its one item takes the
// name the tool gives it on extraction instead of vanishing. A compressed file that holds no
// tar is one item; a compressed tar lists the tar's members (TarFamilyTest.cpp).
TEST(QuorvinEngineListing, SingleStreamArchivesListTheirOneItem) {
    const QString out = makeTempDir(QStringLiteral("streams"));
    writeFile(out + QStringLiteral("/notes.txt"), "some notes\n");
    mustRun(QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("xz -k notes.txt && gzip -n -c notes.txt > bare.gz && "
                            "bzip2 -c notes.txt > notes.txt.bz2 && xz -c notes.txt > notes.txz && "
                            "xz -c notes.txt > stream")},
            out);
    const struct {
        QString file;
        QString item;
        qint64 size;
    } cases[] = {
        {QStringLiteral("notes.txt.xz"), QStringLiteral("notes.txt"), 11},
        {QStringLiteral("bare.gz"), QStringLiteral("bare"), 11},
        {QStringLiteral("notes.txt.bz2"), QStringLiteral("notes.txt"), 0}, // bzip2 records no size
        // Named as the tool names the stream when it writes it.
        {QStringLiteral("notes.txz"), QStringLiteral("notes.tar"), 11},
        {QStringLiteral("stream"), QStringLiteral("stream~"), 11},
    };
    for (const auto& c : cases) {
        const auto entries =
            QuorvinEngine().listContents(out + QLatin1Char('/') + c.file, std::nullopt);
        ASSERT_EQ(entries.size(), 1) << c.file.toStdString();
        EXPECT_EQ(entries[0].path, c.item) << c.file.toStdString();
        EXPECT_EQ(entries[0].name, c.item);
        EXPECT_EQ(entries[0].byteCount, c.size) << c.file.toStdString();
        EXPECT_FALSE(entries[0].isDirectory);
    }
}

// A .deb is read as its data.tar.xz, whose one stream the tool writes as "data.tar": the listing
// names it so, and extracting that selection finds it.
TEST(QuorvinEngineListing, ANestedStreamIsNamedFromItsContainer) {
    const QString dir = makeTempDir(QStringLiteral("deb"));
    writeFile(dir + QStringLiteral("/pkg/DEBIAN/control"),
              "Package: hello\nVersion: 2.10-3\nArchitecture: amd64\nMaintainer: x <x@y>\n"
              "Description: t\n");
    writeFile(dir + QStringLiteral("/pkg/usr/share/hello/a.txt"), "hi\n");
    mustRun(QStringLiteral("dpkg-deb"),
            {QStringLiteral("-Zxz"), QStringLiteral("--root-owner-group"),
             QStringLiteral("--build"), dir + QStringLiteral("/pkg"),
             dir + QStringLiteral("/hello_2.10-3_amd64.deb")});
    const QString deb = dir + QStringLiteral("/hello_2.10-3_amd64.deb");
    const auto entries = QuorvinEngine().listContents(deb, {});
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].path, QStringLiteral("data.tar"));

    const QString dest = dir + QStringLiteral("/out");
    QuorvinEngine().extract(deb, dest, std::nullopt,
                            ArchiveEngineProtocol::EntryMap{{entries[0].path, entries[0].path}});
    EXPECT_TRUE(QFileInfo(dest + QStringLiteral("/data.tar")).isFile());
}

// xar marks folders by mode and type only ("Mode = drwxr-xr-x", "Type = directory").
TEST(QuorvinEngineListing, XarFoldersAreFolders) {
    const QByteArray toc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xar><toc>\n"
                           "<file id=\"1\"><name>docs</name><type>directory</type><mode>0755</mode>"
                           "<file id=\"2\"><name>a.txt</name><type>file</type><mode>0644</mode>"
                           "<data><length>5</length><offset>0</offset><size>5</size>"
                           "<encoding style=\"application/octet-stream\"/></data></file></file>\n"
                           "</toc></xar>";
    const QByteArray compressed = qCompress(toc).mid(4); // a bare zlib stream
    QByteArray xar("xar!");
    auto bigEndian = [&xar](quint64 value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            xar.append(char((value >> (8 * i)) & 0xFF));
    };
    bigEndian(28, 2); // header size
    bigEndian(1, 2);  // version
    bigEndian(quint64(compressed.size()), 8);
    bigEndian(quint64(toc.size()), 8);
    bigEndian(0, 4); // no checksum
    const QString archive = makeTempDir(QStringLiteral("xar")) + QStringLiteral("/t.xar");
    writeFile(archive, xar + compressed + "hello");

    QMap<QString, bool> kinds;
    for (const ArchiveEntry& e : QuorvinEngine().listContents(archive, {}))
        kinds.insert(e.path, e.isDirectory);
    EXPECT_EQ(kinds.value(QStringLiteral("docs"), false), true);
    EXPECT_EQ(kinds.value(QStringLiteral("docs/a.txt"), true), false);
}

TEST(QuorvinEngineListing, EncryptedHeadersNeedThePassword) {
    const QString src = makeSourceTree();
    const QString archive = makeTempDir(QStringLiteral("enc")) + QStringLiteral("/locked.7z");
    mustRun(QStringLiteral("7zz"),
            {QStringLiteral("a"), QStringLiteral("-pgrüne Tür -x"), QStringLiteral("-mhe=on"),
             archive, QStringLiteral("a.txt"), QStringLiteral("dir")},
            src);

    EXPECT_EQ(listingError(archive).kind(), ArchiveEngineError::Kind::passwordRequired);
    EXPECT_EQ(listingError(archive, QString()).kind(), ArchiveEngineError::Kind::passwordRequired);
    EXPECT_EQ(listingError(archive, QStringLiteral("wrong")).kind(),
              ArchiveEngineError::Kind::passwordRequired);
    const auto entries = QuorvinEngine().listContents(archive, QStringLiteral("grüne Tür -x"));
    EXPECT_EQ(summary(entries), kTree);
}

// The password reaches the tool on its standard input, never in its arguments, where every
// local user could read it in /proc/<pid>/cmdline.
TEST(QuorvinEngineRunner, PasswordGoesToStandardInputOnly) {
    const QString root = makeTempDir(QStringLiteral("res"));
    const QString record = root + QStringLiteral("/record");
    writeFile(root + QStringLiteral("/Tools/bin/7zz"), "#!/bin/sh\n"
                                                       "cat /proc/$$/cmdline | tr '\\0' ' ' > \"" +
                                                           record.toUtf8() +
                                                           ".args\"\n"
                                                           "cat > \"" +
                                                           record.toUtf8() +
                                                           ".stdin\"\n"
                                                           "echo out; echo err >&2; exit 3\n");
    ::chmod(QFile::encodeName(root + QStringLiteral("/Tools/bin/7zz")).constData(), 0755);
    ScopedEnv resources("BRIMVALE_RESOURCES", QFile::encodeName(root));

    const ToolRunResult withPassword = QuorvinEngine::run(
        {QStringLiteral("l"), QStringLiteral("x.7z")}, QStringLiteral("s3cret!"));
    EXPECT_EQ(withPassword.exitCode, 3);
    EXPECT_EQ(withPassword.output, "out\n");
    EXPECT_EQ(withPassword.errorOutput, "err\n");
    EXPECT_FALSE(readFile(record + QStringLiteral(".args")).contains("s3cret"));
    EXPECT_EQ(readFile(record + QStringLiteral(".stdin")), "s3cret!\n");

    // No password: standard input is closed at once (the tool reads end-of-file).
    QuorvinEngine::run({QStringLiteral("l")}, std::nullopt);
    EXPECT_EQ(readFile(record + QStringLiteral(".stdin")), "");
    QuorvinEngine::run({QStringLiteral("l")}, QString());
    EXPECT_EQ(readFile(record + QStringLiteral(".stdin")), "");
}

// Every tool runs in an environment of its own: UTC, a UTF-8 locale, and nothing of the
// caller's that changes what a tool does.
TEST(QuorvinEngineRunner, ToolsRunInTheirOwnEnvironment) {
    const QString root = makeTempDir(QStringLiteral("res"));
    const QString record = root + QStringLiteral("/environ");
    writeFile(root + QStringLiteral("/Tools/bin/7zz"),
              "#!/bin/sh\ntr '\\0' '\\n' < /proc/$$/environ > '" + QFile::encodeName(record) +
                  "'\n");
    ::chmod(QFile::encodeName(root + QStringLiteral("/Tools/bin/7zz")).constData(), 0755);
    ScopedEnv resources("BRIMVALE_RESOURCES", QFile::encodeName(root));
    ScopedEnv tz("TZ", "Europe/Berlin");
    ScopedEnv all("LC_ALL", "C");
    ScopedEnv language("LANGUAGE", "de");
    ScopedEnv rar("RAR", "-ow");
    ScopedEnv tar("TAR_OPTIONS", "--dereference");
    ScopedEnv path("PATH", "/usr/bin:/bin");
    ScopedEnv tmp("TMPDIR", QFile::encodeName(root));

    QuorvinEngine::run({QStringLiteral("i")});
    QStringList environment =
        QString::fromUtf8(readFile(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    environment.removeIf([](const QString& e) { return e.startsWith(QLatin1String("HOME=")); });
    environment.sort();
    EXPECT_EQ(environment,
              (QStringList{QStringLiteral("LANG=C.UTF-8"), QStringLiteral("LC_ALL=C.UTF-8"),
                           QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TMPDIR=") + root,
                           QStringLiteral("TZ=UTC0")}));
}

// A tool dies with the program that started it: killed with -9, the program leaves no tool
// running on (and writing on) behind it.
TEST(QuorvinEngineRunner, ToolsDieWithTheirProgram) {
    const QString root = makeTempDir(QStringLiteral("res"));
    const QString pidFile = root + QStringLiteral("/tool.pid");
    writeFile(root + QStringLiteral("/Tools/bin/7zz"),
              "#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + ".part'\nmv '" +
                  QFile::encodeName(pidFile) + ".part' '" + QFile::encodeName(pidFile) +
                  "'\nexec sleep 60\n");
    ::chmod(QFile::encodeName(root + QStringLiteral("/Tools/bin/7zz")).constData(), 0755);
    ScopedEnv resources("BRIMVALE_RESOURCES", QFile::encodeName(root));

    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        QuorvinEngine::run({QStringLiteral("x")});
        ::_exit(0);
    }
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(pidFile) && clock.elapsed() < 10000)
        QThread::msleep(10);
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    ASSERT_TRUE(QFile::exists(pidFile));
    const pid_t tool = readFile(pidFile).trimmed().toInt();
    ASSERT_GT(tool, 0);
    // Gone, or a zombie waiting for its new parent to reap it.
    auto running = [tool] {
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(tool));
        const qsizetype close = stat.lastIndexOf(')');
        return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
    };
    clock.restart();
    while (running() && clock.elapsed() < 5000)
        QThread::msleep(10);
    const bool stillRunning = running();
    if (stillRunning)
        ::kill(tool, SIGKILL);
    EXPECT_FALSE(stillRunning);
}

// A tool the program gives up on (here the reader of its output fails) is ended for certain,
// with what it started: both ignore the polite request, as a tool stuck on a pipe does. rar is
// the user's own program behind the shipped wrapper, which must not take it out of reach.
TEST(QuorvinEngineRunner, AToolGivenUpOnEndsWithWhatItStarted) {
    for (const QString& name : {QStringLiteral("7zz"), QStringLiteral("rar")}) {
        SCOPED_TRACE(name.toStdString());
        const QString root = makeTempDir(QStringLiteral("res"));
        const QByteArray folder = QFile::encodeName(root);
        const QByteArray script = "#!/bin/sh\ntrap '' TERM\nsleep 60 &\necho $! > '" + folder +
                                  "/child'\necho $$ > '" + folder + "/tool'\necho out\nwait\n";
        const QString bin = makeTempDir(QStringLiteral("bin"));
        if (name == QLatin1String("rar")) {
            writeFile(bin + QStringLiteral("/rar"), script);
            ::chmod(QFile::encodeName(bin + QStringLiteral("/rar")).constData(), 0755);
            QDir().mkpath(root + QStringLiteral("/Tools/bin"));
            QFile::copy(testsupport::sourceDir() + QStringLiteral("/resources/Tools/bin/rar"),
                        root + QStringLiteral("/Tools/bin/rar"));
        } else {
            writeFile(root + QStringLiteral("/Tools/bin/7zz"), script);
        }
        ::chmod(QFile::encodeName(root + QStringLiteral("/Tools/bin/") + name).constData(), 0755);
        ScopedEnv resources("BRIMVALE_RESOURCES", folder);
        ScopedEnv path("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");

        ToolRunRequest request;
        request.tool = name;
        request.arguments = {QStringLiteral("x")};
        request.onOutput = [](const char*, qsizetype) -> qsizetype {
            throw std::runtime_error("the listing cannot be read");
        };
        EXPECT_THROW(QuorvinEngine::run(request), std::runtime_error);
        const pid_t tool = readFile(root + QStringLiteral("/tool")).trimmed().toInt();
        const pid_t child = readFile(root + QStringLiteral("/child")).trimmed().toInt();
        ASSERT_GT(tool, 0);
        ASSERT_GT(child, 0);
        // Gone, or a zombie left to a new parent.
        const auto running = [](pid_t pid) {
            const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
            const qsizetype close = stat.lastIndexOf(')');
            return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
        };
        QElapsedTimer clock;
        clock.start();
        while ((running(tool) || running(child)) && clock.elapsed() < 5000)
            QThread::msleep(10);
        for (const pid_t pid : {tool, child}) {
            const bool stillRunning = running(pid);
            if (stillRunning)
                ::kill(pid, SIGKILL);
            EXPECT_FALSE(stillRunning);
        }
    }
}

TEST(QuorvinEngineRunner, FindsToolsInBothFoldersAndReportsAMissingOne) {
    const QString root = makeTempDir(QStringLiteral("res"));
    writeFile(root + QStringLiteral("/Assets/Tools/bin/7zz"), "#!/bin/sh\npwd\n");
    ::chmod(QFile::encodeName(root + QStringLiteral("/Assets/Tools/bin/7zz")).constData(), 0755);
    ScopedEnv resources("BRIMVALE_RESOURCES", QFile::encodeName(root));

    EXPECT_EQ(QuorvinEngine::toolPath(QStringLiteral("7zz")),
              root + QStringLiteral("/Assets/Tools/bin/7zz"));
    const QString cwd = makeTempDir(QStringLiteral("cwd"));
    EXPECT_EQ(QuorvinEngine::run({}, std::nullopt, cwd).output, QFile::encodeName(cwd) + '\n');

    try {
        QuorvinEngine::toolPath(QStringLiteral("rar"));
        FAIL() << "no rar in the resources";
    } catch (const ArchiveEngineError& e) {
        EXPECT_EQ(e.kind(), ArchiveEngineError::Kind::extractionFailed);
    }
    // Missing during a creation is a creation failure.
    try {
        ToolRunRequest request;
        request.tool = QStringLiteral("rar");
        request.operation = ToolOperation::creating;
        QuorvinEngine::run(request);
        FAIL() << "no rar in the resources";
    } catch (const ArchiveEngineError& e) {
        EXPECT_EQ(e.kind(), ArchiveEngineError::Kind::compressionFailed);
    }
}

// A user's archive that cannot be read gives a clear error, never an empty listing.
TEST(QuorvinEngineListing, UnreadableArchivesGiveClearErrors) {
    const QString src = makeSourceTree();
    const QString dir = makeTempDir(QStringLiteral("bad"));
    mustRun(QStringLiteral("7zz"),
            {QStringLiteral("a"), QStringLiteral("-tzip"), dir + QStringLiteral("/good.zip"),
             QStringLiteral("a.txt"), QStringLiteral("dir")},
            src);
    mustRun(QStringLiteral("7zz"),
            {QStringLiteral("a"), dir + QStringLiteral("/good.7z"), QStringLiteral("a.txt"),
             QStringLiteral("dir")},
            src);
    const QByteArray zip = readFile(dir + QStringLiteral("/good.zip"));
    const QByteArray sevenZip = readFile(dir + QStringLiteral("/good.7z"));
    writeFile(dir + QStringLiteral("/truncated.zip"), zip.left(zip.size() - 30));
    writeFile(dir + QStringLiteral("/truncated.7z"), sevenZip.left(sevenZip.size() / 2));
    writeFile(dir + QStringLiteral("/garbage.zip"), QByteArray(2000, '\x5a'));
    // A file whose name says "password" is still only corrupt.
    writeFile(dir + QStringLiteral("/passwords.zip"), zip.left(zip.size() - 30));
    writeFile(dir + QStringLiteral("/encrypted-password.7z"), QByteArray(500, '\x01'));
    QDir().mkpath(dir + QStringLiteral("/folder.zip"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + QStringLiteral("/fifo.zip")).constData(), 0600), 0);

    for (const QString& name :
         {QStringLiteral("truncated.zip"), QStringLiteral("truncated.7z"),
          QStringLiteral("garbage.zip"), QStringLiteral("passwords.zip"),
          QStringLiteral("encrypted-password.7z"), QStringLiteral("missing.zip"),
          QStringLiteral("folder.zip"), QStringLiteral("fifo.zip"),
          QStringLiteral("good.zip/inside.zip")}) {
        const ArchiveEngineError e = listingError(dir + QLatin1Char('/') + name);
        EXPECT_EQ(e.kind(), ArchiveEngineError::Kind::extractionFailed)
            << name.toStdString() << ": " << e.detail().toStdString();
        EXPECT_FALSE(e.detail().trimmed().isEmpty()) << name.toStdString();
        // The tool's tallies of what it already said are no reason.
        EXPECT_FALSE(
            e.detail().contains(QRegularExpression(QStringLiteral("[A-Za-z]: [0-9]+( \\||$)"))))
            << name.toStdString() << ": " << e.detail().toStdString();
    }
    // A missing archive is named once, in the program's words.
    EXPECT_EQ(listingError(dir + QStringLiteral("/missing.zip")).detail(),
              L10n::format(QStringLiteral("engine.archiveMissing"), QStringLiteral("missing.zip")));
    const QString dangling = dir + QStringLiteral("/dangling.zip");
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/gone.zip"), dangling));
    const auto extracting = archivetest::errorOf(
        [&] { QuorvinEngine().extract(dangling, makeTempDir(QStringLiteral("d")), std::nullopt); });
    ASSERT_TRUE(extracting);
    EXPECT_EQ(extracting->detail(), L10n::format(QStringLiteral("engine.archiveMissing"),
                                                 QStringLiteral("dangling.zip")));

    if (::geteuid() != 0) { // root reads any file
        writeFile(dir + QStringLiteral("/locked-out.zip"), zip);
        ::chmod(QFile::encodeName(dir + QStringLiteral("/locked-out.zip")).constData(), 0);
        EXPECT_EQ(listingError(dir + QStringLiteral("/locked-out.zip")).kind(),
                  ArchiveEngineError::Kind::extractionFailed);
    }
}

// "a?.zip" is a file name, not a pattern that also matches "ab.zip".
TEST(QuorvinEngineListing, WildcardCharactersAreLiteral) {
    const QString src = makeSourceTree();
    const QString dir = makeTempDir(QStringLiteral("wild"));
    mustRun(QStringLiteral("7zz"),
            {QStringLiteral("a"), QStringLiteral("-tzip"), dir + QStringLiteral("/a?.zip"),
             QStringLiteral("a.txt")},
            src);
    mustRun(QStringLiteral("7zz"),
            {QStringLiteral("a"), QStringLiteral("-tzip"), dir + QStringLiteral("/ab.zip"),
             QStringLiteral("dir")},
            src);
    mustRun(QStringLiteral("7zz"),
            {QStringLiteral("a"), QStringLiteral("-tzip"), dir + QStringLiteral("/-x*.zip"),
             QStringLiteral("a.txt")},
            src);
    const auto entries = QuorvinEngine().listContents(dir + QStringLiteral("/a?.zip"), {});
    EXPECT_EQ(summary(entries), (QList<Listed>{{QStringLiteral("a.txt"), false}}));
    // A relative name starting with "-" is not read as a switch.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir);
    const auto dashed = QuorvinEngine().listContents(QStringLiteral("-x*.zip"), {});
    QDir::setCurrent(previous);
    EXPECT_EQ(summary(dashed), (QList<Listed>{{QStringLiteral("a.txt"), false}}));
}

// Names that are not UTF-8 (an old tar with Latin-1 names) keep the listing whole.
TEST(QuorvinEngineListing, Latin1NamesDoNotEmptyTheListing) {
    const QString dir = makeTempDir(QStringLiteral("latin1"));
    // Qt cannot name the Latin-1 file, so it could not remove it either.
    const auto removeRawNames =
        qScopeGuard([&] { std::filesystem::remove_all(QFile::encodeName(dir).toStdString()); });
    mustRun(QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("mkdir src && printf x > \"src/$(printf "
                                                  "'caf\\351')\" && printf y > src/plain.txt "
                                                  "&& tar cf old.tar -C src .")},
            dir);
    const auto entries = QuorvinEngine().listContents(dir + QStringLiteral("/old.tar"), {});
    QSet<QString> names;
    for (const auto& e : entries)
        names.insert(e.name);
    EXPECT_TRUE(names.contains(QStringLiteral("plain.txt")));
    // The byte the archive holds, not a replacement character that any other such name shares.
    EXPECT_TRUE(names.contains(QStringLiteral("caf\uEFE9")));
}

// The tool runs with TZ=UTC0 whatever the user's zone, and its times are read as UTC: a winter
// and a summer file list at their own instants in every zone, daylight saving or not.
TEST(QuorvinEngineListing, ModificationTimesAreUtcInEveryZone) {
    const QString dir = makeTempDir(QStringLiteral("times"));
    writeFile(dir + QStringLiteral("/src/winter.txt"), "w");
    writeFile(dir + QStringLiteral("/src/summer.txt"), "s");
    mustRun(QStringLiteral("touch"),
            {QStringLiteral("-d"), QStringLiteral("2024-01-02 03:04:05.25 UTC"),
             dir + QStringLiteral("/src/winter.txt")});
    mustRun(QStringLiteral("touch"),
            {QStringLiteral("-d"), QStringLiteral("2024-07-02 03:04:05 UTC"),
             dir + QStringLiteral("/src/summer.txt")});
    mustRun(QStringLiteral("7zz"),
            {QStringLiteral("a"), dir + QStringLiteral("/t.7z"), QStringLiteral("winter.txt"),
             QStringLiteral("summer.txt")},
            dir + QStringLiteral("/src"));
    mustRun(QStringLiteral("tar"),
            {QStringLiteral("cf"), dir + QStringLiteral("/t.tar"), QStringLiteral("winter.txt"),
             QStringLiteral("summer.txt")},
            dir + QStringLiteral("/src"));
    const QDateTime winter =
        QDateTime::fromString(QStringLiteral("2024-01-02T03:04:05.250Z"), Qt::ISODateWithMs);
    const QDateTime summer =
        QDateTime::fromString(QStringLiteral("2024-07-02T03:04:05Z"), Qt::ISODate);
    for (const char* zone :
         {"Europe/Berlin", "America/New_York", "Asia/Shanghai", "Australia/Lord_Howe", "UTC"}) {
        ScopedEnv tz("TZ", zone);
        for (const QString& archive : {QStringLiteral("/t.7z"), QStringLiteral("/t.tar")}) {
            QMap<QString, QDateTime> times;
            for (const ArchiveEntry& e : QuorvinEngine().listContents(dir + archive, {})) {
                ASSERT_TRUE(e.modifiedAt.has_value()) << zone << ' ' << e.path.toStdString();
                EXPECT_EQ(e.modifiedAt->timeSpec(), Qt::UTC);
                times.insert(e.path, *e.modifiedAt);
            }
            // tar keeps whole seconds.
            EXPECT_EQ(times.value(QStringLiteral("winter.txt")),
                      archive.endsWith(QLatin1String(".tar")) ? winter.addMSecs(-250) : winter)
                << zone << ' ' << archive.toStdString();
            EXPECT_EQ(times.value(QStringLiteral("summer.txt")), summer)
                << zone << ' ' << archive.toStdString();
        }
    }

    const auto parsed = QuorvinEngine::parseListing(QStringLiteral(
        "Path = a\nModified = 2024-01-02 03:04:05\n\nPath = b\nModified = 2024-01-02 "
        "03:04:05.2500000\n\nPath = c\nModified = 2024-13-02 11:04:05\n\nPath = d\n"
        "Modified = 2024-01-02 11:04:05.\n"));
    ASSERT_EQ(parsed.size(), 4);
    EXPECT_EQ(parsed[0].modifiedAt, winter.addMSecs(-250));
    EXPECT_EQ(parsed[1].modifiedAt, winter);
    EXPECT_FALSE(parsed[2].modifiedAt.has_value());
    EXPECT_FALSE(parsed[3].modifiedAt.has_value());
}

TEST(QuorvinEngineParsing, RecordsBecomeEntries) {
    const QString listing =
        QStringLiteral("7-Zip (z) 26.02 (x64)\n\nListing archive: /tmp/x.7z.001\n\n--\n"
                       "Path = /tmp/x.7z.001\nType = Split\n----\nPath = x.7z\nSize = 9\n--\n"
                       "Path = x.7z\nType = 7z\n\n----------\n"
                       "Path = docs\nSize = 0\nAttributes = D drwxr-xr-x\n\n"
                       "Path = zipdir\nFolder = +\nSize = \n\n"
                       "Path = slash/\nSize = x12\n\n"
                       "Path = file\nFolder = -\nSize = 42\nAttributes =  -rw-r--r--\n\n"
                       "Path = .\nFolder = +\n\n"
                       "Path = \n\n"
                       "Path = ----\n\n"
                       "Path = __MACOSX/._file\nSize = 1\n\n"
                       "Path = Disk Image (Apple_HFS : 2).hfs\n\n"
                       "Path = a/b/c.txt\nSize = -3\nName = with = sign\n");
    const auto entries = QuorvinEngine::parseListing(listing);
    ASSERT_EQ(entries.size(), 6) << describe(summary(entries));
    EXPECT_EQ(entries[0].path, QStringLiteral("docs"));
    EXPECT_TRUE(entries[0].isDirectory);
    EXPECT_TRUE(entries[1].isDirectory);
    EXPECT_EQ(entries[1].byteCount, 0);
    EXPECT_EQ(entries[2].name, QStringLiteral("slash"));
    EXPECT_TRUE(entries[2].isDirectory);
    EXPECT_EQ(entries[2].byteCount, 0);
    EXPECT_FALSE(entries[3].isDirectory);
    EXPECT_EQ(entries[3].byteCount, 42);
    EXPECT_EQ(entries[4].path, QStringLiteral("----"));
    EXPECT_EQ(entries[5].name, QStringLiteral("c.txt"));
    EXPECT_EQ(entries[5].byteCount, -3);
    EXPECT_FALSE(entries[5].modifiedAt.has_value());
    EXPECT_NE(entries[0].id, entries[1].id);
    // Two listings of the same text never share ids.
    EXPECT_NE(QuorvinEngine::parseListing(listing)[0].id, entries[0].id);

    // Without a separator every record is an entry; a "Path" line after a record without
    // one adds to that record.
    const auto plain =
        QuorvinEngine::parseListing(QStringLiteral("Size = 5\nPath = joined\nPath = next\n"));
    ASSERT_EQ(plain.size(), 2);
    EXPECT_EQ(plain[0].path, QStringLiteral("joined"));
    EXPECT_EQ(plain[0].byteCount, 5);
}

// Output that arrives in pieces parses exactly as the whole.
TEST(QuorvinEngineParsing, StreamedOutputParsesAsTheWhole) {
    const QByteArray listing = "--\nPath = /x.tar.xz\nType = xz\n\n----------\n"
                               "Size = 10240\nPacked Size = 232\n";
    for (qsizetype cut = 0; cut <= listing.size(); ++cut) {
        QuorvinEngine::ListingParser parser(QStringLiteral("x.tar"));
        const qsizetype used = parser.consume(listing.constData(), cut);
        const QByteArray rest = listing.mid(used);
        const auto entries = parser.finish(rest.constData(), rest.size());
        ASSERT_EQ(entries.size(), 1) << cut;
        EXPECT_EQ(entries[0].path, QStringLiteral("x.tar"));
        EXPECT_EQ(entries[0].byteCount, 10240);
    }
}

TEST(QuorvinEngineErrors, CleanedMessagesKeepTheErrorLines) {
    EXPECT_FALSE(QuorvinEngine::cleanedErrorMessage(QStringLiteral(" \n\t\n")).has_value());
    EXPECT_EQ(QuorvinEngine::cleanedErrorMessage(QStringLiteral("a\n  last line \n\n")),
              QStringLiteral("last line"));
    EXPECT_EQ(QuorvinEngine::cleanedErrorMessage(
                  QStringLiteral("x\nERROR: one\nnoise\nCRC Failed : f\n")),
              QStringLiteral("ERROR: one | CRC Failed : f"));
    // A bare heading is replaced by the reason on the next line.
    EXPECT_EQ(QuorvinEngine::cleanedErrorMessage(
                  QStringLiteral("Open ERROR: Cannot open the file as [7z] archive\n\nERRORS:\n"
                                 "Unexpected end of archive\n")),
              QStringLiteral("Open ERROR: Cannot open the file as [7z] archive | Unexpected end "
                             "of archive"));
    // The tool's tallies count what its own lines said; they are never the reason.
    EXPECT_EQ(QuorvinEngine::cleanedErrorMessage(
                  QStringLiteral("ERROR: Data Error : a.txt\n\nSub items Errors: 1\n\n"
                                 "Archives with Errors: 1\nCan't open as archive: 1\n")),
              QStringLiteral("ERROR: Data Error : a.txt"));
    EXPECT_EQ(QuorvinEngine::cleanedErrorMessage(
                  QStringLiteral("Unexpected end of archive\nOpen Errors: 1\nErrors: 1\n")),
              QStringLiteral("Unexpected end of archive"));
}

// The tool refuses a command line that gives a switch it takes once a second time (exit 7), so
// no command the engine builds may; the engine checks before the tool starts.
TEST(QuorvinEngineRunner, ASwitchIsNeverGivenTwice) {
    const struct {
        QStringList arguments;
        std::optional<QString> repeated;
    } cases[] = {
        {{"x", "-y", "-scsUTF-8", "-x@out.txt", "-scsUTF-8", "-i@in.txt", "--", "a.zip"},
         QString("-scsUTF-8")},
        {{"x", "-o/a", "-sccUTF-8", "-o/b"}, QString("-o/b")},
        {{"l", "-slt", "-slt"}, QString("-slt")},
        {{"a", "-mx1", "-mx9", "-xrw!*/a", "-xrw!*/b", "-x!p", "-x!p", "-i@l", "-i@m"}, {}},
        {{"x", "-snl", "-snld", "-sccUTF-8", "-scsUTF-8", "-spd"}, {}},
        // Past "--" come names, which may look like anything.
        {{"x", "-spd", "--", "a.zip", "-spd", "-spd"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(QuorvinEngine::repeatedSwitch(c.arguments), c.repeated);
    }
    // Such a command never reaches the tool; its refusal is told as the tool words it.
    const QString log = makeTempDir(QStringLiteral("log"));
    archivetest::ScopedResources resources(archivetest::recordingResourceRoot(log));
    try {
        QuorvinEngine::run({"x", "-scsUTF-8", "-scsUTF-8", "--", "a.zip"});
        FAIL() << "a repeated switch was handed on";
    } catch (const ArchiveEngineError& e) {
        EXPECT_EQ(e.detail(), "Command Line Error: Multiple instances for switch: -scsUTF-8");
    }
    EXPECT_FALSE(QFileInfo::exists(log + "/cmdline"));
    EXPECT_EQ(QuorvinEngine::cleanedErrorMessage(
                  "\nCommand Line Error:\nMultiple instances for switch:\n-scsUTF-8\n"),
              QString("Command Line Error: Multiple instances for switch: -scsUTF-8"));
}

TEST(QuorvinEngineErrors, PasswordFailuresAreToldFromTheToolsWordsOnly) {
    using Kind = ArchiveEngineError::Kind;
    const QString archive = QStringLiteral("/home/u/my passwords/encrypted-passwords.zip");
    const QString copy = QStringLiteral("/home/u/.cache/brimvale/1-password.zip");
    const struct {
        QString messages;
        Kind kind;
    } cases[] = {
        {QStringLiteral("ERROR: ") + archive + QStringLiteral(" : Wrong password?"),
         Kind::passwordRequired},
        {QStringLiteral("Enter password (will not be echoed):"), Kind::passwordRequired},
        {QStringLiteral("ERROR: Something about a PassWord"), Kind::passwordRequired},
        {QStringLiteral("ERROR: 密码错误 : a.txt"), Kind::passwordRequired},
        {QStringLiteral("ERROR: Data Error in encrypted file. Wrong password? : a.txt"),
         Kind::passwordRequired},
        {QStringLiteral("ERROR: ") + archive +
             QStringLiteral(" : Cannot open encrypted archive. Wrong password?"),
         Kind::passwordRequired},
        {QStringLiteral("ERROR: ") + archive +
             QStringLiteral("\nCannot open encrypted archive. Wrong password?"),
         Kind::passwordRequired},
        {QStringLiteral("Enter password (will not be echoed):\n\n\nBreak signaled"),
         Kind::passwordRequired},
        // Member names are no evidence, nor is anything the tool says outside its error lines.
        {QStringLiteral("ERROR: Data Error : passwords.txt"), Kind::extractionFailed},
        {QStringLiteral("ERROR: CRC Failed : keys/encrypted password.txt\nSub items Errors: 1"),
         Kind::extractionFailed},
        {QStringLiteral("Something about a PassWord\nERROR: Data Error : x"),
         Kind::extractionFailed},
        {QStringLiteral("Listing archive: ") + archive + QStringLiteral("\nERROR: ") + archive +
             QStringLiteral(" : ") + archive +
             QStringLiteral("\nOpen ERROR: Cannot open the file as [zip] archive\n"),
         Kind::extractionFailed},
        {QStringLiteral("ERROR: ") + copy + QStringLiteral("\nIs not archive"),
         Kind::extractionFailed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuorvinEngine::mapError(c.messages, archive, copy).kind(), c.kind)
            << c.messages.toStdString();
    }
    // The repaired copy's generated path is never shown; the user's file name is.
    const auto shown = QuorvinEngine::mapError(
        QStringLiteral("ERROR: ") + copy + QStringLiteral(" : Data Error"), archive, copy);
    EXPECT_FALSE(shown.detail().contains(QStringLiteral(".cache/brimvale")));
    EXPECT_TRUE(shown.detail().contains(QStringLiteral("encrypted-passwords.zip")));
    // A short name is removed only as a whole path, never as letters of the tool's words.
    EXPECT_EQ(QuorvinEngine::mapError(QStringLiteral("ERROR: /tmp/s : Wrong password?"),
                                      QStringLiteral("/tmp/s"))
                  .kind(),
              Kind::passwordRequired);
    EXPECT_EQ(
        QuorvinEngine::mapError(QStringLiteral("ERROR: s : Wrong password?"), QStringLiteral("s"))
            .kind(),
        Kind::passwordRequired);
    // Nothing to go by: the file name.
    EXPECT_EQ(QuorvinEngine::mapError(QString(), archive).detail(),
              QStringLiteral("encrypted-passwords.zip"));
}

// A damaged archive whose member is named "passwords.txt" reports the damage, not a password:
// a plain tar (read by the archive library) and a zip (read by the tool, "ERROR: CRC Failed :
// passwords.txt").
TEST(QuorvinEngineErrors, AMemberNamedPasswordsIsNoPasswordFailure) {
    const QString dir = makeTempDir(QStringLiteral("damaged"));
    const QByteArray secret = testsupport::patternBytes(3000, 7);
    writeFile(dir + QStringLiteral("/src/a.txt"), "a");
    writeFile(dir + QStringLiteral("/src/passwords.txt"), secret);
    mustRun(QStringLiteral("tar"),
            {QStringLiteral("cf"), dir + QStringLiteral("/whole.tar"), QStringLiteral("a.txt"),
             QStringLiteral("passwords.txt")},
            dir + QStringLiteral("/src"));
    writeFile(dir + QStringLiteral("/damaged.tar"),
              readFile(dir + QStringLiteral("/whole.tar")).left(3000));
    mustRun(QStringLiteral("7zz"),
            {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mx0"),
             dir + QStringLiteral("/whole.zip"), QStringLiteral("a.txt"),
             QStringLiteral("passwords.txt")},
            dir + QStringLiteral("/src"));
    QByteArray zip = readFile(dir + QStringLiteral("/whole.zip"));
    const qsizetype stored = zip.indexOf(secret.left(64));
    ASSERT_GE(stored, 0);
    zip[stored + 100] = char(zip[stored + 100] ^ 0xFF);
    writeFile(dir + QStringLiteral("/damaged.zip"), zip);

    for (const QString& name : {QStringLiteral("damaged.tar"), QStringLiteral("damaged.zip")}) {
        const auto e = archivetest::errorOf([&] {
            QuorvinEngine().extract(dir + QLatin1Char('/') + name,
                                    dir + QStringLiteral("/out-") + name, std::nullopt);
        });
        ASSERT_TRUE(e.has_value()) << name.toStdString();
        EXPECT_EQ(e->kind(), ArchiveEngineError::Kind::extractionFailed)
            << name.toStdString() << ": " << e->detail().toStdString();
    }
}

// A file of one compressed stream whose data the tool finds damaged or cut short fails in the
// program's words, naming the file, never with the tool's line about the one item the stream
// holds: gzip, bzip2, xz and zstd, and a tar.gz whose first of two members fails in its first
// block, before a tar header comes out to tell it a tar. A zip's damaged member is still named.
TEST(QuorvinEngineErrors, ADamagedCompressedStreamIsToldInTheProgramsWords) {
    AppLanguages::setSaved(AppLanguage::zhHans);
    const QString dir = makeTempDir(QStringLiteral("streams"));
    writeFile(dir + QStringLiteral("/data.txt"), archivetest::noise(200000, 3).toBase64());
    writeFile(dir + QStringLiteral("/tree/a.bin"), archivetest::noise(30000, 4));
    writeFile(dir + QStringLiteral("/tree/b.bin"), archivetest::noise(30000, 5));
    const auto flip = [](QByteArray& bytes) { bytes[bytes.size() / 2] ^= 1; };
    const auto cut = [](QByteArray& bytes) { bytes.truncate(bytes.size() / 2); };
    const char* damaged = L10N_KEY("xad.error.damagedStream");
    const char* truncated = L10N_KEY("xad.error.truncatedStream");
    const struct {
        const char* name;
        const char* make; // a shell command in `dir` that writes the file
        std::function<void(QByteArray&)> damage;
        const char* told; // nothing: the tool names the member
    } cases[] = {
        {"d.gz", "gzip -n -c data.txt > d.gz", flip, damaged},
        {"c.gz", "gzip -n -c data.txt > c.gz", cut, truncated},
        {"d.bz2", "bzip2 -c data.txt > d.bz2", flip, damaged},
        {"c.bz2", "bzip2 -c data.txt > c.bz2", cut, truncated},
        {"d.xz", "xz -c data.txt > d.xz", flip, damaged},
        {"c.xz", "xz -c data.txt > c.xz", cut, truncated},
        {"d.zst", "zstd -q -c data.txt > d.zst", flip, damaged},
        {"c.zst", "zstd -q -c data.txt > c.zst", cut, truncated},
        // The first member's first block of a reserved type: nothing of it decodes.
        {"t.tar.gz",
         "tar -cf t.tar -C tree a.bin b.bin && head -c 31232 t.tar | gzip -n > t.tar.gz && "
         "tail -c +31233 t.tar | gzip -n >> t.tar.gz",
         [](QByteArray& gz) { gz[10] = char(gz[10] | 0x06); }, damaged},
        {"d.zip", "7zz a -tzip -mx0 d.zip data.txt >/dev/null", flip, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = dir + QLatin1Char('/') + QLatin1String(c.name);
        mustRun(QStringLiteral("sh"), {QStringLiteral("-c"), QLatin1String(c.make)}, dir);
        QByteArray bytes = readFile(archive);
        c.damage(bytes);
        writeFile(archive, bytes);
        const auto e = archivetest::errorOf([&] {
            QuorvinEngine().extract(archive, dir + QStringLiteral("/out-") + QLatin1String(c.name),
                                    std::nullopt);
        });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->kind(), ArchiveEngineError::Kind::extractionFailed);
        if (c.told)
            EXPECT_EQ(e->detail().toStdString(),
                      L10n::format(c.told, QLatin1String(c.name)).toStdString());
        else
            EXPECT_TRUE(e->detail().contains(QStringLiteral("data.txt")))
                << e->detail().toStdString();
    }
}

// Listing fields such as "Encrypted = -" in the output of a failed run are not messages.
TEST(QuorvinEngineErrors, ListingFieldsAreNotMessages) {
    ToolRunResult result;
    result.output = "Path = x.zip\nERRORS:\nUnexpected end of archive\n\nPath = a.txt\n"
                    "Encrypted = -\n\nErrors: 1\n";
    result.errorOutput = "warning";
    EXPECT_EQ(result.messageText(),
              QStringLiteral("warning\nERRORS:\nUnexpected end of archive\n\n\nErrors: 1\n"));
    const auto e = QuorvinEngine::mapError(result.messageText(), QStringLiteral("/x.zip"));
    EXPECT_EQ(e.kind(), ArchiveEngineError::Kind::extractionFailed);
    EXPECT_EQ(e.detail(), QStringLiteral("Unexpected end of archive"));
}
