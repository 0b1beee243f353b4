#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the block headers of one RAR file (RAR 1.5–4.x or RAR 5) say about it, read without
// decoding any member: whether it is one volume of a set, whether more volumes follow it, and
// whether anything in it is encrypted. The archive library reads RAR but cannot decrypt it, and
// for RAR 5 it does not even notice member encryption (it hands out the cipher text as if it
// were the file), so the engine has to look for itself before it trusts the library.
struct RarArchiveInfo {
    int version = 0; // 4 for the RAR 1.5–4.x block format, 5 for RAR 5
    bool isVolume = false;
    // The volume's end block says that the next volume continues the set.
    bool moreVolumesFollow = false;
    // The end block was reached (the file is complete as far as its headers go).
    bool sawEnd = false;
    // The headers after the main header are encrypted: nothing can be listed without the key.
    bool headersEncrypted = false;
    // Some file member's data is encrypted.
    bool encryptedEntries = false;
};

namespace RarArchiveProbe {

// None when the file does not start with a RAR signature (or cannot be read).
std::optional<RarArchiveInfo> probe(const QString& path);

// The volumes of the set that `firstVolume` starts, in order, as far as they exist next to it:
// x.part1.rar, x.part2.rar, ... (with the digit width of the first name) or x.rar, x.r00,
// x.r01, ..., x.r99, x.s00, ... . A name of neither form gives just itself.
QStringList volumeSet(const QString& firstVolume);

// The file name the volume after `volume` would have; empty when the name has neither form.
QString nextVolumeName(const QString& volume);

} // namespace RarArchiveProbe
