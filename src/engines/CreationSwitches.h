#pragma once

#include "engines/ArchiveEngine.h"

#include <QStringList>

#include <optional>

// The switches that carry a new archive's level and exclusions to each writing tool. Every
// pattern is fixed here: nothing a user typed or a file is named ever becomes a pattern.
namespace CreationSwitches {

// The name patterns ('*' and '?' wildcards) of the items the options leave out.
QStringList excludedNamePatterns(const ArchiveCreationOptions& options);

// The 7-Zip tool's preset (0 to 9), the rar tool's method (0 to 5) and xz's preset (0 to 9) for
// a level; none for `standard`, which leaves each tool at its own default.
std::optional<int> sevenZipLevel(CompressionLevel level);
std::optional<int> rarMethod(CompressionLevel level);
std::optional<int> xzPreset(CompressionLevel level);

// For the 7-Zip tool (zip, tar and 7z). The exclusions match wildcards on their own ("w"), so
// the items given by name stay literal under -spd. A tar is never compressed: no level.
QStringList sevenZip(const ArchiveCreationOptions& options, CompressionFormat format);
// For the rar tool.
QStringList rar(const ArchiveCreationOptions& options);
// GNU tar's arguments before the items: create into `archive` (through xz with its preset when
// the level is not the default), then the exclusions, each matched against one name.
QStringList tar(const ArchiveCreationOptions& options, bool compressedWithXZ,
                const QString& archive);

} // namespace CreationSwitches
