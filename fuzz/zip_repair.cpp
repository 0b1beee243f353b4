// Fuzzes the disguised-zip repair, and the look at a zip's headers, on files made from the
// fuzzer's bytes. The file is whatever the user was sent, so every byte of it is outside input.
//
// Each input is written to a file and handed to prepared(). Inputs that start with "PK" are
// also disguised first (every "PK" in front of a zip signature replaced by the same two other
// bytes), which takes real zips among the seeds deep into the validation.
#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "engines/DisguisedZipRepair.h"
#include "engines/HeldFolder.h"
#include "engines/ZipHeaderCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

namespace {

QString g_folder;

QByteArray readAll(const QString& path) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

QStringList repairFolderContents() {
    return QDir(DisguisedZipRepair::repairFolder())
        .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Repairs `bytes` and checks the result. Returns the repaired copy's bytes, if any.
std::optional<QByteArray> checkRepair(const QByteArray& bytes, const QString& name) {
    const QString path = g_folder + QLatin1Char('/') + name;
    write(path, bytes);
    // The look at a zip's headers reads the same file; it finds its form only in a zip.
    if (ZipHeaderCheck::onlyRoomyLocalSizes(path))
        FUZZ_CHECK(bytes.contains("PK\x05\x06") && bytes.contains("PK\x03\x04"));
    const DisguisedZipRepair::Prepared prepared = DisguisedZipRepair::prepared(path);
    FUZZ_CHECK(static_cast<bool>(prepared.cleanup));
    FUZZ_CHECK_EQ(readAll(path), bytes); // the given file is never changed

    std::optional<QByteArray> repaired;
    if (prepared.path == path) {
        // Nothing was repaired, so nothing was left behind.
        FUZZ_CHECK(repairFolderContents().isEmpty());
    } else {
        // A standard zip, a tiny file or one whose first bytes are no disguised signature is
        // read as it is, after looking at its first four bytes only.
        FUZZ_CHECK(bytes.size() > 21 && !bytes.startsWith("PK"));
        // Reached through the held cache folder, which names it.
        const QFileInfo info(HeldFolder::shown(prepared.path));
        FUZZ_CHECK_EQ(info.absolutePath(), QDir(DisguisedZipRepair::repairFolder()).absolutePath());
        FUZZ_CHECK(info.fileName().endsWith(QLatin1Char('-') + name));
        FUZZ_CHECK(info.permissions() == (QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadUser | QFileDevice::WriteUser));
        const QByteArray copy = readAll(prepared.path);
        // The copy is the file with some signatures' first two bytes put back to "PK": never
        // larger, never shorter, and no other byte touched.
        FUZZ_CHECK_EQ(copy.size(), bytes.size());
        const char p0 = bytes[0], p1 = bytes[1];
        for (qsizetype i = 0; i < copy.size(); ++i) {
            if (copy[i] == bytes[i])
                continue;
            // A changed byte is one of a restored pair; its neighbour may be unchanged when the
            // prefix shares a byte with "PK".
            const bool first = i + 1 < copy.size() && copy[i] == 'P' && copy[i + 1] == 'K' &&
                               bytes[i] == p0 && bytes[i + 1] == p1;
            const bool second = i > 0 && copy[i - 1] == 'P' && copy[i] == 'K' &&
                                bytes[i - 1] == p0 && bytes[i] == p1;
            FUZZ_CHECK(first || second);
        }
        FUZZ_CHECK(copy.startsWith("PK") || copy.contains("PK\x05\x06"));
        repaired = copy;
        prepared.cleanup();
        FUZZ_CHECK(!QFileInfo::exists(info.filePath()));
        FUZZ_CHECK(repairFolderContents().isEmpty());
    }
    QFile::remove(path);
    return repaired;
}

// Every "PK" followed by the tail of a zip signature, with `prefix` instead.
QByteArray disguise(QByteArray bytes, char p0, char p1) {
    static const char* const tails[] = {"\x03\x04", "\x01\x02", "\x05\x06", "\x06\x06", "\x06\x07"};
    for (qsizetype i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] != 'P' || bytes[i + 1] != 'K')
            continue;
        for (const char* tail : tails) {
            if (bytes[i + 2] == tail[0] && bytes[i + 3] == tail[1]) {
                bytes[i] = p0;
                bytes[i + 1] = p1;
                break;
            }
        }
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    usePrivateXdgFolders();
    // A copy that fails its check is logged; thousands of those a second say nothing here.
    QLoggingCategory::setFilterRules(
        QStringLiteral("com.tarnwick.lumera.DisguisedZipRepair.critical=false"));
    g_folder = qEnvironmentVariable("XDG_DATA_HOME");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkRepair(bytes, QStringLiteral("sent.zip"));

    if (bytes.startsWith("PK") && bytes.size() > 4) {
        // Disguise with two bytes that are not "PK" and occur nowhere in the file, so every
        // signature under them is one the disguise made.
        QByteArray prefix("\x12\x34");
        for (int n = 1; n < 256 && bytes.contains(prefix); ++n) {
            prefix[0] = char(0x12 + 7 * n);
            prefix[1] = char(0x34 + 3 * n);
        }
        if (bytes.contains(prefix) || prefix == "PK")
            return 0;
        const char p0 = prefix[0], p1 = prefix[1];
        const QByteArray disguised = disguise(bytes, p0, p1);
        const std::optional<QByteArray> repaired = checkRepair(disguised, QStringLiteral("d.zip"));
        if (repaired) {
            // Only signatures the disguise changed come back, and they come back as they were.
            for (qsizetype i = 0; i < repaired->size(); ++i) {
                if ((*repaired)[i] != disguised[i])
                    FUZZ_CHECK((*repaired)[i] == bytes[i]);
            }
        }
    }
    return 0;
}
