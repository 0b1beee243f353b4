/*
 * Passes each call to the preference store and keeps no reference between calls.
 */
#include "text/SharedDefaults.h"

platform::PreferenceStore& sharedDefaults() {
    return platform::PreferenceStore::appGroupSuiteOrStandard();
}
