#include "engines/DisguisedZipRepair.h"

#include "engines/ArchiveEngine.h"
#include "engines/HeldFolder.h"
#include "platform/Locations.h"
#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"
#include "text/L10n.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUuid>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <memory>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcDisguisedZipRepair, "com.tarnwick.lumera.DisguisedZipRepair")

namespace DisguisedZipRepair {

namespace {

using Bytes = std::array<unsigned char, 2>;

constexpr Bytes pk{0x50, 0x4B};
constexpr Bytes tailLocalHeader{0x03, 0x04};
constexpr Bytes tailCentralDirectory{0x01, 0x02};
constexpr Bytes tailEndOfCentralDirectory{0x05, 0x06};
constexpr Bytes tailZip64End{0x06, 0x06};
constexpr Bytes tailZip64Locator{0x06, 0x07};
constexpr std::array<Bytes, 5> knownTails{tailLocalHeader, tailCentralDirectory,
                                          tailEndOfCentralDirectory, tailZip64End,
                                          tailZip64Locator};

constexpr quint64 endRecordLength = 22;
constexpr quint64 largestComment = 65535;
constexpr quint64 centralHeaderLength = 46;
constexpr quint64 zip64EndLength = 56;
constexpr quint64 zip64LocatorLength = 20;

using platform::RegularFile;
using platform::UniqueFd;

quint16 u16(const std::vector<unsigned char>& b, size_t at) {
    if (at > b.size() || b.size() - at < 2)
        return 0;
    return quint16(b[at] | (b[at + 1] << 8));
}

quint32 u32(const std::vector<unsigned char>& b, size_t at) {
    if (at > b.size() || b.size() - at < 4)
        return 0;
    return quint32(b[at]) | (quint32(b[at + 1]) << 8) | (quint32(b[at + 2]) << 16) |
           (quint32(b[at + 3]) << 24);
}

quint64 u64(const std::vector<unsigned char>& b, size_t at) {
    if (at > b.size() || b.size() - at < 8)
        return 0;
    return quint64(u32(b, at)) | (quint64(u32(b, at + 4)) << 32);
}

bool hasSignature(const std::vector<unsigned char>& b, size_t at, const Bytes& prefix,
                  const Bytes& tail) {
    return at <= b.size() && b.size() - at >= 4 && b[at] == prefix[0] && b[at + 1] == prefix[1] &&
           b[at + 2] == tail[0] && b[at + 3] == tail[1];
}

// a + b, or nullopt when it does not fit in 64 bits.
std::optional<quint64> add(quint64 a, quint64 b) {
    if (a > std::numeric_limits<quint64>::max() - b)
        return std::nullopt;
    return a + b;
}

// The end of central directory record nearest the end of the file whose record and comment
// fit inside the file.
std::optional<quint64> findEndOfCentralDirectory(const RegularFile& reader, const Bytes& prefix) {
    const quint64 window = std::min<quint64>(reader.size(), endRecordLength + largestComment);
    const quint64 start = reader.size() - window;
    const auto block = reader.read(start, size_t(window));
    if (!block || block->size() < 4)
        return std::nullopt;
    for (size_t i = block->size() - 4 + 1; i-- > 0;) {
        if (!hasSignature(*block, i, prefix, tailEndOfCentralDirectory))
            continue;
        const quint64 comment = u16(*block, i + 20);
        if (start + i + endRecordLength + comment <= reader.size())
            return start + i;
    }
    return std::nullopt;
}

struct Zip64Layout {
    quint64 entries = 0;
    quint64 centralDirectorySize = 0;
    quint64 centralDirectoryOffset = 0;
    std::array<quint64, 2> signatureOffsets{}; // the zip64 end record, then the locator
};

std::optional<Zip64Layout> zip64Layout(const RegularFile& reader, const Bytes& prefix,
                                       quint64 eocdOffset) {
    const quint64 blockStart = eocdOffset >= 64 ? eocdOffset - 64 : 0;
    const auto block = reader.read(blockStart, size_t(eocdOffset - blockStart));
    if (!block || block->size() < 4)
        return std::nullopt;
    std::optional<size_t> locator;
    for (size_t i = block->size() - 4 + 1; i-- > 0;) {
        if (hasSignature(*block, i, prefix, tailZip64Locator)) {
            locator = i;
            break;
        }
    }
    if (!locator || block->size() - *locator < zip64LocatorLength)
        return std::nullopt;
    const quint64 recordOffset = u64(*block, *locator + 8);
    const auto recordEnd = add(recordOffset, zip64EndLength);
    if (!recordEnd || *recordEnd > reader.size())
        return std::nullopt;
    const auto record = reader.read(recordOffset, zip64EndLength);
    if (!record || record->size() < zip64EndLength ||
        !hasSignature(*record, 0, prefix, tailZip64End))
        return std::nullopt;
    Zip64Layout layout;
    layout.entries = u64(*record, 32);
    layout.centralDirectorySize = u64(*record, 40);
    layout.centralDirectoryOffset = u64(*record, 48);
    if (layout.entries >= (quint64(1) << 63))
        return std::nullopt;
    layout.signatureOffsets = {recordOffset, blockStart + *locator};
    return layout;
}

// Proves that the whole file is a zip whose signatures begin with `prefix`, and gives the
// offsets of the signatures to restore: the end record, the zip64 records, every central
// directory header, every local header.
std::optional<std::vector<quint64>> validate(const RegularFile& reader, const Bytes& prefix) {
    const auto eocd = findEndOfCentralDirectory(reader, prefix);
    if (!eocd)
        return std::nullopt;
    const auto record = reader.read(*eocd, endRecordLength);
    if (!record || record->size() < endRecordLength)
        return std::nullopt;
    std::vector<quint64> offsets{*eocd};

    quint64 entries = u16(*record, 10);
    quint64 cdSize = u32(*record, 12);
    quint64 cdOffset = u32(*record, 16);
    if (entries == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) {
        const auto layout = zip64Layout(reader, prefix, *eocd);
        if (!layout)
            return std::nullopt;
        offsets.push_back(layout->signatureOffsets[0]);
        offsets.push_back(layout->signatureOffsets[1]);
        entries = layout->entries;
        cdSize = layout->centralDirectorySize;
        cdOffset = layout->centralDirectoryOffset;
    }
    const auto cdEnd = add(cdOffset, cdSize);
    if (!cdEnd || *cdEnd > reader.size())
        return std::nullopt;
    if (entries == 0)
        return cdSize == 0 ? std::optional(offsets) : std::nullopt;
    // Every central header takes at least 46 bytes: a count the directory cannot hold is a
    // lie, and nothing is sized by it before this check.
    if (entries > cdSize / centralHeaderLength)
        return std::nullopt;

    std::vector<quint64> localHeaders;
    localHeaders.reserve(size_t(entries));
    offsets.reserve(offsets.size() + 2 * size_t(entries));
    quint64 p = cdOffset;
    for (quint64 n = 0; n < entries; ++n) {
        // p <= cdEnd <= size here, so p + 46 cannot overflow.
        if (p > *cdEnd || *cdEnd - p < centralHeaderLength)
            return std::nullopt;
        const auto header = reader.read(p, centralHeaderLength);
        if (!header || header->size() < centralHeaderLength ||
            !hasSignature(*header, 0, prefix, tailCentralDirectory))
            return std::nullopt;
        const quint32 localOffset = u32(*header, 42);
        if (localOffset == 0xFFFFFFFF)
            return std::nullopt;
        localHeaders.push_back(localOffset);
        offsets.push_back(p);
        p += centralHeaderLength + quint64(u16(*header, 28)) + u16(*header, 30) + u16(*header, 32);
    }
    if (p != *cdEnd)
        return std::nullopt;

    for (const quint64 localOffset : localHeaders) {
        if (localOffset + 4 > reader.size())
            return std::nullopt;
        const auto signature = reader.read(localOffset, 4);
        if (!signature || signature->size() < 4 ||
            !hasSignature(*signature, 0, prefix, tailLocalHeader))
            return std::nullopt;
        offsets.push_back(localOffset);
    }
    return offsets;
}

// The offsets to restore when `reader` is a disguised zip; nullopt otherwise.
std::optional<std::vector<quint64>> disguisedSignatureOffsets(const RegularFile& reader) {
    if (!reader.isOpen() || reader.size() <= 21)
        return std::nullopt;
    const auto head = reader.read(0, 4);
    if (!head || head->size() < 4)
        return std::nullopt;
    const Bytes prefix{(*head)[0], (*head)[1]};
    if (prefix == pk)
        return std::nullopt; // a standard zip, or no zip at all
    const Bytes tail{(*head)[2], (*head)[3]};
    for (const Bytes& known : knownTails) {
        if (known == tail)
            return validate(reader, prefix);
    }
    return std::nullopt;
}

bool isStandardZip(const RegularFile& reader) {
    if (!reader.isOpen())
        return false;
    const auto head = reader.read(0, 4);
    if (!head || head->size() < 4)
        return false;
    return validate(reader, pk).has_value();
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Copies the open file into the new, empty `to`: a copy-on-write clone where the file system
// can, else a copy inside the kernel, else read and write.
bool copyContents(int from, int to, quint64 size) {
    if (::ioctl(to, FICLONE, from) == 0)
        return true;
    off_t in = 0;
    bool kernelCopy = true;
    while (quint64(in) < size) {
        ssize_t n = -1;
        if (kernelCopy) {
            n = ::copy_file_range(from, &in, to, nullptr, size_t(size - quint64(in)), 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                continue;
            }
        } else {
            char buffer[1 << 16];
            n = ::pread(from, buffer, std::min<quint64>(sizeof buffer, size - quint64(in)), in);
            if (n > 0) {
                ssize_t done = 0;
                while (done < n) {
                    const ssize_t w = ::write(to, buffer + done, size_t(n - done));
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0)
                        return false;
                    done += w;
                }
                in += n;
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break; // the file shrank; the copy is validated afterwards
    }
    return true;
}

// A repaired copy in the cache folder, which is held from before the copy is made until it is
// removed: the copy is made, checked, handed to the tool and removed through the folder's
// descriptor, and the file checked is the one made, read through its own descriptor.
class RepairedCopy {
public:
    RepairedCopy(HeldFolder folder, QByteArray name, UniqueFd file)
        : m_folder(std::move(folder)), m_name(std::move(name)), m_file(std::move(file)) {}

    const UniqueFd& file() const { return m_file; }

    // Whether the copy reads as a standard zip: read from the file made, whatever its name
    // leads to by then.
    bool isStandardZip() const {
        return DisguisedZipRepair::isStandardZip(
            RegularFile(QStringLiteral("/proc/self/fd/") + QString::number(m_file.get())));
    }

    // The way to the copy for this process and the tools it starts ("/proc/self/fd/N/..."),
    // while the name in the held folder is still the file made and checked: nothing put at
    // the name after the check is handed on.
    std::optional<QString> checkedPath() const {
        if (!isStillTheCopy())
            return std::nullopt;
        return m_folder.path() + QLatin1Char('/') + QFile::decodeName(m_name);
    }

    // Removes the copy through the held folder, only while its name is still the file made,
    // and lets the folder go.
    void remove() {
        if (m_file.valid() && isStillTheCopy())
            ::unlinkat(m_folder.descriptor(), m_name.constData(), 0);
        m_file.reset();
        m_folder.close();
    }

private:
    bool isStillTheCopy() const {
        struct stat made {};
        struct stat named {};
        return m_folder.isHeld() && ::fstat(m_file.get(), &made) == 0 &&
               ::fstatat(m_folder.descriptor(), m_name.constData(), &named, AT_SYMLINK_NOFOLLOW) ==
                   0 &&
               S_ISREG(named.st_mode) && named.st_dev == made.st_dev && named.st_ino == made.st_ino;
    }

    HeldFolder m_folder;
    QByteArray m_name;
    UniqueFd m_file;
};

// The repaired copy, made in the cache folder `folder`, or an error text.
std::shared_ptr<RepairedCopy> makeRepairedCopy(const RegularFile& source, const QString& sourcePath,
                                               const QString& folder,
                                               const std::vector<quint64>& offsets,
                                               QString& error) {
    HeldFolder held;
    try {
        held = HeldFolder::openExisting(folder);
    } catch (const std::filesystem::filesystem_error& failure) {
        error = errnoText(failure.code().value());
        return nullptr;
    }
    // A file name has at most 255 bytes; keep the user's name where it fits.
    QString name = QFileInfo(sourcePath).fileName();
    while (QFile::encodeName(name).size() > 200)
        name.remove(0, 1);
    const QByteArray copyName = QFile::encodeName(
        QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('-') + name);
    // O_EXCL | O_NOFOLLOW: a file or link someone placed at this name is never written through.
    UniqueFd out(::openat(held.descriptor(), copyName.constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) {
        error = errnoText(errno);
        return nullptr;
    }
    auto copy = std::make_shared<RepairedCopy>(std::move(held), copyName, std::move(out));
    const int fd = copy->file().get();
    bool ok = ::fchmod(fd, 0600) == 0 && copyContents(source.fd(), fd, source.size());
    for (size_t i = 0; ok && i < offsets.size(); ++i) {
        ssize_t n;
        do {
            n = ::pwrite(fd, pk.data(), pk.size(), off_t(offsets[i]));
        } while (n < 0 && errno == EINTR);
        ok = n == ssize_t(pk.size());
    }
    if (!ok) {
        error = errnoText(errno ? errno : EIO);
        copy->remove();
        return nullptr;
    }
    return copy;
}

} // namespace

QString repairFolder() {
    return platform::Locations::cacheFolder();
}

Prepared prepared(const QString& path) {
    Prepared unchanged{path, [] {}};
    const RegularFile reader(path);
    const auto offsets = disguisedSignatureOffsets(reader);
    if (!offsets)
        return unchanged;

    const QString fileName = QFileInfo(path).fileName();
    QString refusal;
    const QString folder = platform::Locations::cacheFolder(&refusal);
    if (folder.isEmpty()) {
        // The tool cannot read the file as it is: say why it was not repaired.
        qCCritical(lcDisguisedZipRepair, "伪装签名还原副本无处存放（%s）: %s",
                   qUtf8Printable(refusal), qUtf8Printable(fileName));
        throw ArchiveEngineError::extractionFailed(
            L10n::format(QStringLiteral("engine.repairFolderUnusable"),
                         QStringList{fileName, platform::Locations::cacheHome()}));
    }
    QString error;
    const std::shared_ptr<RepairedCopy> copy =
        makeRepairedCopy(reader, path, folder, *offsets, error);
    if (!copy) {
        qCCritical(lcDisguisedZipRepair, "伪装签名还原副本生成失败（%s），退回原文件: %s",
                   qUtf8Printable(error), qUtf8Printable(fileName));
        return unchanged;
    }
    const std::optional<QString> checked =
        copy->isStandardZip() ? copy->checkedPath() : std::nullopt;
    if (!checked) {
        qCCritical(lcDisguisedZipRepair, "伪装签名还原后自校验未通过，退回原文件: %s",
                   qUtf8Printable(fileName));
        copy->remove();
        return unchanged;
    }
    return Prepared{*checked, [copy] { copy->remove(); }};
}

} // namespace DisguisedZipRepair
