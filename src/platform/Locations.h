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
// $XDG_CACHE_HOME, else ~/.cache.
QString cacheHome();
QString homeFolder();

// The resource root: $BRIMVALE_RESOURCES if set, else <exe>/../share/brimvale, else the
// source tree's resources/ folder this build came from.
QString resourceRoot();

// Everything the program keeps for a user sits in a "brimvale" folder of the XDG folder its
// kind belongs to (none is created here):
// $XDG_CONFIG_HOME/brimvale: settings (preferences.json, shared-preferences.json shared with
// the file-manager helper, the update settings StringMessage.plist).
QString configFolder();
// $XDG_STATE_HOME/brimvale: logs, diagnostics and the records of running staging folders.
QString stateFolder();
// $XDG_CACHE_HOME/brimvale: copies that can be made again (repaired archives).
QString cacheFolder();
// /run/media/$USER when it exists, else /media.
QString mountRoot();

} // namespace Locations
} // namespace platform
