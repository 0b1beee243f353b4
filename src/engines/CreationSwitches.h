#pragma once

#include "engines/ArchiveEngine.h"

#include <QStringList>

// The switches that carry a new archive's level and exclusions to each writing tool. Every
// pattern is fixed here: nothing a user typed or a file is named ever becomes a pattern.
namespace CreationSwitches {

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
