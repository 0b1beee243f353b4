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
// GNU tar's arguments before the items: create into `archive` ("-": standard output), then the
// exclusions, each matched against one name.
QStringList tar(const ArchiveCreationOptions& options, const QString& archive);
// xz's arguments to compress its standard input to its standard output with the level's preset.
QStringList xz(const ArchiveCreationOptions& options);

} // namespace CreationSwitches
