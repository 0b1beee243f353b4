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
// Whether `path` lies in the home folder (or is it) and the home folder does not exist, as
// when a service runs with HOME naming nothing. The program never makes a home folder: what
// it would keep there is kept for the run only.
bool isInMissingHome(const QString& path);

// The resource root: $BRIMVALE_RESOURCES if set, else <exe>/../share/brimvale, else the
// source tree's resources/ folder this build came from.
QString resourceRoot();

// Everything the program keeps for a user sits in a "brimvale" folder of the XDG folder its
// kind belongs to. Each is used only when it is the user's own (PrivateFiles::ownFolder): made
// here (0700) when missing, or found as a real folder of this user's that nobody else may write
// in, in a place nobody else can change. A place the environment names that fails this is
// passed over for the standard one under the home folder (said once in the log); nothing is
// made in a home folder that does not exist (isInMissingHome). The path given
// leads there with the links above it resolved; empty when neither can be had (said once in the
// log, and in `problem` when given): nothing of that kind is then read or kept.
// $XDG_CONFIG_HOME/brimvale: settings (preferences.json, shared-preferences.json shared with
// the file-manager helper, the update settings StringMessage.plist).
QString configFolder(QString* problem = nullptr);
// $XDG_STATE_HOME/brimvale: logs, diagnostics and the records of running staging folders.
QString stateFolder(QString* problem = nullptr);
// $XDG_CACHE_HOME/brimvale: copies that can be made again (repaired archives).
QString cacheFolder(QString* problem = nullptr);

// The folder the program makes its private work folders in: $TMPDIR when only this user or
// the administrator can change it and the folders above it (or they carry the sticky bit, as
// /tmp does), else /tmp under the same rule (the refusal is said in the log). Throws
// std::filesystem::filesystem_error when neither can be used.
QString temporaryFolder();
// Whether `folder` is the temporary folder the program uses now. Never throws.
bool isTemporaryFolder(const QString& folder);

// /run/media/$USER when it exists, else /media.
QString mountRoot();

} // namespace Locations
} // namespace platform
