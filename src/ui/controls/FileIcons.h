#pragma once

#include <QIcon>
#include <QString>

// Icons of archive members by their type, from the desktop's icon theme, with the program's own
// symbols where the theme has none. Looked up once per type and kept, never per row.
namespace FileIcons {

// Fixes the icon theme for the rest of the run: the desktop's when it names one, else the
// freedesktop default. Called once at start, before anything shows an icon; later calls do
// nothing.
void decideTheme();

QIcon folder();
// By the file name's type (its extension); the generic document icon when the type is unknown.
QIcon forFileName(const QString& name);

} // namespace FileIcons
