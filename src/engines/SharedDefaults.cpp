/*
 * Leaves the choice of preference store to the platform layer.
 */
#include "engines/SharedDefaults.h"

platform::PreferenceStore& sharedDefaults() {
    return platform::PreferenceStore::appGroupSuiteOrStandard();
}
