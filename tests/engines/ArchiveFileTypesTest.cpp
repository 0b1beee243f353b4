/*
 * Pins the tables that decide which names count as archives, and checks them against each other.
 * The file panel's extensions and those offered for file association both have to be openable, so
 * a change in one table can fail a test of another. Names are judged without reading any file,
 * while the test of MIME types also depends on the database installed on the machine.
 */
#include "engines/ArchiveFileTypes.h"
#include "support/TestSupport.h"
#include "text/L10n.h"

#include <gtest/gtest.h>

#include <QMimeDatabase>

using namespace ArchiveFileTypes;

TEST(ArchiveFileTypes, TablesHoldExactlyTheirEntries) {
    EXPECT_EQ(openableExtensions().size(), 79);
    EXPECT_EQ(openableCompoundSuffixes().size(), 7);
    EXPECT_EQ(openableTypeExtensions().size(), 55);
    EXPECT_EQ(openableTypeExtensions().first(), "zip");
    EXPECT_EQ(openableTypeExtensions().last(), "mdf");

    const auto& split = generatedSplitExtensions();
    // The total fits z01 alone plus four runs of a hundred: 00 to 99, 000 to 099, a00 to a99 and
    // r00 to r99. The samples below take the ends of these runs and values just outside them.
    EXPECT_EQ(split.size(), 401);
    for (const char* in : {"z01", "00", "99", "000", "099", "a00", "a99", "r00", "r99", "07"})
        EXPECT_TRUE(split.contains(in)) << in;
    for (const char* out : {"z00", "z02", "100", "0100", "a100", "r100", "b00", "0"})
        EXPECT_FALSE(split.contains(out)) << out;

    // Every extension of the panel's list is one the application opens.
    for (const QString& ext : openableTypeExtensions())
        EXPECT_TRUE(openableExtensions().contains(ext)) << ext.toStdString();
    // The tables stay in lower case, while names such as "Backup.TAR.GZ" must still match.
    for (const QString& ext : openableExtensions())
        EXPECT_EQ(ext, ext.toLower());
}

// The three-digit run stops at 099, so "disk.099" is openable and "disk.100" is not. A trailing
// slash is ignored when the last component is taken.
TEST(ArchiveFileTypes, IsOpenableJudgesTheNameOnly) {
    struct Case {
        const char* path;
        bool openable;
    } cases[] = {
        {"/home/u/Backup.TAR.GZ", true},
        {"photos.7Z.001", true},
        {"data.tar.z", true},
        {"book.cbr", true},
        {"archive.7z.002", true},
        {"movie.r15", true},
        {"old.a07", true},
        {"disk.00", true},
        {"disk.099", true},
        {"disk.100", false},
        {"archive.z01", true},
        {"archive.z02", false},
        {"README", false},
        {"notes.txt", false},
        {"/srv/exports/folder.zip/", true}, // a folder named like an archive
        {"/srv/a.zip/inner", false},        // only the last component counts
        {"x.TAR.XZ", true},
        {"file.f", true},
        {"tar.gz", true}, // no compound suffix, but its extension gz is openable
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isOpenableArchive(QString::fromUtf8(c.path)), c.openable) << c.path;
    // The file is never looked at.
    EXPECT_TRUE(isOpenableArchive("/no/such/folder/missing.rar"));
}

TEST(ArchiveFileTypes, OpenableTypesStartWithGenericDataAndFollowTheExtensionOrder) {
    const QStringList& types = openableTypes();
    ASSERT_FALSE(types.isEmpty());
    EXPECT_EQ(types.first(), "application/octet-stream");
    // At most one type for each of the 55 panel extensions plus the generic one. Extensions that
    // share a type make the list shorter, as it holds no duplicates.
    EXPECT_LE(types.size(), 56);
    EXPECT_EQ(types.size(), QSet<QString>(types.begin(), types.end()).size());

    // MatchExtension goes by the name alone, so neither file has to exist.
    const QMimeDatabase db;
    const QString zip = db.mimeTypeForFile("a.zip", QMimeDatabase::MatchExtension).name();
    const QString rar = db.mimeTypeForFile("a.rar", QMimeDatabase::MatchExtension).name();
    // Without a rule for zip the database answers with the generic type, and the order checks
    // below would have nothing to compare.
    if (zip == "application/octet-stream")
        GTEST_SKIP() << "no MIME database on this machine";
    ASSERT_TRUE(types.contains(zip));
    // zip is the first panel extension, so its type comes directly after the generic one.
    EXPECT_EQ(types.at(1), zip);
    if (types.contains(rar)) {
        EXPECT_LT(types.indexOf(zip), types.indexOf(rar));
    }
}

TEST(ArchiveFileTypes, AssociationFormatsInDisplayOrder) {
    const auto& formats = associationFormats();
    // The checks by position further down rely on this size, so a mismatch ends the test here.
    ASSERT_EQ(formats.size(), 19);
    QStringList ids;
    for (const auto& f : formats) {
        ids << f.id();
        EXPECT_FALSE(f.extensions.isEmpty());
        for (const QString& ext : f.extensions)
            EXPECT_EQ(ext, ext.toLower());
    }
    EXPECT_EQ(ids, (QStringList{"zip", "rar", "7z", "gz", "tgz", "bz2", "xz", "txz", "tar", "iso",
                                "dmg", "xar", "xip", "cab", "deb", "rpm", "jar", "cbz", "cbr"}));

    // The fields are name, extensions, selected by default, and an optional note key, empty here.
    EXPECT_EQ(formats[4], (AssociationFormat{"Gzip Tar Archive", {"tgz", "tar.gz"}, true, {}}));
    EXPECT_EQ(formats[1].extensions, (QStringList{"rar", "r00", "r01", "r02"}));
    EXPECT_EQ(formats[5].extensions, (QStringList{"bz2", "bzip2", "bz"}));

    // dmg is the one kind off by default and the one with a note, which both tables translate.
    for (const auto& f : formats) {
        const bool isDmg = f.id() == "dmg";
        EXPECT_EQ(f.selectedByDefault, !isDmg) << f.name.toStdString();
        EXPECT_EQ(f.noteKey.has_value(), isDmg) << f.name.toStdString();
    }
    // Position 10 is dmg in the order checked above; moving it in the table means changing this
    // index too.
    const QString key = *formats[10].noteKey;
    EXPECT_EQ(key, "settings.fileAssociation.dmgNote");
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans})
        EXPECT_NE(L10n::s(key, language), key);

    // Every association extension is one the application opens.
    for (const auto& f : formats) {
        // The prefix turns each extension into a full name, so "tar.gz" is tried as "x.tar.gz".
        for (const QString& ext : f.extensions)
            EXPECT_TRUE(isOpenableArchive("x." + ext)) << ext.toStdString();
    }
    // Equal values must hash alike, so the hash of a copy has to come from its contents, not its
    // address.
    EXPECT_EQ(qHash(formats[0]), qHash(AssociationFormat(formats[0])));
}
