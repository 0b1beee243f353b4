#pragma once

#include <QString>

namespace platform {

// Where the program keeps and finds its files on a freedesktop system.
namespace Locations {

// $XDG_CONFIG_HOME, else ~/.config. Read on every call so tests can redirect it.
QString configHome();
// $XDG_DATA_HOME, else ~/.local/share.
QString dataHome();
// $XDG_STATE_HOME, else ~/.local/state.
QString stateHome();
QString homeFolder();

// The resource root: $BRIMVALE_RESOURCES if set, else <exe>/../share/brimvale, else the
// source tree's resources/ folder this build came from.
QString resourceRoot();

// The app-group identifier shared with the file-manager extension.
inline constexpr const char* appGroupIdentifier = "group.com.tarnwick.lumera";
// $XDG_DATA_HOME/group.com.tarnwick.lumera/ (not created here).
QString appGroupContainer();
// $XDG_STATE_HOME/Brimvale/
QString logsFolder();
// $XDG_DATA_HOME/Quorvin/
QString applicationSupportFolder();
// /run/media/$USER when it exists, else /media.
QString mountRoot();

} // namespace Locations
} // namespace platform
