#pragma once

#include "platform/PreferenceStore.h"

// The preferences suite shared with the file-manager extension (shared-preferences.json beside
// the standard preferences), or the application's standard preferences when that suite
// cannot be opened (then what is written there does not reach the extension). Opened afresh on
// every call, so a suite that becomes available later is used from then on.
platform::PreferenceStore& sharedDefaults();
