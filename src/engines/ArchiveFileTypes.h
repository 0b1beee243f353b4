#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What the application opens as an archive, and which archive kinds it offers to open by
// default. Every table is built once, on first use, and read-only afterwards; all functions are
// safe on any thread.
namespace ArchiveFileTypes {

// One archive kind the user can make the application the default opener of.
struct AssociationFormat {
    // Shown as it stands in every interface language.
    QString name;
    // Lower case, without a dot; never empty. The first one is the kind's id.
    QStringList extensions;
    bool selectedByDefault = false;
    // Localization key of a note shown with the kind.
    std::optional<QString> noteKey;

    // The id other parts store in their sets of chosen kinds.
    QString id() const { return extensions.first(); }

    bool operator==(const AssociationFormat& other) const = default;
};

size_t qHash(const AssociationFormat& format, size_t seed = 0) noexcept;

// Single extensions opened as archives (79, lower case).
const QSet<QString>& openableExtensions();
// Two-part suffixes such as "tar.gz" (7).
const QSet<QString>& openableCompoundSuffixes();
// Extensions of split volumes: "z01", "00"…"99", "000"…"099", "a00"…"a99", "r00"…"r99" (401).
const QSet<QString>& generatedSplitExtensions();
// The extensions whose content types the open panel offers, in the order it lists them (55).
const QStringList& openableTypeExtensions();

// Judges the file name only: the file is never looked at and need not exist.
bool isOpenableArchive(const QString& path);

// MIME type names the open panel allows: "application/octet-stream" first, so any file can be
// picked, then the type of each extension of openableTypeExtensions() that the system knows
// more precisely than that, in order.
const QStringList& openableTypes();

// The kinds offered for default-opener association, in display order (19).
const QList<AssociationFormat>& associationFormats();

// The volume a split set is read from, for any of its volumes: "x.7z.003" gives "x.7z.001",
// "x.part2.rar" gives "x.part1.rar" (with the digit width of the name), "x.r00" gives "x.rar",
// "x.z01" gives "x.zip". Any other file, or a volume whose first one is not beside it, gives
// `path` itself. Looks at the folder, never at contents.
QString openingVolume(const QString& path);

// The numbered pieces of one file that `firstPiece` ("x.tar.001") starts, in order, as far as
// they exist beside it; any other file gives itself alone.
QStringList numberedPieces(const QString& firstPiece);

} // namespace ArchiveFileTypes
