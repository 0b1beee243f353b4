#include "engines/ArchiveFileTypes.h"
#include "text/L10n.h"

#include <QDir>
#include <QFileInfo>
#include <QHashFunctions>
#include <QMimeDatabase>
#include <QRegularExpression>

namespace ArchiveFileTypes {

size_t qHash(const AssociationFormat& format, size_t seed) noexcept {
    return qHashMulti(seed, format.name, format.extensions, format.selectedByDefault,
                      format.noteKey.value_or(QString()), format.noteKey.has_value());
}

const QSet<QString>& openableExtensions() {
    static const QSet<QString> extensions{
        "7z",   "ace",  "adf",   "adz", "alz",    "apk",  "arc",  "arj", "as",   "bin",
        "bz",   "bz2",  "bzip2", "cab", "cb7",    "cbr",  "cbz",  "cdi", "cpgz", "cpio",
        "cpt",  "dcs",  "dd",    "deb", "dmg",    "dms",  "dzip", "ear", "exe",  "f",
        "gtar", "gz",   "gzip",  "ha",  "hqx",    "iso",  "jar",  "lbr", "lha",  "lqr",
        "lzh",  "lzma", "lzr",   "lzx", "macbin", "mdf",  "msi",  "nds", "nrg",  "nsa",
        "pak",  "pax",  "pit",   "pkd", "pma",    "rar",  "rpm",  "sar", "sea",  "sit",
        "sitx", "spk",  "tar",   "taz", "tbz",    "tbz2", "tgz",  "txz", "war",  "warc",
        "xar",  "xip",  "xms",   "xz",  "z",      "zip",  "zipx", "zom", "zoo"};
    return extensions;
}

const QSet<QString>& openableCompoundSuffixes() {
    static const QSet<QString> suffixes{"7z.001",   "tar.bz", "tar.bz2", "tar.gz",
                                        "tar.gzip", "tar.xz", "tar.z"};
    return suffixes;
}

const QSet<QString>& generatedSplitExtensions() {
    static const QSet<QString> extensions = [] {
        QSet<QString> set{QStringLiteral("z01")};
        for (int n = 0; n <= 99; ++n) {
            const QString two = QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
            set.insert(two);
            set.insert(QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')));
            set.insert(QLatin1Char('a') + two);
            set.insert(QLatin1Char('r') + two);
        }
        return set;
    }();
    return extensions;
}

const QStringList& openableTypeExtensions() {
    static const QStringList extensions{
        "zip",  "rar",  "7z",   "zipx", "gz",  "gzip",   "tgz", "bz",  "bz2", "bzip2", "tbz",
        "tbz2", "xz",   "txz",  "lzma", "tar", "gtar",   "cab", "iso", "dmg", "xar",   "xip",
        "apk",  "jar",  "war",  "ear",  "cbz", "cbr",    "cb7", "lha", "lzh", "arj",   "sit",
        "sitx", "cpio", "deb",  "rpm",  "z",   "ace",    "alz", "arc", "zoo", "pax",   "msi",
        "exe",  "sea",  "cpgz", "hqx",  "bin", "macbin", "adf", "adz", "cdi", "nrg",   "mdf"};
    return extensions;
}

namespace {

// The last path component; a trailing "/" (a folder named like an archive) is ignored.
QString lastComponent(const QString& path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// The text after the last dot of `name`; none for a name without a dot or one whose only dot
// leads it (".zip" is a hidden file named zip, not a zip archive).
QString pathExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

} // namespace

bool isOpenableArchive(const QString& path) {
    const QString name = lastComponent(path).toLower();
    for (const QString& suffix : openableCompoundSuffixes()) {
        if (name.endsWith(QLatin1Char('.') + suffix))
            return true;
    }
    const QString extension = pathExtension(name);
    if (extension.isEmpty())
        return false;
    return openableExtensions().contains(extension) ||
           generatedSplitExtensions().contains(extension);
}

const QStringList& openableTypes() {
    static const QStringList types = [] {
        const QString generic = QStringLiteral("application/octet-stream");
        QStringList list{generic};
        const QMimeDatabase db;
        for (const QString& extension : openableTypeExtensions()) {
            const QList<QMimeType> found =
                db.mimeTypesForFileName(QStringLiteral("file.") + extension);
            if (found.isEmpty())
                continue;
            const QString name = found.first().name();
            // Two extensions of one kind (gz, gzip) name one type; the panel needs it once.
            if (name != generic && !list.contains(name))
                list.append(name);
        }
        return list;
    }();
    return types;
}

const QList<AssociationFormat>& associationFormats() {
    static const QList<AssociationFormat> formats{
        {"Zip Archive", {"zip", "z01"}, true, std::nullopt},
        {"RAR Archive", {"rar", "r00", "r01", "r02"}, true, std::nullopt},
        {"7-Zip Archive", {"7z"}, true, std::nullopt},
        {"Gzip File", {"gz", "gzip"}, true, std::nullopt},
        {"Gzip Tar Archive", {"tgz", "tar.gz"}, true, std::nullopt},
        {"Bzip2 File", {"bz2", "bzip2", "bz"}, true, std::nullopt},
        {"XZ File", {"xz"}, true, std::nullopt},
        {"XZ Tar Archive", {"txz", "tar.xz"}, true, std::nullopt},
        {"Tar Archive", {"tar"}, true, std::nullopt},
        {"ISO Disk Image", {"iso"}, true, std::nullopt},
        {"DMG Disk Image",
         {"dmg"},
         false,
         QStringLiteral(L10N_KEY("settings.fileAssociation.dmgNote"))},
        {"XAR Archive", {"xar"}, true, std::nullopt},
        {"XIP Archive", {"xip"}, true, std::nullopt},
        {"CAB Archive", {"cab"}, true, std::nullopt},
        {"Deb Archive", {"deb"}, true, std::nullopt},
        {"Linux RPM", {"rpm"}, true, std::nullopt},
        {"Java Archive", {"jar"}, true, std::nullopt},
        {"Comic Book Zip Archive", {"cbz"}, true, std::nullopt},
        {"Comic Book Rar Archive", {"cbr"}, true, std::nullopt},
    };
    return formats;
}

QString openingVolume(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const auto beside = [&](const QString& first) {
        const QString candidate = info.dir().filePath(first);
        return first != name && QFileInfo(candidate).isFile() ? candidate : path;
    };
    // x.part2.rar: the first volume has the same digit width (part01, part001).
    static const QRegularExpression parts(QStringLiteral("^(.*\\.part)([0-9]+)(\\.rar)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (const auto m = parts.match(name); m.hasMatch()) {
        return beside(m.captured(1) + QStringLiteral("1").rightJustified(m.capturedLength(2), '0') +
                      m.captured(3));
    }
    // x.7z.002, x.zip.003: numbered pieces of one file, the first one numbered 1.
    static const QRegularExpression pieces(QStringLiteral("^(.+\\.)([0-9]{3,})$"));
    if (const auto m = pieces.match(name); m.hasMatch())
        return beside(m.captured(1) + QStringLiteral("1").rightJustified(m.capturedLength(2), '0'));
    // x.r00, x.s01 (RAR's older naming) follow x.rar; x.z01 follows x.zip, which holds the
    // directory of the whole set.
    static const QRegularExpression lettered(QStringLiteral("^(.+\\.)([rsz])[0-9]{2,}$"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (const auto m = lettered.match(name); m.hasMatch()) {
        const bool zip = m.captured(2).compare(QLatin1String("z"), Qt::CaseInsensitive) == 0;
        const bool upper = m.captured(2).at(0).isUpper();
        QString extension = zip ? QStringLiteral("zip") : QStringLiteral("rar");
        if (upper)
            extension = extension.toUpper();
        return beside(m.captured(1) + extension);
    }
    return path;
}

QStringList numberedPieces(const QString& firstPiece) {
    const QFileInfo info(firstPiece);
    static const QRegularExpression first(QStringLiteral("^(.+\\.)(0*1)$"));
    const auto m = first.match(info.fileName());
    if (!m.hasMatch() || m.capturedLength(2) < 3)
        return {firstPiece};
    QStringList pieces{firstPiece};
    for (int n = 2;; ++n) {
        const QString next = info.dir().filePath(
            m.captured(1) + QString::number(n).rightJustified(m.capturedLength(2), '0'));
        if (!QFileInfo(next).isFile())
            return pieces;
        pieces << next;
    }
}

} // namespace ArchiveFileTypes
